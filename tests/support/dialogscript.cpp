#include "dialogscript.h"

DialogScript::DialogScript()
    : m_previousMessage(Dialogs::messageHook())
    , m_previousFile(Dialogs::fileHook())
    , m_previousInput(Dialogs::inputHook())
    , m_previousPreview(Dialogs::printPreviewHook())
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
    Dialogs::setMessageHook(m_previousMessage);
    Dialogs::setFileHook(m_previousFile);
    Dialogs::setInputHook(m_previousInput);
    Dialogs::setPrintPreviewHook(m_previousPreview);
}

QStringList DialogScript::texts() const
{
    QStringList out;
    for (const auto &m : messages)
        out << m.text;
    return out;
}
