#pragma once

#include "common/dialogs.h"

#include <QList>
#include <QStringList>
#include <functional>

// Answers every modal interaction of the client without showing anything and
// records what would have been shown. One per test function (install in init()).
class DialogScript
{
public:
    DialogScript(); // installs the hooks
    ~DialogScript(); // the script made before it answers again
    DialogScript(const DialogScript &) = delete;
    DialogScript &operator=(const DialogScript &) = delete;

    // Messages and questions, in the order they were asked.
    QList<Dialogs::MessageCall> messages;
    QStringList texts() const; // the texts of `messages`
    // Per message: was a wait dialog on screen when it was asked?
    QList<bool> waitDialogShown;
    // Answers for the next questions, in order; when none is left, the first
    // button of the call (OK, or Yes for a question) unless defaultNo is set.
    QList<QMessageBox::StandardButton> answers;
    bool defaultNo = false;
    // Called with each message before it is answered (to tick a timer inside
    // a "modal" message, for instance).
    std::function<void(const Dialogs::MessageCall &)> onMessage;

    QList<Dialogs::FileDialogCall> fileCalls;
    QList<QStringList> fileAnswers; // empty list = cancelled

    QList<Dialogs::InputDialogCall> inputCalls;
    QList<Dialogs::InputResult> inputAnswers; // none left = cancelled

    int previewCount = 0; // print previews asked; each paints once into its printer
};
