#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QKeyEvent;
class QPushButton;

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

// The title: prefix + the institute name on one line.
void setInstituteTitle(QWidget *window, const QString &prefix);

// Flags: the dialog or default flags without the context-help button.
void removeContextHelpButton(QWidget *window);
// Customised title bar with exactly the given hints.
void setCustomisedTitleBar(QWidget *window, Qt::WindowFlags hints);

// Numbers, dates and signs read left to right inside a right-to-left window:
// "-1" shows as -1, a date as 2026-12-18 09:30.
void keepDigitsReadable(QWidget *field);

// Gives a button its planned width, or the width its caption needs when that
// is more. The application style sheet's minimum button width gives way to
// the planned width.
void fitButtonWidth(QPushButton *button, int planned);

// Where the start window was (the window it replaces), or the middle of the
// screen, and wholly on the screen: not wherever the window manager finds room.
void placeOverStartWindow(QWidget *window);

// A window that must stay on the screen: when the window manager minimises
// it (a minimise button the flags could not take away, or the window it
// belongs to going down with it), it comes back in the state it had.
void keepFromMinimising(QWidget *window);

// True when the key is Escape (the caller then drops the event).
bool isEscape(const QKeyEvent *event);

// Close handling shared by the windows: show the window it came from, empty the
// slot when it still holds this window, and dispose of the window once its close
// has completed (and no dialog of the client waits any more).
template<class T>
void closeAndReturn(T *self, QPointer<T> &slot, QWidget *returnTo = nullptr)
{
    if (returnTo)
        returnTo->show();
    if (slot.data() == self)
        slot.clear();
    Dialogs::disposeWhenIdle(self);
}
