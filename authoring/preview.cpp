/*
 * Builds the exam preview: the exam text is rendered first, then named header blocks in that page
 * are filled one after another, each call working on the result of the last. The caller picks the
 * cohort label, and a separate data URL carries the form field styling.
 */
#include "authoring/preview.h"

#include "common/exampage.h"

#include <QLocale>

namespace Preview {

QString rebuildCohortLabel() { return QStringLiteral("<br />الفوج :"); }
QString fetchCohortLabel() { return QStringLiteral("<br />الفوح :"); }

QString buildPage(const QString &examText, const QString &cohortLabel, const Header &header)
{
    QString page = renderExam(examText);
    page = fillHeaderBlock(page, QStringLiteral("userinfo"),
                           QStringLiteral("الاسم :<br /><br />البريد:<br />"));
    page = fillHeaderBlock(page, QStringLiteral("brimolinfo"), instituteNameForPage(header.instituteName));
    page = fillHeaderBlock(page, QStringLiteral("mada"),
                           header.subject + cohortLabel + header.cohort
                               + QStringLiteral(" - الفصل : ") + header.classNumber);
    page = fillHeaderBlock(page, QStringLiteral("total"), QString());
    return page;
}

QUrl printStyleSheetUrl()
{
    static const QByteArray css = QByteArrayLiteral(
        "textarea, input[type=text], input:not([type]) { -webkit-appearance: none; "
        "border: 1px solid #a9a9a9; background-color: #fff; }");
    // Base64 keeps the style's spaces, brackets and "#" out of the URL, where a bare "#" would
    // start a fragment and cut the style short.
    return QUrl(QStringLiteral("data:text/css;charset=utf-8;base64,") + QString::fromLatin1(css.toBase64()));
}

} // namespace Preview
