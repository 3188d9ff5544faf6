#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Sends the answers held in a report record again; edit adds "cmd2" = "edit".
void sendStoredReport(const QString &record, bool edit);

// The texts behind the answers of an exam page, without any window.
namespace Answers {

// What the page holds for one question form.
struct PageForm
{
    bool hasTextArea = false;
    QString text;        // "this.value" of its first textarea
    QStringList checked; // "this.checked" of each of its inputs, as text
};

// The ExamAnswers text of a document answered through these forms. The
// document is walked with the record rules of the page renderer, so the
// n-th rendered question reads the n-th form.
QString build(const QString &document, const QList<PageForm> &forms);

// A typed answer with the reserved "|", "<", ">" replaced, cut to limit
// characters unless limit is negative.
QString typedText(const QString &value, int limit);

// Before saving and sending: ' becomes ` and " becomes ``.
QString quoteForSubmission(QString answers);
// A stored report's answers (' becomes -) and title (' dropped); " becomes ``.
QString quoteStoredAnswers(QString answers);
QString quoteStoredTitle(QString title);

// A record that may be sent: exactly eleven fields, the exam id a number.
bool isSendableRecord(const QStringList &fields);

// Texts of the submission.
QString waitText();
QString retryAfterConnectionFailure();
QString retryAfterBadReply();
QString notSavedWarning();
QString alreadyReceived();
QString sentSuccessfully();

} // namespace Answers
