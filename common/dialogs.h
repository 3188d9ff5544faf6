#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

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

// Text input dialog without parent, with the given captions.
InputResult getText(const InputDialogCall &call);

// Print preview: runs the dialog modally; paint is called with the printer
// whenever the dialog asks to paint.
void printPreview(QWidget *parent, QPrinter *printer, const QString &title,
                  const std::function<void(QPrinter *)> &paint);

} // namespace Dialogs
