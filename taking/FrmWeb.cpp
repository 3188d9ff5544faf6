#include "taking/FrmWeb.h"

#include "app/clientstate.h"
#include "common/windowbehaviour.h"

#include <QCloseEvent>
#include <QUrl>

namespace Ui {
class FrmWeb
{
};
} // namespace Ui

FrmWeb::FrmWeb(QWidget *parent) : QWidget(parent) {}
FrmWeb::~FrmWeb() = default;
void FrmWeb::loadExam(int, int, const QString &, const QDateTime &, const QString &, int, int) {}
void FrmWeb::showTimeLeft(const QString &, int) {}
QWebView *FrmWeb::webView() const { return nullptr; }
void FrmWeb::on_pushButton_clicked() {}
void FrmWeb::on_web_linkClicked(const QUrl &) {}
void FrmWeb::resizeEvent(QResizeEvent *) {}

void FrmWeb::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientState().examWindow);
}
