#include "common/exampagepage.h"

#include "app/clientstate.h"
#include "common/dialogs.h"

ExamPagePage::ExamPagePage(QObject *parent) : QWebPage(parent) {}

void ExamPagePage::javaScriptAlert(QWebFrame *frame, const QString &message)
{
    Q_UNUSED(frame);
    showMessage(Vorlesk::titleProgram(), message);
}
