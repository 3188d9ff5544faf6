/*
 * Diverts the client's modal dialogs to the newest living script, which logs the call and supplies
 * the next queued answer. The hooks capture no script: they look up the end of one shared list
 * when they fire. Creating or destroying a script edits that list first and then renews the hooks,
 * so the two stay in step.
 */
#include "dialogscript.h"

#include "common/clientwindows.h"
#include "net/frmConnect.h"

namespace {
// The scripts alive, newest last; the newest answers. Scripts may end in any
// order (a test's member script replaced while a helper's is alive).
QList<DialogScript *> &scripts()
{
    static QList<DialogScript *> list;
    return list;
}

void installHooks()
{
    // The hooks must go with the last script, because last() may not be called on an empty list.
    if (scripts().isEmpty()) {
        Dialogs::setMessageHook(nullptr);
        Dialogs::setFileHook(nullptr);
        Dialogs::setInputHook(nullptr);
        Dialogs::setPrintPreviewHook(nullptr);
        return;
    }
    Dialogs::setMessageHook([](const Dialogs::MessageCall &call) {
        DialogScript *s = scripts().last();
        s->messages << call;
        s->waitDialogShown << (clientWindows().waitDialog && clientWindows().waitDialog->isVisible());
        if (s->onMessage)
            s->onMessage(call);
        // Checked after onMessage has run, so the callback can still queue the answer to this very
        // message.
        if (!s->answers.isEmpty())
            return s->answers.takeFirst();
        if (call.buttons.contains(QMessageBox::No) && s->defaultNo)
            return QMessageBox::No;
        return call.buttons.value(0, QMessageBox::Ok);
    });
    Dialogs::setFileHook([](const Dialogs::FileDialogCall &call) {
        DialogScript *s = scripts().last();
        s->fileCalls << call;
        return s->fileAnswers.isEmpty() ? QStringList() : s->fileAnswers.takeFirst();
    });
    Dialogs::setInputHook([](const Dialogs::InputDialogCall &call) {
        DialogScript *s = scripts().last();
        s->inputCalls << call;
        return s->inputAnswers.isEmpty() ? Dialogs::InputResult() : s->inputAnswers.takeFirst();
    });
    Dialogs::setPrintPreviewHook(
        [](QWidget *, QPrinter *printer, const std::function<void(QPrinter *)> &paint) {
            ++scripts().last()->previewCount;
            paint(printer);
        });
}
} // namespace

DialogScript::DialogScript()
{
    scripts() << this;
    installHooks();
}

DialogScript::~DialogScript()
{
    // Removed by value, not by position, so an older script may end first while the newer one goes
    // on answering.
    scripts().removeAll(this);
    installHooks();
}

QStringList DialogScript::texts() const
{
    QStringList out;
    for (const auto &m : messages)
        out << m.text;
    return out;
}
