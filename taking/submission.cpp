#include "taking/submission.h"

#include "common/dialogs.h"
#include "core/answers.h"
#include "core/constants.h"
#include "core/receipts.h"
#include "core/reportfile.h"
#include "core/sendfields.h"
#include "net/command.h"

SendResult sendStoredReport(const QString &record, bool edit, SendTelling telling)
{
    const bool messages = telling == SendTelling::Messages;
    SendResult result;
    const QStringList f = ReportFile::splitRecord(record);
    if (!Answers::isSendableRecord(f)) {
        if (messages)
            showMessage(Vorlesk::titleMessage(), SharedMessages::genericFailure());
        return result;
    }

    const CommandFields fields =
        sendFields(edit ? SendRoad::StoredEdit : SendRoad::Stored, SendContent::ofRecord(f));

    CommandOptions options;
    options.waitText = Answers::waitText();
    // The wait dialog (none for a try in the background) is closed before
    // the outcome is told: it would stay behind the message.
    options.showWaitDialog = telling != SendTelling::Nothing;
    options.reportConnectionFailure = messages;
    options.reportEmptyPayload = messages;
    const CommandReply reply = runCommand(QStringLiteral("send"), fields, options);
    result.connected = reply.connected();
    result.failure = reply.failure;
    if (reply.usable) {
        result.payload = reply.payload;
        if (result.delivered())
            Receipts::record(f, reply.payload);
        if (messages && reply.payload == QLatin1String("deja"))
            showMessage(Vorlesk::titleMessage(), Answers::alreadyReceived());
        else if (messages && reply.payload == QLatin1String("ok"))
            showMessage(Vorlesk::titleMessage(), Answers::sentSuccessfully());
        else if (reply.payload == QLatin1String("no admin"))
            // The server takes a supervisors' computer's sends for students
            // only while a supervisor is logged in on it.
            showMessage(Vorlesk::titleMessage(), Answers::supervisorLoginNeeded());
    }
    return result;
}
