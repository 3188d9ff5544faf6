#include "app/startup.h"

#include "app/clientstate.h"
#include "app/settings.h"
#include "common/dialogs.h"
#include "platform/singleinstance.h"
#include "platform/termination.h"
#include "student/FrmStart.h"
#include "taking/keptanswers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

void initResources()
{
    Q_INIT_RESOURCE(resources);
}

void installLook(QApplication &app)
{
    app.setWindowIcon(QIcon(QStringLiteral(":/Resources/Internet.png")));

    QFile qss(QStringLiteral(":/Resources/stylesheet.qss"));
    QByteArray style;
    if (qss.open(QIODevice::ReadOnly))
        style = qss.readAll();
    const int zero = style.indexOf('\0');
    if (zero >= 0)
        style.truncate(zero);
    app.setStyleSheet(QString::fromLatin1(style));

    app.setLayoutDirection(Qt::RightToLeft);

    QString regularFamily;
    for (const char *font : {"Al-Jazeera-Arabic-Bold", "DroidKufi-Bold", "DroidKufi-Regular"}) {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral(":/Resources/font/") + QLatin1String(font) + QStringLiteral(".ttf"));
        if (id < 0)
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            regularFamily = families.first();
    }
    if (!regularFamily.isEmpty())
        app.setFont(QFont(regularFamily, 8));
}

void endOnTerminationRequest(QApplication &app)
{
    // Asked to end (a shutdown): the answers of a running exam are written
    // first, so that the next start reopens the exam with them.
    Platform::onTerminationRequest(&app, [] {
        KeptAnswers::saveEverythingNow();
        std::fflush(nullptr);
        std::_Exit(0);
    });
}

FrmStart *openStartWindow()
{
    auto *start = new FrmStart;
    start->setAttribute(Qt::WA_DeleteOnClose);
    clientState().startWindow = start;
    start->show();
    // Answers kept on this computer but never confirmed by the server.
    QTimer::singleShot(0, start, [] { KeptAnswers::offerAtStart(); });
    return start;
}

int runClient(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "-v") == 0) {
        std::fputs(Vorlesk::programVersion().toUtf8().constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
    initResources();

    ClientState &state = clientState();
    loadSettings(state);
    installLook(app);

    SingleInstanceGuard guard(QStringLiteral("Brimol_vorlesk"));
    if (!guard.acquire()) {
        showMessage(Vorlesk::titleMessage(),
                    QStringLiteral("لا يمكن فتح أكثر من نسخة من برنامج الاختبار    "));
        return 0;
    }

    QDir().mkpath(QDir::homePath() + QStringLiteral("/.vorlesk"));

    endOnTerminationRequest(app);
    openStartWindow();
    return app.exec();
}
