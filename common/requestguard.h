#pragma once

#include <QPointer>
#include <QWidget>

// What a window knows of its own requests (and of the waits of a tick or a
// submission): whether one waits for its end now, and whether it was asked to
// close meanwhile. Its buttons do nothing while one waits, so that a second
// click never starts a second flow.
class PendingRequests
{
public:
    bool any() const { return m_count > 0; }
    // For a closeEvent: true when a request waits, the close being then put
    // off until the last one ends.
    bool deferClose();
    bool closeDeferred() const { return m_closeDeferred; }
    // A close put off meanwhile, which the caller carries out itself; cleared.
    bool takeDeferredClose();

private:
    friend class RequestGuard;
    int m_count = 0;
    bool m_closeDeferred = false;
};

// Marks one request of a window while it lives. The window may be destroyed
// while the reply is awaited (the nested event loop runs every event): the
// guard then touches nothing. The last guard of a window carries out the
// close that was put off meanwhile.
class RequestGuard
{
public:
    RequestGuard(QWidget *window, PendingRequests &pending);
    ~RequestGuard();
    RequestGuard(const RequestGuard &) = delete;
    RequestGuard &operator=(const RequestGuard &) = delete;

    // False once the window is gone.
    bool windowAlive() const { return !m_window.isNull(); }

private:
    QPointer<QWidget> m_window;
    PendingRequests *m_pending;
};
