// The answers text of collectAnswers: the document split against what the
// page's forms hold, the typed-text cut and the quoting before a send.
#include "core/answers.h"
#include "core/exampage.h"
#include "core/sendfields.h"
#include "fuzzinput.h"

namespace {
// One form per line: "T" + text for a text area, else the "checked" values
// separated by ",".
QList<Answers::PageForm> readForms(const QString &spec)
{
    QList<Answers::PageForm> forms;
    for (const QString &line : spec.split(QLatin1Char('\n'))) {
        Answers::PageForm form;
        if (line.startsWith(QLatin1Char('T'))) {
            form.hasTextArea = true;
            form.text = line.mid(1);
        } else {
            form.checked = line.split(QLatin1Char(','));
        }
        forms << form;
    }
    return forms;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> in = Fuzz::parts(data, size, 3);
    const QString document = Fuzz::text(in[0]);
    const QList<Answers::PageForm> forms = readForms(Fuzz::text(in[1]));

    const QString answers = Answers::build(document, forms);
    Fuzz::check(answers.startsWith(document.section(QLatin1Char('|'), 0, 0)), "the count comes first");
    for (const Answers::PageForm &f : forms) {
        if (f.hasTextArea) {
            const QString typed = Answers::typedText(f.text, -1);
            Fuzz::check(!typed.contains(QLatin1Char('|')) && !typed.contains(QLatin1Char('<'))
                            && !typed.contains(QLatin1Char('>')),
                        "a typed answer holds no reserved character");
        }
    }

    // Typed text from raw UTF-16 (a page may hand back lone surrogates).
    const QString raw =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(in[2].data()), int(in[2].size() / 2));
    for (int limit : {-1, 0, 1, 2, 3, raw.size() - 1, raw.size()}) {
        const QString cut = Answers::typedText(raw, limit);
        Fuzz::check(limit < 0 || cut.size() <= limit, "a typed answer is cut to its limit");
        const bool splitsPair = !cut.isEmpty() && cut.size() < raw.size()
            && cut.at(cut.size() - 1).isHighSurrogate() && raw.at(cut.size()).isLowSurrogate();
        Fuzz::check(!splitsPair, "a cut never ends on half of a pair");
    }

    const QString sent = Answers::quoteForSubmission(answers);
    Fuzz::check(!sent.contains(QLatin1Char('\'')) && !sent.contains(QLatin1Char('"')),
                "no quote left in a submission");

    // A page filled again from saved answers gives the same answers: the
    // forms read back from them build them again, and the quoting undone
    // and redone is the saved text. The document's own texts hold no "<"
    // or ">" (the composer and the server keep them out).
    bool fits = false;
    const QList<Answers::PageForm> back = Answers::formsOf(document, sent, &fits);
    if (!document.contains(QLatin1Char('<')) && !document.contains(QLatin1Char('>')))
        Fuzz::check(fits, "answers built for a document fit it again");
    if (fits)
        Fuzz::check(Answers::quoteForSubmission(Answers::build(document, back)) == sent,
                    "the filled page gives the saved answers back");
    Answers::formsOf(document, Fuzz::text(in[2]), &fits);
    // What was sent renders read-only, as the supervisor sees it.
    renderAnsweredExam(sent);
    Answers::isSendableRecord(sent.split(QStringLiteral("<::>")));
    const CommandFields again =
        sendFields(SendRoad::StoredEdit, {QString(), QString(), QString(), document, answers});
    Fuzz::check(!again.value(QStringLiteral("txt")).contains(QLatin1Char('\''))
                    && !again.value(QStringLiteral("titre")).contains(QLatin1Char('\'')),
                "no apostrophe left in a re-send");
    return 0;
}
