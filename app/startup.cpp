#include "app/startup.h"

#include "common/clientwindows.h"
#include "common/dialogs.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/reportfile.h"
#include "core/settings.h"
#include "platform/singleinstance.h"
#include "platform/termination.h"
#include "student/FrmStart.h"
#include "taking/FrmTimer.h"
#include "taking/keptanswers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QSessionManager>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

void initResources() { Q_INIT_RESOURCE(resources); }

bool installQtTranslations(QCoreApplication &app)
{
    // The interface is Arabic whatever the system's language, Qt's own dialogs
    // (files, print preview, input) included.
    auto *translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ar"),
                         QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        app.installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

namespace {
QtMessageHandler g_nextHandler = nullptr;

// The window style sheets clear inherited pictures with "url(none)", which Qt
// reports on every polish: nothing a user can act on.
void quietStyleNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message == QLatin1String("Could not create pixmap from none"))
        return;
    if (g_nextHandler)
        g_nextHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
} // namespace

void installLook(QApplication &app)
{
    static bool quiet = false;
    if (!quiet) {
        quiet = true;
        g_nextHandler = qInstallMessageHandler(quietStyleNoise);
    }
    installQtTranslations(app);
    app.setWindowIcon(QIcon(QStringLiteral(":/Resources/Internet.png")));

    QFile qss(QStringLiteral(":/Resources/stylesheet.qss"));
    QByteArray style;
    if (qss.open(QIODevice::ReadOnly))
        style = qss.readAll();
    const int zero = style.indexOf('\0');
    if (zero >= 0)
        style.truncate(zero);
    // The buttons of Qt's own dialogs (files, input, print) carry no icons: with
    // the style sheet's button padding an icon leaves no room for the caption.
    app.setStyleSheet(QString::fromLatin1(style)
                      + QStringLiteral("\nQDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }\n"));

    app.setLayoutDirection(Qt::RightToLeft);
    Dialogs::trackWindows();

    QString regularFamily;
    for (const char *font : {"Al-Jazeera-Arabic-Bold", "DroidKufi-Bold", "DroidKufi-Regular"}) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/Resources/font/")
                                                         + QLatin1String(font) + QStringLiteral(".ttf"));
        if (id < 0)
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            regularFamily = families.first();
    }
    if (!regularFamily.isEmpty())
        app.setFont(QFont(regularFamily, 8));
}

void prepareApplicationAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QGuiApplication::setFallbackSessionManagementEnabled(false);
}

namespace {
void writeAnswersAndEnd()
{
    KeptAnswers::saveEverythingNow();
    std::fflush(nullptr);
    std::_Exit(0);
}

// The session manager ends a program at a log-out with a quit event; Qt then
// closes every window first and gives up when one refuses, as the window of
// a running exam does. While an exam runs that quit is the system's request
// to end, as SIGTERM is (the client never quits on its own then).
class SessionEnd : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Quit && watched == qApp) {
            FrmTimer *countdown = clientWindows().countdownWindow;
            if (countdown && countdown->examRunning)
                writeAnswersAndEnd();
        }
        return false;
    }
};
} // namespace

void endOnTerminationRequest(QApplication &app)
{
    // A log-out: the session manager asks for the data first, then ends
    // the program.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [](QSessionManager &) { KeptAnswers::saveEverythingNow(); });
    app.installEventFilter(new SessionEnd(&app));
    // Asked to end (a shutdown): the answers of a running exam are written
    // first, so that the next start reopens the exam with them.
    Platform::onTerminationRequest(&app, writeAnswersAndEnd);
}

FrmStart *openStartWindow()
{
    auto *start = new FrmStart;
    start->setAttribute(Qt::WA_DeleteOnClose);
    clientWindows().startWindow = start;
    start->show();
    // Answers kept on this computer but never confirmed by the server.
    QTimer::singleShot(0, start, [] { KeptAnswers::offerAtStart(); });
    return start;
}

namespace {
// Answered before the application starts, so that they need no screen
// (an install checked over ssh); -1 when the program is to start.
int answerCommandLine(int argc, char **argv)
{
    if (argc < 2)
        return -1;
    if (qstrcmp(argv[1], "-v") == 0 || qstrcmp(argv[1], "--version") == 0) {
        std::fputs(Vorlesk::programVersion().toUtf8().constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (qstrcmp(argv[1], "-h") == 0 || qstrcmp(argv[1], "--help") == 0) {
        std::printf("usage: vorlesk [-v | --version | -h | --help]\n"
                    "The institute's exam program (Arabic). It takes no other option: its settings are\n"
#ifdef Q_OS_WIN
                    "in the registry (HKEY_CURRENT_USER\\Software\\QVorlesk\\Settings), imported by its\n"
                    "installer from a file of vorlesk-provision --windows (see the guide, doc\\).\n"
#else
                    "in ~/.config/QVorlesk/Settings.conf, written by vorlesk-provision (see\n"
                    "vorlesk-provision --help and /usr/share/doc/vorlesk/guide/).\n"
#endif
                    "  -v, --version  print the version and end\n"
                    "  -h, --help     print this help and end\n");
        std::fflush(stdout);
        return 0;
    }
    return -1;
}

QString accountName()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("USERNAME");
#else
    const passwd *pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : qEnvironmentVariable("USER");
#endif
}
} // namespace

int runClient(int argc, char **argv)
{
    const int answered = answerCommandLine(argc, argv);
    if (answered >= 0)
        return answered;
    prepareApplicationAttributes();
    QApplication app(argc, argv);
    initResources();

    ClientState &state = clientState();
    loadSettings(state);
    installLook(app);

    // Settings copied in by hand and left root's: say so rather than show
    // the placeholders and fail at the server.
    const QString unreadable = unreadableSettingsFile();
    if (!unreadable.isEmpty()) {
        showMessage(Vorlesk::titleMessage(),
                    QStringLiteral("لا يمكن قراءة ملف الإعدادات :\n%1\nيجب أن يكون مالكه هو الطالب "
                                   "صاحب هذا الحساب (%2)، فليصلحه المسؤول عن الجهاز. سيتوقف البرنامج الان.")
                        .arg(unreadable, accountName()));
        return 1;
    }

    SingleInstanceGuard guard(QStringLiteral("Brimol_vorlesk"));
    if (!guard.acquire()) {
        showMessage(Vorlesk::titleMessage(),
                    QStringLiteral("لا يمكن فتح أكثر من نسخة من برنامج الاختبار    "));
        return 0;
    }

    ReportFile::makePrivateFolder(ReportFile::folder());

    endOnTerminationRequest(app);
    openStartWindow();
    return app.exec();
}
