#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QKeyEvent;

namespace Dialogs {
void disposeWhenIdle(QObject *window); // common/dialogs.h
}

// The behaviours that the windows share.

// Gives the window the application's layout direction and asks the window
// system for a right-to-left frame, keeping the inner container `widget` unmirrored.
void applyRightToLeftWindowStyle(QWidget *window);

// The picture as background brush of the window, for all colour groups.
void applyBackground(QWidget *window, const QString &picture);

// "QFrame{" or "#frame\n{" followed by the yellow conical gradient body.
enum class YellowSelector { QFrame, FrameId };
QString yellowPanelStyle(YellowSelector selector);

// Flags: the dialog or default flags without the context-help button.
void removeContextHelpButton(QWidget *window);
// Customised title bar with exactly the given hints.
void setCustomisedTitleBar(QWidget *window, Qt::WindowFlags hints);

// True when the key is Escape (the caller then drops the event).
bool isEscape(const QKeyEvent *event);

// Close handling shared by the windows: show the window it came from, empty the
// slot when it still holds this window, and dispose of the window once its close
// has completed (and no dialog of the client waits any more).
template <class T>
void closeAndReturn(T *self, QPointer<T> &slot, QWidget *returnTo = nullptr)
{
    if (returnTo)
        returnTo->show();
    if (slot.data() == self)
        slot.clear();
    Dialogs::disposeWhenIdle(self);
}
