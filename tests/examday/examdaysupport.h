#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "support/dialogscript.h"
#include "support/testmain.h"

namespace ExamDayTest {
// quitApplication() outside a running loop leaves Qt's quit flag set, and
// every later local event loop (the request's wait) would return at once.
// Running the application loop once clears it.
inline void clearQuitRequest()
{
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
}

// Closes every window through guarded pointers first: closing one window can
// run the deferred deletion of another (showing an exam window does), so a
// plain list of window pointers may go stale halfway through.
// Questions asked meanwhile (a running exam is handed in) are answered No.
inline void closeAllWindows()
{
    DialogScript script;
    script.defaultNo = true;
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows << w;
    for (const QPointer<QWidget> &w : windows) {
        if (w)
            w->close();
    }
    TestSupport::flushDeletes();
}

// A clean client for the next test: no windows, state and settings read again.
inline void resetClient()
{
    closeAllWindows();
    TestSupport::resetClient();
    clearQuitRequest();
}
} // namespace ExamDayTest
