#include "common/dialogs.h"

#include "common/windowbehaviour.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {
Dialogs::MessageHook &storedMessageHook()
{
    static Dialogs::MessageHook hook;
    return hook;
}
Dialogs::FileHook &storedFileHook()
{
    static Dialogs::FileHook hook;
    return hook;
}
Dialogs::InputHook &storedInputHook()
{
    static Dialogs::InputHook hook;
    return hook;
}
Dialogs::PrintPreviewHook &storedPrintHook()
{
    static Dialogs::PrintPreviewHook hook;
    return hook;
}
} // namespace

QMessageBox::StandardButton showMessage(const QString &title, const QString &text,
                                        QMessageBox::Icon icon,
                                        QMessageBox::StandardButton button0,
                                        QMessageBox::StandardButton button1,
                                        QMessageBox::StandardButton button2)
{
    QList<QMessageBox::StandardButton> buttons;
    for (auto b : {button0, button1, button2})
        if (b != QMessageBox::NoButton)
            buttons << b;

    // Unattended runs (scripted checks of the whole program) log messages to a
    // file and take the first button instead of waiting for a person.
    static const QString unattended = qEnvironmentVariable("VORLESK_UNATTENDED_MESSAGES");
    if (!storedMessageHook() && !unattended.isEmpty()) {
        QFile log(unattended);
        if (log.open(QIODevice::Append)) {
            log.write((title + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8());
            log.close();
        }
        return buttons.value(0, QMessageBox::NoButton);
    }

    if (storedMessageHook()) {
        Dialogs::MessageCall call;
        call.title = title;
        call.text = text;
        call.icon = icon;
        call.buttons = buttons;
        return storedMessageHook()(call);
    }

    QMessageBox::StandardButtons set;
    for (auto b : buttons)
        set |= b;
    QMessageBox box(icon, title, text, set, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setLayoutDirection(Qt::RightToLeft);
    const struct { QMessageBox::StandardButton b; const char *caption; } captions[] = {
        {QMessageBox::Ok, "موافق"}, {QMessageBox::Yes, "نعم"},
        {QMessageBox::No, "لا"}, {QMessageBox::Cancel, "إلغاء الأمر"}};
    for (const auto &c : captions)
        if (QAbstractButton *button = box.button(c.b))
            button->setText(QString::fromUtf8(c.caption));
    // Escape closes a question with No and a message with OK.
    if (set & QMessageBox::No)
        box.setEscapeButton(QMessageBox::No);
    else if (set & QMessageBox::Ok)
        box.setEscapeButton(QMessageBox::Ok);
    applyBackground(&box, QStringLiteral(":/Resources/bb.png"));
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

bool askYesNo(const QString &title, const QString &text)
{
    return showMessage(title, text, QMessageBox::Information, QMessageBox::Yes, QMessageBox::No)
           == QMessageBox::Yes;
}

namespace Dialogs {

void setMessageHook(MessageHook hook) { storedMessageHook() = std::move(hook); }
void setFileHook(FileHook hook) { storedFileHook() = std::move(hook); }
void setInputHook(InputHook hook) { storedInputHook() = std::move(hook); }
void setPrintPreviewHook(PrintPreviewHook hook) { storedPrintHook() = std::move(hook); }
MessageHook messageHook() { return storedMessageHook(); }
FileHook fileHook() { return storedFileHook(); }
InputHook inputHook() { return storedInputHook(); }
PrintPreviewHook printPreviewHook() { return storedPrintHook(); }

static QStringList askFiles(FileDialogCall::Kind kind, QWidget *parent, const QString &caption,
                            const QString &dir, const QString &filter)
{
    if (storedFileHook()) {
        FileDialogCall call;
        call.kind = kind;
        call.parent = parent;
        call.caption = caption;
        call.directory = dir;
        call.filter = filter;
        return storedFileHook()(call);
    }
    switch (kind) {
    case FileDialogCall::OpenFiles:
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
    case FileDialogCall::SaveFile: {
        const QString name = QFileDialog::getSaveFileName(parent, caption, dir, filter);
        return name.isEmpty() ? QStringList() : QStringList{name};
    }
    case FileDialogCall::ExistingDirectory: {
        const QString name = QFileDialog::getExistingDirectory(parent, caption, dir,
                                                               QFileDialog::ShowDirsOnly);
        return name.isEmpty() ? QStringList() : QStringList{name};
    }
    }
    return {};
}

QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter)
{
    return askFiles(FileDialogCall::OpenFiles, parent, caption, dir, filter);
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                        const QString &filter)
{
    return askFiles(FileDialogCall::SaveFile, parent, caption, proposed, filter).value(0);
}

QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return askFiles(FileDialogCall::ExistingDirectory, parent, caption, dir, QString()).value(0);
}

InputResult getText(const InputDialogCall &call)
{
    if (storedInputHook())
        return storedInputHook()(call);
    QInputDialog dialog;
    dialog.setWindowTitle(call.windowTitle);
    dialog.setLabelText(call.label);
    dialog.setTextValue(call.text);
    dialog.setOkButtonText(call.okCaption);
    dialog.setCancelButtonText(call.cancelCaption);
    if (call.rightToLeft)
        dialog.setLayoutDirection(Qt::RightToLeft);
    InputResult result;
    result.accepted = dialog.exec() == QDialog::Accepted;
    result.text = dialog.textValue();
    return result;
}

void printPreview(QWidget *parent, QPrinter *printer, const QString &title,
                  const std::function<void(QPrinter *)> &paint)
{
    if (storedPrintHook()) {
        storedPrintHook()(parent, printer, paint);
        return;
    }
    QPrintPreviewDialog dialog(printer, parent, Qt::Window);
    dialog.setLayoutDirection(Qt::LeftToRight);
    dialog.setWindowTitle(title);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                     [&paint](QPrinter *p) { paint(p); });
    dialog.exec();
}

} // namespace Dialogs
