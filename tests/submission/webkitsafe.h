#pragma once

#include "support/testmain.h"

#include "app/clientstate.h"
#include "app/settings.h"
#include "net/frmurl.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

// TestSupport::resetClient() without deleting the hidden parentless QLineEdit
// that WebKit's render theme keeps for drawing text fields: once that is
// deleted, the next page with a form crashes inside QWebFrame::setHtml.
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
}
