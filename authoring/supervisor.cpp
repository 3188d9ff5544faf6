#include "authoring/supervisor.h"

#include "authoring/FrmPwd.h"
#include "common/clientwindows.h"
#include "common/dialogs.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/numbers.h"
#include "net/command.h"

#include <QStringList>

InfoadminAnswer interpretInfoadmin(const QString &payload)
{
    InfoadminAnswer answer;
    if (payload.startsWith(QLatin1String("ok"))) {
        answer.kind = InfoadminAnswer::Accepted;
        const QStringList parts = payload.split(QLatin1Char('|'));
        // Without a second part the server said nothing about the display:
        // the flag stays off.
        answer.examsWithheld = parts.size() > 1 && Numbers::readInt(parts.at(1)) != 0;
    } else if (payload.trimmed() == QLatin1String("no admin")) {
        answer.kind = InfoadminAnswer::WrongLogin;
    }
    return answer;
}

bool checkSupervisor(const QString &user, const QString &password)
{
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();

    CommandOptions options;
    options.waitText = QStringLiteral("جاري التحقق من المعلومات الرجاء الانتظار");
    options.closeWaitDialog = false; // the login window comes back first
    options.reportEmptyPayload = false; // an empty payload is just another unknown answer

    // Hidden while the check waits, so its button cannot start a second one.
    if (windows.supervisorLoginWindow)
        windows.supervisorLoginWindow->hide();

    const CommandReply reply =
        runCommand(QStringLiteral("infoadmin"),
                   {{QStringLiteral("user_admin"), user}, {QStringLiteral("pwd"), password}}, options);

    if (windows.supervisorLoginWindow)
        windows.supervisorLoginWindow->show();
    closeWaitDialog(reply.waitDialog);

    if (!reply.connected())
        return false; // runCommand has told the connection failure

    const InfoadminAnswer answer = interpretInfoadmin(reply.payload);
    switch (answer.kind) {
    case InfoadminAnswer::Accepted:
        state.examsWithheld = answer.examsWithheld;
        return true;
    case InfoadminAnswer::WrongLogin:
        showMessage(Vorlesk::titleMessage(), QStringLiteral("نأسف كلمة المرور أو اسم المستخدم فيه خطأ    "));
        return false;
    case InfoadminAnswer::Other:
        break;
    }
    showMessage(Vorlesk::titleMessage(), QStringLiteral("حدث خطأ ما الرجاء إعادة المحاولة    "));
    return false;
}
