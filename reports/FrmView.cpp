/*
 * Splits a stored report record into fields and turns them into a web page. The button sends the
 * record text kept by loadReport, not the separate fields, so a report must be loaded first. A
 * delivered send sets m_taken, which closeEvent reads to refresh the list's receipts.
 */
#include "reports/FrmView.h"

#include "common/clientwindows.h"
#include "common/dialogs.h"
#include "common/exampagepage.h"
#include "common/requestguard.h"
#include "common/windowbehaviour.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/numbers.h"
#include "core/reportfile.h"
#include "core/reportpage.h"
#include "reports/frmOptions.h"
#include "taking/submission.h"
#include "ui_FrmView.h"

#include <QCloseEvent>
#include <QPointer>
#include <QUrl>

FrmView::FrmView(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::FrmView)
{
    m_ui->setupUi(this);
    // Script alerts through the message dialog; mixed Arabic laid out in place.
    ExamPagePage::install(m_ui->web);
    setLayoutDirection(Qt::RightToLeft);
    removeContextHelpButton(this);
    setWindowState(windowState() | Qt::WindowMaximized);
    show();
    applyBackground(this, QStringLiteral(":/Resources/bb.png"));
    m_ui->web->setHtml(QString());
}

// Defined here because QScopedPointer needs the complete Ui::FrmView to delete it, and the header
// only declares it.
FrmView::~FrmView() = default;

void FrmView::loadReport(const QString &record)
{
    const QStringList f = ReportFile::splitRecord(record);
    reportRecord = record;
    // value() yields an empty string for a missing field, so a short record cannot index out of
    // range.
    stamp = f.value(0);
    studentName = f.value(1);
    email = f.value(2);
    memberNumber = Numbers::readInt(f.value(3));
    institute = f.value(4);
    group = f.value(5);
    examId = f.value(6);
    cohortNumber = Numbers::readInt(f.value(7));
    classNumber = Numbers::readInt(f.value(8));
    title = f.value(9);
    answers = f.value(10);

    const ReportPage page = buildReportPage(f, clientState().instituteName);
    // Damage only brings a warning; the page built is still shown.
    if (page.damaged)
        showMessage(Vorlesk::titleMessage(), QStringLiteral("الامتحان معطوب    "));
    pageHtml = page.html;
    m_ui->web->setHtml(pageHtml, QUrl());
}

void FrmView::on_pushButton_clicked()
{
    if (m_requests.any())
        return;
    RequestGuard guard(this, m_requests);
    // A later failed send leaves m_taken set, so closing still refreshes the receipts.
    if (sendStoredReport(reportRecord, true).delivered())
        m_taken = true;
}

void FrmView::closeEvent(QCloseEvent *event)
{
    ClientWindows &windows = clientWindows();
    event->accept();
    // A send from here made a report received (marking 50,000 rows is not free).
    if (frmOptions *reports = windows.reportsWindow; reports && m_taken)
        reports->showReceipts();
    closeAndReturn(this, windows.reportViewerWindow, windows.reportsWindow.data());
}
