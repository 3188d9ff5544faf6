#pragma once

#include "core/frmurl.h"

#include <QList>
#include <QString>
#include <QStringList>

// The texts behind the answers of an exam page, without any window.
namespace Answers {

// What the page holds for one question form.
struct PageForm
{
    bool hasTextArea = false;
    QString text; // "this.value" of its first textarea
    QStringList checked; // "this.checked" of each of its inputs, as text
};

// The ExamAnswers text of a document answered through these forms. The
// document is walked with the record rules of the page renderer, so the
// n-th rendered question reads the n-th form.
QString build(const QString &document, const QList<PageForm> &forms);

// A typed answer with the reserved "|", "<", ">" replaced, cut to limit
// characters unless limit is negative.
QString typedText(const QString &value, int limit);

// What the page's forms held for answers saved as a submission quotes them
// (the reverse of build, the typed texts unquoted); ok is false when the
// answers do not belong to this document.
QList<PageForm> formsOf(const QString &document, const QString &saved, bool *ok);
// The answers of the page as it opens: texts empty, nothing ticked.
QString blank(const QString &document);

// Before saving and sending: ' becomes ` and " becomes ``.
QString quoteForSubmission(QString answers);
// The page's text again from saved answers: `` becomes " and ` becomes '
// (quoting this again gives the saved answers back).
QString unquoteSubmission(QString answers);

// A record that may be sent: exactly eleven fields, the exam id a number.
bool isSendableRecord(const QStringList &fields);

// Texts of the submission.
QString waitText();
QString retryAfterConnectionFailure();
QString retryAfterBadReply();
QString retryAfterNoStatus(FrmURL::Failure failure); // by why no status came
QString notSavedWarning();
// A path or a date inside a right-to-left message, embedded left to right:
// otherwise the layout swaps its parts and the student cannot find the file.
QString leftToRight(const QString &text);
QString keptNotSent(const QString &path); // after No: where the answers wait
QString savedElsewhere(const QString &path); // saved in a place the student chose
QString alreadyReceived();
QString sentSuccessfully();
// A supervisors' computer sent for a student, or an edit, without a supervisor logged in there.
QString supervisorLoginNeeded();

} // namespace Answers
