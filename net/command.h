#pragma once

#include "core/commands.h"
#include "core/frmurl.h"

#include <QPointer>
#include <QString>

class frmConnect;

// How one command departs from the standard sequence.
struct CommandOptions
{
    bool showWaitDialog = true; // create, store and show a wait dialog
    QString waitText; // its text; empty keeps the default
    bool closeWaitDialog = true; // close the dialog it created when done
    bool reportConnectionFailure = true; // "فشل الاتصال ..." when the status is not 200
    bool reportEmptyPayload = true; // "حدث خلل ما ..." when the payload is empty
    bool testWholeReply = false; // the empty test looks at the whole reply, not the payload
};

struct CommandReply
{
    int status = 0;
    QString text; // the decoded reply
    QString payload; // lower-cased, filtered payload; empty without envelope
    QPointer<frmConnect> waitDialog; // the dialog created, when left open
    FrmURL::Failure failure = FrmURL::Failure::None; // why there is no status

    bool connected() const { return status == 200; }
    // Status 200 and something to read (the payload, or the reply when testWholeReply).
    bool usable = false;
};

// The standard sequence of a command: wait dialog, query, post, status,
// envelope. Failures are told with the two shared messages (unless the options
// say otherwise); the caller reacts to the payload.
CommandReply runCommand(const QString &command, const CommandFields &fields = {},
                        const CommandOptions &options = {});

// Creates the wait dialog, stores it as the current one and shows it.
QPointer<frmConnect> openWaitDialog(const QString &text = QString());

// Closes the wait dialog if it is still open.
void closeWaitDialog(const QPointer<frmConnect> &dialog);

// Closes the wait dialog a command left open (closeWaitDialog false) when it
// goes out of scope, so that the caller's messages about the reply come first;
// close() does it earlier.
class WaitDialogCloser
{
public:
    explicit WaitDialogCloser(const CommandReply &reply)
        : m_dialog(reply.waitDialog)
    { }
    ~WaitDialogCloser() { close(); }
    WaitDialogCloser(const WaitDialogCloser &) = delete;
    WaitDialogCloser &operator=(const WaitDialogCloser &) = delete;
    void close() { closeWaitDialog(m_dialog); }

private:
    QPointer<frmConnect> m_dialog;
};

namespace SharedMessages {
QString connectionFailure(); // "فشل الاتصال لانقطاع الخط حاول من جديد    "
QString genericFailure(); // "حدث خلل ما الرجاء المحاولة من جديد    "
// The server's certificate is not valid at this computer's date.
QString certificateDateFailure();
// The server's certificate is refused for another reason.
QString certificateFailure();
// The message for a request that got no status.
QString noStatusFailure(FrmURL::Failure failure);
} // namespace SharedMessages
