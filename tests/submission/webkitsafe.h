#pragma once

#include "support/testmain.h"

#include "app/clientstate.h"
#include "app/settings.h"
#include "net/frmurl.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

// A quit asked outside the application's event loop (the information window
// closing, the end of the exam day) makes every later nested event loop return
// at once, so every later request would fail. Running the application loop
// once clears that.
inline void clearPendingQuit()
{
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

// TestSupport::resetClient() without deleting the hidden parentless QLineEdit
// that WebKit's render theme keeps for drawing text fields (once that is
// deleted, the next page with a form crashes inside QWebFrame::setHtml), and
// without a pending quit.
inline void resetClientKeepingWebKit()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QLineEdit *>(w) && !w->isVisible() && !w->parent())
            continue;
        w->close();
        w->deleteLater();
    }
    TestSupport::flushDeletes();
    clientState() = ClientState();
    loadSettings(clientState());
    FrmURL::setTimeoutMs(10000);
    clearPendingQuit();
}
