#include "dialogscript.h"

DialogScript::DialogScript()
{
    Dialogs::setMessageHook([this](const Dialogs::MessageCall &call) {
        messages << call;
        if (onMessage)
            onMessage(call);
        if (!answers.isEmpty())
            return answers.takeFirst();
        if (call.buttons.contains(QMessageBox::No) && defaultNo)
            return QMessageBox::No;
        return call.buttons.value(0, QMessageBox::Ok);
    });
    Dialogs::setFileHook([this](const Dialogs::FileDialogCall &call) {
        fileCalls << call;
        return fileAnswers.isEmpty() ? QStringList() : fileAnswers.takeFirst();
    });
    Dialogs::setInputHook([this](const Dialogs::InputDialogCall &call) {
        inputCalls << call;
        return inputAnswers.isEmpty() ? Dialogs::InputResult() : inputAnswers.takeFirst();
    });
    Dialogs::setPrintPreviewHook(
        [this](QWidget *, QPrinter *printer, const std::function<void(QPrinter *)> &paint) {
            ++previewCount;
            paint(printer);
        });
}

DialogScript::~DialogScript()
{
    Dialogs::setMessageHook(nullptr);
    Dialogs::setFileHook(nullptr);
    Dialogs::setInputHook(nullptr);
    Dialogs::setPrintPreviewHook(nullptr);
}

QStringList DialogScript::texts() const
{
    QStringList out;
    for (const auto &m : messages)
        out << m.text;
    return out;
}
