#include "reports/frmOptions.h"

#include "app/clientstate.h"
#include "authoring/FrmPwd.h"
#include "common/textfit.h"
#include "common/dialogs.h"
#include "common/windowbehaviour.h"
#include "reports/FrmView.h"
#include "reports/receipts.h"
#include "reports/reportfile.h"
#include "reports/reportlist.h"
#include "student/FrmStart.h"
#include "taking/submission.h"
#include "ui_frmOptions.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <algorithm>

namespace {
QString reportFilter() { return QStringLiteral("تقارير الامتحان (*.im)"); }

// A tick in a disc: green for a report the server took, grey for one whose
// exam the server holds from a later report.
QIcon receiptIcon(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(4, 8.5), QPointF(7, 11.5), QPointF(12, 5)}));
    return QIcon(pixmap);
}

void tell(const QString &text)
{
    showMessage(Vorlesk::titleProgram(), text);
}

// Where the start window was (the window it replaces), or the middle of the
// screen, and wholly on the screen: not wherever the window manager finds room.
void placeOverStartWindow(QWidget *window)
{
    const QWidget *start = clientState().startWindow;
    QScreen *screen = start ? start->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(start && start->isVisible() ? start->frameGeometry().center() : area.center());
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height())));
    window->move(frame.topLeft());
}
} // namespace

frmOptions::frmOptions(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::frmOptions)
{
    m_ui->setupUi(this);
    applyRightToLeftWindowStyle(this);
    setCustomisedTitleBar(this, Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    applyBackground(this, QStringLiteral(":/Resources/bb.png"));

    const ClientState &state = clientState();
    if (state.userType >= 0) {
        m_ui->pushButton->hide();
        m_ui->pushButton_7->hide();
    } else if (state.userType == -101) {
        m_ui->pushButton_7->hide();
    }

    m_ui->table1->setColumnWidth(0, 300);
    m_ui->table1->setColumnWidth(1, 80);
    m_ui->table1->setColumnWidth(2, 100);
    // Name and date keep what they need; the titles take the rest.
    ColumnFitter::attach(m_ui->table1, {{1, 80}, {2, 100}}, 0, 50);

    QString institute = state.instituteName;
    institute.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setWindowTitle(QStringLiteral("إعدادات : ") + institute);
    placeOverStartWindow(this);

    refreshReports();
}

frmOptions::~frmOptions() = default;

void frmOptions::refreshReports()
{
    reportRecords.clear();
    reportPaths.clear();
    QTableWidget *table = m_ui->table1;
    table->setRowCount(0);

    const QList<ReportList::Entry> entries =
        ReportList::scanFolder(ReportFile::folder(), clientState().instituteName);

    // One row count change and no repaint per row keep 5,000 reports quick.
    table->setUpdatesEnabled(false);
    table->setRowCount(entries.size());
    for (int row = 0; row < entries.size(); ++row) {
        const ReportList::Entry &entry = entries.at(row);
        reportRecords.append(entry.record);
        reportPaths.append(entry.path);
        table->setItem(row, 0, new QTableWidgetItem(ReportList::examCellText(entry.fields)));
        table->setItem(row, 1, new QTableWidgetItem(ReportList::nameCellText(entry.fields)));
        table->setItem(row, 2, new QTableWidgetItem(ReportList::dateCellText(entry.fields)));
    }
    showReceipts();
    table->setUpdatesEnabled(true);
}

QString frmOptions::receiptText(const QString &reply, bool settled)
{
    if (reply == QLatin1String("ok"))
        return QStringLiteral("استلمت الإدارة هذا التقرير");
    if (reply == QLatin1String("deja"))
        return QStringLiteral("استلمت الإدارة أجوبة هذا الامتحان قبل إرسال هذا التقرير");
    if (settled)
        return QStringLiteral("استلمت الإدارة تقريرا أحدث لهذا الامتحان");
    return QStringLiteral("لم يتأكد وصول هذا التقرير إلى الإدارة بعد");
}

void frmOptions::showReceipts()
{
    static const QIcon taken = receiptIcon(QColor(0, 140, 60));
    static const QIcon superseded = receiptIcon(QColor(140, 140, 140));
    const Receipts::Book book = Receipts::load();
    QTableWidget *table = m_ui->table1;
    for (int row = 0; row < table->rowCount() && row < reportRecords.size(); ++row) {
        const QStringList fields = ReportFile::splitRecord(reportRecords.at(row));
        const QString reply = book.replyFor(fields);
        const bool settled = book.settled(fields);
        const QString tip = receiptText(reply, settled);
        for (int column = 0; column < table->columnCount(); ++column) {
            if (QTableWidgetItem *item = table->item(row, column))
                item->setToolTip(tip);
        }
        if (QTableWidgetItem *item = table->item(row, 0))
            item->setIcon(!settled ? QIcon() : reply.isEmpty() ? superseded : taken);
    }
}

void frmOptions::importReport(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString record = readReport(path);
    const QStringList fields = ReportFile::splitRecord(record);
    const QString fileName = QFileInfo(path).fileName();
    if (!ReportList::isComplete(fields)) {
        tell(QStringLiteral("عذرا .. الملف المحدد ليس تقريرا صالحا   \n") + fileName);
        return;
    }
    const QString institute = ReportList::recordInstitute(fields);
    if (institute != clientState().instituteName) {
        tell(QStringLiteral("عذرا .. التقرير المحدد لاينتمي لهذا المعهد   \nينتمي لمعهد : ")
             + institute);
        return;
    }
    const QString folder = ReportFile::folder();
    QDir().mkpath(folder);
    // A report of that name already in the folder stays as it is.
    ReportList::copyIntoFolder(path, folder, fileName);
}

int frmOptions::selectedRow() const
{
    const QModelIndexList rows = m_ui->table1->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    const int row = rows.first().row();
    if (row < 0 || row >= reportPaths.size() || row >= reportRecords.size())
        return -1;
    return row;
}

void frmOptions::on_pushButton_2_clicked()
{
    if (m_requestPending)
        return;
    const int row = selectedRow();
    if (row < 0) {
        tell(QStringLiteral("لم تقم بتحديد التقرير المراد إرساله      "));
        return;
    }
    QPointer<frmOptions> self(this);
    m_requestPending = true;
    sendStoredReport(reportRecords.at(row), false);
    if (!self)
        return;
    m_requestPending = false;
    showReceipts();
}

void frmOptions::on_pushButton_4_clicked()
{
    const QStringList files = Dialogs::getOpenFileNames(
        this, QStringLiteral("الرجاء تحديد الملفات المراد جلبها   "), QDir::homePath(),
        reportFilter());
    for (const QString &file : files)
        importReport(file);
    refreshReports();
}

void frmOptions::on_pushButton_5_clicked()
{
    const int row = selectedRow();
    if (row < 0) {
        tell(QStringLiteral("لم تقم بتحديد التقرير المراد حفظه      "));
        return;
    }
    const QString source = reportPaths.at(row);
    const QString target = Dialogs::getSaveFileName(
        this, QStringLiteral("تحديد مكان حفظ الملف   "),
        QDir::homePath() + QLatin1Char('/') + QFileInfo(source).fileName(), reportFilter());
    if (target.isEmpty())
        return;
    // The save dialog has already asked whether to replace an existing file.
    if (!ReportList::copyReplacing(source, target))
        tell(QStringLiteral("تعذر حفظ التقرير في المكان المحدد   \n") + target);
}

void frmOptions::on_pushButton_6_clicked()
{
    const QString folder = Dialogs::getExistingDirectory(
        this, QStringLiteral("تحديد مكان حفظ الملفات   "), QDir::homePath());
    if (folder.isEmpty())
        return;
    // Files already there are kept; a report that cannot be copied is skipped.
    for (const QString &path : qAsConst(reportPaths))
        ReportList::copyIntoFolder(path, folder, QFileInfo(path).fileName());
}

void frmOptions::on_pushButton_7_clicked()
{
    const int row = selectedRow();
    if (row < 0) {
        tell(QStringLiteral("لم تقم بتحديد التقرير المراد إرساله      "));
        return;
    }
    ClientState &state = clientState();
    if (!state.reportViewerWindow)
        state.reportViewerWindow = new FrmView;
    FrmView *viewer = state.reportViewerWindow;
    viewer->show();
    hide();
    viewer->loadReport(reportRecords.at(row));
}

void frmOptions::on_pushButton_3_clicked()
{
    const int row = selectedRow();
    if (row < 0) {
        tell(QStringLiteral("لم تقم بتحديد التقرير المراد حذفه      "));
        return;
    }
    // The file named in the question is the one deleted, whatever happens to
    // the list while the question is open.
    const QString path = reportPaths.at(row);
    if (path.isEmpty())
        return;
    const bool yes = showMessage(Vorlesk::titleProgram(),
                                 QStringLiteral("سيتم حذف التقرير التالي   \n") + path
                                     + QStringLiteral("\nهل أنت موافق ؟             "),
                                 QMessageBox::Information, QMessageBox::Yes, QMessageBox::No)
                     == QMessageBox::Yes;
    if (!yes)
        return;
    QFile::remove(path);
    refreshReports();
}

void frmOptions::on_pushButton_clicked()
{
    ClientState &state = clientState();
    // One login window at a time: an existing one is brought forward.
    if (!state.supervisorLoginWindow)
        state.supervisorLoginWindow = new FrmPwd;
    state.supervisorLoginWindow->show();
    hide();
}

void frmOptions::keyPressEvent(QKeyEvent *event)
{
    if (isEscape(event))
        return;
    QWidget::keyPressEvent(event);
}

void frmOptions::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientState().reportsWindow, clientState().startWindow.data());
}
