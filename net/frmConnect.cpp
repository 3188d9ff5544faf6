/*
 * Shows a text while a request runs and lets its button cancel that request through the shared
 * client state.
 */
#include "net/frmConnect.h"

#include "common/clientwindows.h"
#include "common/windowbehaviour.h"
#include "core/clientstate.h"
#include "ui_frmConnect.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QNetworkReply>

frmConnect::frmConnect(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::frmConnect)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    applyRightToLeftWindowStyle(this);
    applyBackground(this, QStringLiteral(":/Resources/bb.png"));
}

frmConnect::~frmConnect() = default;

void frmConnect::setMessage(const QString &text) { m_ui->label->setText(text); }

QString frmConnect::message() const { return m_ui->label->text(); }

void frmConnect::on_pushButton_clicked()
{
    ClientState &state = clientState();
    if (!state.requestBusy)
        return;
    // Cleared before abort(), which emits finished() and so ends the wait in postRequest(); a
    // second click then does nothing. Closing the dialog is left to the code that opened it.
    state.requestBusy = false;
    if (state.currentReply)
        state.currentReply->abort();
}

void frmConnect::keyPressEvent(QKeyEvent *event)
{
    // Escape would hide the dialog through reject() and bypass closeEvent().
    if (isEscape(event))
        return;
    QDialog::keyPressEvent(event);
}

void frmConnect::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientWindows().waitDialog);
}
