/*
 * Turns an exam document and the forms of its page into the answers text, and back. build() walks
 * the "|"-separated document and writes fields separated by "<:>"; typedText() keeps the
 * characters of both separators out of typed answers, and quoteForSubmission() replaces the quotes
 * afterwards. formsOf() repeats the same walk beside the saved answers, so a change to the record
 * rules must be made in both. The rest checks whether a record may be sent and supplies the
 * messages around sending.
 */
#include "core/answers.h"

#include "core/numbers.h"
#include "core/reportfile.h"

namespace Answers {

namespace {
const QString fieldSeparator = QStringLiteral("<:>");
}

// Each reserved character gives way to a single one, so the length stays the same before the cut:
// "a|b<c" becomes "a:b c", and a limit of 3 leaves "a:b". The limit counts UTF-16 units, and a
// limit of 0 leaves nothing.
QString typedText(const QString &value, int limit)
{
    QString text = value;
    text.replace(QLatin1Char('|'), QLatin1Char(':'));
    text.replace(QLatin1Char('<'), QLatin1Char(' '));
    text.replace(QLatin1Char('>'), QLatin1Char(' '));
    if (limit < 0 || limit >= text.size())
        return text;
    // Never end on half of a surrogate pair.
    if (limit > 0 && text.at(limit - 1).isHighSurrogate())
        --limit;
    return text.left(limit);
}

QString build(const QString &document, const QList<PageForm> &forms)
{
    const QStringList parts = document.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    QString out = parts.value(0);
    // An exam whose count is 0 (or no number) renders no question at all.
    if (Numbers::readInt(parts.value(0)) == 0)
        return out;

    int form = 0;
    int i = 1;
    const int last = parts.size() - 1;
    // A record needs at least a question and a kind, so a lone last part is ignored. Example:
    // "2|Q1|1|100|Q2|2|2|A|B" has records at 1 and 4; with "x" typed and B ticked it gives
    // "2<:>Q1<:>1<:>x<:>Q2<:>2<:>2<:>[no]A<:>[on]B".
    while (i < last) {
        const QString question = parts.value(i);
        const QString kindText = parts.value(i + 1);
        const QString third = parts.value(i + 2);
        const int kind = Numbers::readInt(kindText);
        out += fieldSeparator + question + fieldSeparator + kindText;
        if (kind == 1) {
            // The form index moves on only for kinds that have a form. When the forms run short,
            // value() gives an empty one, which is what blank() relies on.
            const PageForm page = forms.value(form++);
            // For kind 1 the third field is the length limit: it cuts the text but is not written
            // out, unlike the choice count of kinds 2 and 3.
            out +=
                fieldSeparator + typedText(page.hasTextArea ? page.text : QString(), Numbers::readInt(third));
            i += 3;
        } else if (kind == 2 || kind == 3) {
            const PageForm page = forms.value(form++);
            out += fieldSeparator + third;
            const int count = Numbers::readInt(third);
            int j = i + 3;
            // Ends with the document when the count promises more choices than follow; a count of
            // 0 or less adds none.
            for (int c = 0; c < count && j <= last; ++c, ++j) {
                // Only the exact text "true" ticks a choice; a missing entry counts as not ticked.
                const bool ticked = page.checked.value(c) == QLatin1String("true");
                out +=
                    fieldSeparator + (ticked ? QStringLiteral("[on]") : QStringLiteral("[no]")) + parts.at(j);
            }
            i = qMax(j, i + 3);
        } else {
            // A record of another kind has no form on the page.
            i += 2;
        }
    }
    return out;
}

QList<PageForm> formsOf(const QString &document, const QString &saved, bool *ok)
{
    // Walks the document as build() does, taking each answer where build()
    // put it; the answers are this document's when building and quoting
    // again gives them back.
    const QStringList parts = document.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    const QStringList given = saved.split(fieldSeparator, Qt::KeepEmptyParts);
    QList<PageForm> forms;
    // Index into the saved fields, moving beside i in the document; field 0 is the question count.
    int a = 1;
    if (Numbers::readInt(parts.value(0)) != 0) {
        int i = 1;
        const int last = parts.size() - 1;
        while (i < last) {
            const int kind = Numbers::readInt(parts.value(i + 1));
            // Skips the question and the kind, which build() writes for every record, even one
            // without a form.
            a += 2;
            if (kind == 1) {
                PageForm form;
                form.hasTextArea = true;
                form.text = unquoteSubmission(given.value(a++));
                forms << form;
                i += 3;
            } else if (kind == 2 || kind == 3) {
                PageForm form;
                ++a; // the choice count
                const int count = Numbers::readInt(parts.value(i + 2));
                int j = i + 3;
                for (int c = 0; c < count && j <= last; ++c, ++j)
                    form.checked << (given.value(a++).startsWith(QLatin1String("[on]"))
                                         ? QStringLiteral("true")
                                         : QStringLiteral("false"));
                forms << form;
                i = qMax(j, i + 3);
            } else {
                i += 2;
            }
        }
    }
    // The forms are returned even when they do not match, so a caller must look at ok before using
    // them. The rebuilt text is quoted first because the saved one is.
    if (ok)
        *ok = quoteForSubmission(build(document, forms)) == saved;
    return forms;
}

QString blank(const QString &document) { return build(document, {}); }

QString unquoteSubmission(QString answers)
{
    // The pair goes first: once single backticks were replaced no pair would be left, and a double
    // quote would come back as two apostrophes.
    answers.replace(QStringLiteral("``"), QStringLiteral("\""));
    answers.replace(QLatin1Char('`'), QLatin1Char('\''));
    return answers;
}

QString quoteForSubmission(QString answers)
{
    answers.replace(QLatin1Char('\''), QLatin1Char('`'));
    answers.replace(QLatin1Char('"'), QStringLiteral("``"));
    return answers;
}

bool isSendableRecord(const QStringList &fields)
{
    if (fields.size() != ReportFile::FieldCount)
        return false;
    const QString id = fields.at(ReportFile::ExamId);
    if (id.isEmpty())
        return false;
    // Compared with ASCII digits on purpose of the range: QChar::isDigit would also let
    // Arabic-Indic digits through. A sign or a blank is refused too.
    for (const QChar ch : id) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString waitText() { return QStringLiteral("جاري إرسال الامتحان للإدارة الرجاء الانتظار ..."); }
QString retryAfterConnectionFailure()
{
    return QStringLiteral("فشل الاتصال لانقطاع الخط هل تريد المحاولة من جديد    ");
}
QString retryAfterBadReply()
{
    return QStringLiteral("حدث خلل ما الرجاء المحاولة من جديد هل تريد المحاولة من جديد    ");
}
QString retryAfterNoStatus(FrmURL::Failure failure)
{
    // The two certificate failures get texts of their own; any other reason reads as a lost
    // connection.
    switch (failure) {
    case FrmURL::Failure::CertificateDate:
        return QStringLiteral("تعذر الاتصال الآمن بموقع المعهد لأن شهادته غير صالحة بتاريخ هذا الجهاز.\n"
                              "صحح تاريخ الجهاز وساعته ثم أجب بنعم. هل تريد المحاولة من جديد    ");
    case FrmURL::Failure::Certificate:
        return QStringLiteral("تعذر الاتصال الآمن بموقع المعهد لأن شهادة الأمان التي قدمها غير مقبولة.\n"
                              "هل تريد المحاولة من جديد    ");
    default:
        return retryAfterConnectionFailure();
    }
}
QString notSavedWarning()
{
    return QStringLiteral("تنبيه : لم يتم حفظ أجوبتك في أي ملف، فهي الآن في ذاكرة البرنامج فقط، "
                          "وإن أغلقته قبل إرسالها أو حفظها ضاعت . هل تريد المحاولة من جديد    ");
}
QString leftToRight(const QString &text)
{
    // An embedding alone is not enough when the text holds Arabic: digits
    // after Arabic letters join their right-to-left run, and the date in a
    // report's name comes out reversed. A left-to-right mark after every
    // separator keeps each piece in its place, each Arabic word as written.
    const QChar mark(0x200E);
    QString out = QChar(0x202A) + QString(mark);
    for (const QChar c : text) {
        out += c;
        if (!c.isLetterOrNumber() && !c.isMark())
            out += mark;
    }
    // Closes the embedding, so that the message goes on in its own direction. The result holds
    // invisible characters: it is for display, not for opening a file.
    return out + mark + QChar(0x202C);
}

QString keptNotSent(const QString &path)
{
    return QStringLiteral("لم تصل أجوبتك إلى الإدارة، وهي محفوظة على هذا الجهاز في الملف :\n")
        + leftToRight(path)
        + QStringLiteral(
               "\nسيعرض عليك البرنامج إرسالها عند تشغيله من جديد، ويمكنك إرسالها من «إعدادات».    ");
}
QString savedElsewhere(const QString &path)
{
    return QStringLiteral("تم حفظ أجوبتك في الملف :\n") + leftToRight(path)
        + QStringLiteral(
               "\nاحتفظ به حتى يرسل، من «إعدادات» ثم «جلب تقارير للقائمة» على هذا الجهاز أو غيره.    ");
}
QString alreadyReceived()
{
    return QStringLiteral("لقد تم استقبال امتحانك من قبل لا يمكنك إرساله مجددا    ");
}
QString sentSuccessfully() { return QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    "); }
QString supervisorLoginNeeded()
{
    return QStringLiteral("يجب أن يسجل مشرف دخوله على هذا الحاسوب أولا، ثم أعد المحاولة    ");
}

} // namespace Answers
