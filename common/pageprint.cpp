#include "common/pageprint.h"

#include "common/dialogs.h"
#include "core/constants.h"
#include "core/reportfile.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

namespace PagePrint {

namespace {

// Every form control but check boxes and radio buttons (which print well in
// the theme, and whose marks are what an answered page shows) loses its
// themed look; pages may hold any control, since a subject is markup.
QUrl printStyleSheetUrl()
{
    static const QByteArray css = QByteArrayLiteral(
        "input:not([type=checkbox]):not([type=radio]), textarea, select, button, keygen {"
        " -webkit-appearance: none; border: 1px solid #a9a9a9; background-color: #fff; }"
        "::-webkit-inner-spin-button, ::-webkit-outer-spin-button, ::-webkit-search-cancel-button,"
        " ::-webkit-search-decoration, ::-webkit-file-upload-button, ::-webkit-calendar-picker-indicator"
        " { -webkit-appearance: none; }");
    return QUrl(QStringLiteral("data:text/css;charset=utf-8;base64,") + QString::fromLatin1(css.toBase64()));
}

// What QPrinter leaves when it could write the whole document.
bool isWholePdf(const QByteArray &bytes)
{
    return bytes.startsWith("%PDF-") && bytes.right(32).contains("%%EOF");
}

} // namespace

QString proposedPdfName(const QString &prefix, const QDateTime &now)
{
    return QDir::homePath() + QLatin1Char('/') + prefix + ReportFile::stamp(now) + QStringLiteral(".pdf");
}

QString askPdfFile(QWidget *parent, const QString &caption, const QString &proposed)
{
    return Dialogs::getSaveFileName(parent, caption, proposed, QStringLiteral("PDF (*.pdf)"));
}

void print(QWebView *view, QPrinter *printer)
{
    if (!view || !printer)
        return;
    QWebSettings *settings = view->page()->settings();
    const QUrl own = settings->userStyleSheetUrl();
    settings->setUserStyleSheetUrl(printStyleSheetUrl());
    view->print(printer);
    settings->setUserStyleSheetUrl(own);
}

bool printToPdf(QWebView *view, const QString &fileName)
{
    if (!view || fileName.isEmpty())
        return false;
    // QPrinter writes to a name and says nothing when it fails: the PDF is
    // made aside, checked whole, then saved in one piece.
    QTemporaryFile made(QDir::tempPath() + QStringLiteral("/vorlesk-XXXXXX.pdf"));
    if (!made.open())
        return false;
    made.close();
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setFontEmbeddingEnabled(true);
    printer.setOutputFileName(made.fileName());
    print(view, &printer);

    QFile in(made.fileName());
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError || !isWholePdf(bytes))
        return false;
    // A document the user chose to share, not answers kept for a send.
    return ReportFile::writeFileAtomically(fileName, bytes, true, false);
}

QString pdfFailedText(const QString &fileName)
{
    return QStringLiteral("تعذر حفظ ملف PDF : المكان المحدد لا يقبل الكتابة أو القرص ممتلئ   \n") + fileName;
}

void savePdf(QWidget *parent, QWebView *view, const QString &caption, const QString &proposed)
{
    const QString file = askPdfFile(parent, caption, proposed);
    if (file.isEmpty())
        return;
    if (!printToPdf(view, file))
        showMessage(Vorlesk::titleProgram(), pdfFailedText(file));
}

void printWithPreview(QWidget *parent, const std::function<void(QPrinter *)> &paint)
{
    QPrinter printer(QPrinter::HighResolution);
    Dialogs::printPreview(parent, &printer, QStringLiteral("طباعة الامتحان"), paint);
}

bool loadPage(QWebView *view, const QString &html, int timeoutMs)
{
    // A load still under way (the view's first page) would report its end
    // in place of this one.
    view->stop();
    // setHtml may report the load before it returns: listen first.
    bool finished = false;
    QEventLoop loop;
    const auto connection = QObject::connect(view, &QWebView::loadFinished, &loop, [&](bool) {
        finished = true;
        loop.quit();
    });
    view->setHtml(html, QUrl());
    if (!finished) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QObject::disconnect(connection);
    return finished;
}

} // namespace PagePrint
