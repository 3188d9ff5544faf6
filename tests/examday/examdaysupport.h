#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/clientstate.h"
#include "app/settings.h"
#include "net/frmurl.h"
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
// Only the client's own windows are disposed of: QtWebKit keeps hidden
// parentless widgets of its own (a line edit it measures text fields with)
// and crashes in the next page with a text area once they are deleted.
inline void resetClient()
{
    closeAllWindows();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const QByteArray name = w->metaObject()->className();
        if (name.startsWith("Frm") || name.startsWith("frm"))
            w->deleteLater();
    }
    TestSupport::flushDeletes();
    clientState() = ClientState();
    loadSettings(clientState());
    FrmURL::setTimeoutMs(10000);
    clearQuitRequest();
}
} // namespace ExamDayTest
