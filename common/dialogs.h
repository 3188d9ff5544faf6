#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QPrinter;
class QWidget;

// The message dialog of the client, and the seams through which every modal
// interaction passes, so that tests can answer them without showing anything.

// Shows the right-to-left message box with the Arabic captions and the
// background picture; returns the button that closed it.
QMessageBox::StandardButton showMessage(const QString &title, const QString &text,
                                        QMessageBox::Icon icon = QMessageBox::Information,
                                        QMessageBox::StandardButton button0 = QMessageBox::Ok,
                                        QMessageBox::StandardButton button1 = QMessageBox::NoButton,
                                        QMessageBox::StandardButton button2 = QMessageBox::NoButton);

// Convenience: a question with Yes and No; true on Yes.
bool askYesNo(const QString &title, const QString &text);

namespace Dialogs {

struct MessageCall
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::Information;
    QList<QMessageBox::StandardButton> buttons;
};

struct FileDialogCall
{
    enum Kind { OpenFiles, SaveFile, ExistingDirectory } kind = OpenFiles;
    QWidget *parent = nullptr;
    QString caption;
    QString directory; // starting folder or proposed file name
    QString filter;
};

struct InputDialogCall
{
    QString windowTitle;
    QString label;
    QString text; // preset text
    QString okCaption;
    QString cancelCaption;
    bool rightToLeft = false;
};

struct InputResult
{
    bool accepted = false;
    QString text;
};

// Hooks; when set they replace the real dialogs.
using MessageHook = std::function<QMessageBox::StandardButton(const MessageCall &)>;
using FileHook = std::function<QStringList(const FileDialogCall &)>;
using InputHook = std::function<InputResult(const InputDialogCall &)>;
// Receives the printer the preview would paint; returns after "printing".
using PrintPreviewHook = std::function<void(QWidget *parent, QPrinter *printer,
                                            const std::function<void(QPrinter *)> &paint)>;

void setMessageHook(MessageHook hook);
void setFileHook(FileHook hook);
void setInputHook(InputHook hook);
void setPrintPreviewHook(PrintPreviewHook hook);
MessageHook messageHook();
FileHook fileHook();
InputHook inputHook();
PrintPreviewHook printPreviewHook();

// File dialogs. An empty result means cancelled.
QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter);
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                        const QString &filter);
QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir);

// Text input dialog over its owner window, with the given captions.
InputResult getText(const InputDialogCall &call);

// Print preview: runs the dialog modally; paint is called with the printer
// whenever the dialog asks to paint.
void printPreview(QWidget *parent, QPrinter *printer, const QString &title,
                  const std::function<void(QPrinter *)> &paint);

// The window that a dialog opened now belongs to: an open modal dialog, else
// the exam window while one is shown, else the active window, else the window
// of the client shown or activated last. Null when none is visible.
QWidget *ownerWindow();

// Makes the dialog a window of its owner: the window manager keeps it above
// the owner (also above a window that stays on top), Qt centres it over it,
// and closing it never ends the application.
void placeOverOwner(QWidget *dialog, QWidget *owner);

// Runs the dialog modally over its owner: it takes the keyboard focus when it
// opens, closes when its owner goes away, and gives the focus back to the
// owner's field afterwards. False when the dialog was destroyed meanwhile.
bool runModal(QDialog *dialog, QWidget *owner, int *result = nullptr);

// For a window of the client that is not modal (the wait dialog): it stays
// above its owner when the owner stays on top, opens centred over it, and
// closing it never ends the application.
void keepAboveOwner(QWidget *window, QWidget *owner);

// Starts following which window of the client was shown or activated last
// (installed once at start-up, after the application object exists).
void trackWindows();

// Disposes of a window once no dialog of the client is running: a window that
// is closed while one of its dialogs waits (the exam handed in at time-out
// under a page alert) must outlive the code that opened the dialog.
void disposeWhenIdle(QObject *window);

} // namespace Dialogs
