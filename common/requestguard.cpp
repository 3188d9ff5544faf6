/*
 * Counts a window's running requests through guard lifetimes, and puts off a close asked for
 * meanwhile until the last guard goes.
 */
#include "common/requestguard.h"

bool PendingRequests::deferClose()
{
    if (!any())
        return false;
    m_closeDeferred = true;
    return true;
}

bool PendingRequests::takeDeferredClose()
{
    const bool deferred = m_closeDeferred;
    m_closeDeferred = false;
    return deferred;
}

RequestGuard::RequestGuard(QWidget *window, PendingRequests &pending)
    : m_window(window)
    , m_pending(&pending)
{
    ++m_pending->m_count;
}

RequestGuard::~RequestGuard()
{
    // The pending state lives in the window: gone with it.
    if (!m_window)
        return;
    // Of two guards, the first to go leaves count 1 and the deferred close untaken; the second
    // reaches 0 and takes it.
    if (--m_pending->m_count == 0 && m_pending->takeDeferredClose())
        m_window->close();
}
