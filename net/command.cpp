/*
 * Runs one server command from start to finish and holds the wait dialog and the failure texts
 * that go with it. runCommand() opens the dialog, blocks in postRequest() until the request ends,
 * decodes a reply with status 200 and reports failures as the options ask. The dialog is then
 * closed, or handed to the caller in the reply.
 */
#include "net/command.h"

#include "app/clientstate.h"
#include "common/dialogs.h"
#include "net/envelope.h"
#include "net/frmConnect.h"

namespace SharedMessages {
QString connectionFailure() { return QStringLiteral("فشل الاتصال لانقطاع الخط حاول من جديد    "); }
QString genericFailure() { return QStringLiteral("حدث خلل ما الرجاء المحاولة من جديد    "); }
QString certificateDateFailure()
{
    return QStringLiteral("تعذر الاتصال الآمن بموقع المعهد لأن شهادته غير صالحة بتاريخ هذا الجهاز.\n"
                          "الرجاء التأكد من تاريخ الجهاز وساعته ثم المحاولة من جديد    ");
}
QString certificateFailure()
{
    return QStringLiteral("تعذر الاتصال الآمن بموقع المعهد لأن شهادة الأمان التي قدمها غير مقبولة.\n"
                          "الرجاء إبلاغ إدارة المعهد    ");
}
QString noStatusFailure(FrmURL::Failure failure)
{
    switch (failure) {
    case FrmURL::Failure::CertificateDate:
        return certificateDateFailure();
    case FrmURL::Failure::Certificate:
        return certificateFailure();
    default:
        return connectionFailure();
    }
}
} // namespace SharedMessages

void closeWaitDialog(const QPointer<frmConnect> &dialog)
{
    // The pointer is null when no dialog was asked for or when it has been deleted meanwhile.
    if (dialog)
        dialog->close();
}

QPointer<frmConnect> openWaitDialog(const QString &text)
{
    QPointer<frmConnect> dialog = new frmConnect;
    clientState().waitDialog = dialog;
    if (!text.isEmpty())
        dialog->setMessage(text);
    Dialogs::keepAboveOwner(dialog, Dialogs::ownerWindow());
    dialog->show();
    return dialog;
}

CommandReply runCommand(const QString &command, const CommandFields &fields,
                        const CommandOptions &options)
{
    ClientState &state = clientState();
    CommandReply reply;

    QPointer<frmConnect> dialog;
    if (options.showWaitDialog)
        dialog = openWaitDialog(options.waitText);

    FrmURL url;
    const QByteArray body = url.postRequest(state.serverUrl, reply.status,
                                            Commands::buildQuery(command, fields));

    reply.failure = url.failure();
    // Another status, such as 404 or 500, takes the same path as no status at all: the body is not
    // decoded and usable stays false.
    if (reply.status != 200) {
        if (options.reportConnectionFailure)
            showMessage(Vorlesk::titleMessage(), SharedMessages::noStatusFailure(reply.failure));
    } else {
        reply.text = Envelope::decodeReply(body);
        reply.payload = extractPayload(reply.text);
        // A reply with text but no envelope has an empty payload: unusable by default, usable with
        // testWholeReply.
        reply.usable = options.testWholeReply ? !reply.text.isEmpty() : !reply.payload.isEmpty();
        if (!reply.usable && options.reportEmptyPayload)
            showMessage(Vorlesk::titleMessage(), SharedMessages::genericFailure());
    }

    // The messages above appear before the dialog is closed here. If it is left open, closing it
    // becomes the caller's job, for instance through WaitDialogCloser.
    if (options.closeWaitDialog)
        closeWaitDialog(dialog);
    else
        reply.waitDialog = dialog;
    return reply;
}
