/*
 * Shows the day's remaining exams in a table, one row each, with a running clock and the time left
 * until the next one. The constructor starts the FrmTimer countdown and copies its exam lists into
 * rows. From then on FrmTimer drives the window: its ticks call showCountdown, and it removes the
 * top row whenever it drops its own first entry. Closing the window while it is the registered one
 * ends the application.
 */
#include "taking/FrmStart2.h"

#include "common/clientwindows.h"
#include "common/columnfitter.h"
#include "common/windowbehaviour.h"
#include "core/clientstate.h"
#include "taking/FrmTimer.h"
#include "taking/keptanswers.h"
#include "ui_FrmStart2.h"

#include <QCloseEvent>
#include <QTableWidgetItem>

namespace {
// The caller must hand the item to a table, which then owns and deletes it.
QTableWidgetItem *centredItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return item;
}
} // namespace

FrmStart2::FrmStart2(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::FrmStart2)
{
    m_ui->setupUi(this);
    removeContextHelpButton(this);
    applyRightToLeftWindowStyle(this);
    applyBackground(this, QStringLiteral(":/Resources/lg.png"));
    placeOverStartWindow(this);

    const ClientState &state = clientState();
    m_ui->LBrimol->setText(state.instituteName);
    m_ui->Ldate->setText(QString());

    FrmTimer *countdown = clientWindows().countdownWindow;
    if (countdown)
        countdown->startCountdown();
    m_ui->table1->setColumnWidth(0, 260);
    // The start time keeps the room it needs; the titles take the rest.
    ColumnFitter::attach(m_ui->table1, {{1, m_ui->table1->horizontalHeader()->minimumSectionSize()}}, 0, 50);
    // Without a countdown there are no lists to read, so the table stays empty.
    if (!countdown)
        return;
    // Row order must match the lists, because removeFirstRow drops the row of the entry FrmTimer
    // has just removed.
    for (int i = 0; i < countdown->examStarts.size(); ++i) {
        const QStringList title = countdown->examTitles.value(i).split(QStringLiteral("<:>"));
        const QString cell = title.value(0) + QStringLiteral("\n[ الفوج:") + title.value(1)
            + QStringLiteral(" الفصل:") + title.value(2) + QStringLiteral(" ]");
        // A time part of "09:30:00" is cut to "09:30"; a start text without a blank gives an empty
        // cell.
        const QString time = countdown->examStarts.at(i).split(QLatin1Char(' ')).value(1).left(5);
        const int row = m_ui->table1->rowCount();
        m_ui->table1->insertRow(row);
        m_ui->table1->setItem(row, 0, centredItem(cell));
        m_ui->table1->setItem(row, 1, centredItem(time));
    }
}

// Defined here because unique_ptr needs the complete Ui::FrmStart2, which the header only
// declares.
FrmStart2::~FrmStart2() = default;

void FrmStart2::showCountdown(const QString &nowText, const QString &countdownText)
{
    // Text without a blank is shown whole as the date, with an empty time.
    const int blank = nowText.indexOf(QLatin1Char(' '));
    const QString date = blank < 0 ? nowText : nowText.left(blank);
    const QString time = blank < 0 ? QString() : nowText.mid(blank + 1);
    m_ui->Ldate->setText(QStringLiteral("<html><head/><body><div align='center'>") + date
                         + QStringLiteral("<br><span style=' color:#0000ff;'>") + time
                         + QStringLiteral("</span></div></body></html>"));
    m_ui->label->setText(countdownText);
    setWindowTitle(QStringLiteral("لديك اختبار بعد : ") + countdownText);
}

void FrmStart2::removeFirstRow()
{
    if (m_ui->table1->rowCount() > 0)
        m_ui->table1->removeRow(0);
}

// FrmTimer reads this after a delivered exam: remaining rows count as exams still waiting.
int FrmStart2::rowCount() const { return m_ui->table1->rowCount(); }

void FrmStart2::closeEvent(QCloseEvent *event)
{
    ClientWindows &windows = clientWindows();
    // Answers that exist only in memory are saved or sent first, or given up
    // knowingly.
    if (windows.examInfoWindow == this && !KeptAnswers::mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // A window that has already been replaced by a newer one ends nothing.
    const bool current = windows.examInfoWindow == this;
    closeAndReturn(this, windows.examInfoWindow);
    if (current)
        quitApplication();
}
