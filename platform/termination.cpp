#include "platform/termination.h"

#include <QObject>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <windows.h>
#endif

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace Platform {

#ifdef Q_OS_UNIX
namespace {
int g_pipe[2] = {-1, -1};

void noteSignal(int)
{
    // Only an async-signal-safe write: the GUI thread does the rest.
    const char byte = 1;
    const ssize_t written = ::write(g_pipe[1], &byte, 1);
    (void)written;
}
} // namespace
#endif

#ifdef Q_OS_WIN
namespace {
// Windows ends a session by asking every top-level window (WM_QUERYENDSESSION)
// and then telling it (WM_ENDSESSION); the process is gone soon after that
// reply. No signal arrives.
class SessionEndFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    SessionEndFilter(QObject *owner, std::function<void()> onRequest)
        : QObject(owner)
        , m_onRequest(std::move(onRequest))
    { }
    ~SessionEndFilter() override
    {
        // Owned by the application itself, it goes after the instance is gone.
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, long *result) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            *result = TRUE; // never hold the computer's shutdown up
            return true;
        }
        if (msg->message == WM_ENDSESSION && msg->wParam) {
            *result = 0;
            m_onRequest();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onRequest;
};
} // namespace
#endif

void onTerminationRequest(QObject *owner, std::function<void()> onRequest)
{
#ifdef Q_OS_UNIX
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [onRequest] {
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) { }
        onRequest();
    });
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
#elif defined(Q_OS_WIN)
    // Qt's own answer to a session end closes every window, which would run
    // the exam window's close as if the student had asked for it.
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    QCoreApplication::instance()->installNativeEventFilter(new SessionEndFilter(owner, std::move(onRequest)));
#else
    Q_UNUSED(owner);
    Q_UNUSED(onRequest);
#endif
}

} // namespace Platform
