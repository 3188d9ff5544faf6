#include "reports/frmOptions.h"

#include "authoring/FrmPwd.h"
#include "common/clientwindows.h"
#include "common/columnfitter.h"
#include "common/dialogs.h"
#include "common/requestguard.h"
#include "common/windowbehaviour.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/receipts.h"
#include "core/reportfile.h"
#include "core/reportlist.h"
#include "core/reportloader.h"
#include "core/usertype.h"
#include "reports/FrmView.h"
#include "student/FrmStart.h"
#include "taking/submission.h"
#include "ui_frmOptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>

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

void tell(const QString &text) { showMessage(Vorlesk::titleProgram(), text); }

// How a copy of several reports went, one outcome at a time.
struct CopyCounts
{
    int copied = 0;
    int alreadyThere = 0;
    int failed = 0;
    void add(ReportList::CopyOutcome outcome)
    {
        switch (outcome) {
        case ReportList::CopyOutcome::Copied:
            ++copied;
            break;
        case ReportList::CopyOutcome::AlreadyThere:
            ++alreadyThere;
            break;
        case ReportList::CopyOutcome::Failed:
            ++failed;
            break;
        }
    }
};

// "how many were copied, how many were already there" after an import or a save.
QString copySummary(const QString &copiedLabel, const CopyCounts &counts, const QString &failedLabel)
{
    QString text = copiedLabel + QString::number(counts.copied)
        + QStringLiteral("\nعدد التقارير الموجودة من قبل : ") + QString::number(counts.alreadyThere);
    if (counts.failed > 0)
        text += QLatin1Char('\n') + failedLabel + QString::number(counts.failed);
    return text + QStringLiteral("   ");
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
    } else if (UserType::isTeacher(state.userType)) {
        m_ui->pushButton_7->hide();
    }

    m_ui->table1->setColumnWidth(0, 300);
    m_ui->table1->setColumnWidth(1, 80);
    m_ui->table1->setColumnWidth(2, 100);
    // Name and date keep what they need; the titles take the rest.
    ColumnFitter::attach(m_ui->table1, {{1, 80}, {2, 100}}, 0, 50);

    setInstituteTitle(this, QStringLiteral("إعدادات : "));
    placeOverStartWindow(this);

    // A bar without text: the style clips its text at the bar's end, which
    // cuts Arabic with numbers apart; the count is a label above it.
    m_progressText = new QLabel(m_ui->frame);
    m_progressText->setObjectName(QStringLiteral("loadProgressText"));
    m_progressText->setFixedWidth(180);
    m_progressText->setAlignment(Qt::AlignCenter);
    m_ui->verticalLayout->addWidget(m_progressText);
    m_progress = new QProgressBar(m_ui->frame);
    m_progress->setObjectName(QStringLiteral("loadProgress"));
    m_progress->setFixedSize(180, 12);
    m_progress->setTextVisible(false);
    m_ui->verticalLayout->addWidget(m_progress);
    // Their room is kept when they hide: the buttons do not move.
    for (QWidget *w : {static_cast<QWidget *>(m_progressText), static_cast<QWidget *>(m_progress)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
        w->hide();
    }

    m_loader = new ReportLoader(this);
    connect(m_loader, &ReportLoader::batchRead, this, &frmOptions::addRows);
    connect(m_loader, &ReportLoader::finished, this, &frmOptions::listingDone);
    connect(m_loader, &ReportLoader::filesListed, this, &frmOptions::filesListed);
    refreshReports();
}

frmOptions::~frmOptions() = default;

void frmOptions::refreshReports()
{
    m_loader->stop();
    reportRecords.clear();
    reportPaths.clear();
    m_keys.clear();
    m_inOrder = true;
    m_ui->table1->setRowCount(0);
    m_receipts = Receipts::load();
    m_loader->start(ReportFile::folder(), clientState().instituteName);
    if (m_loader->isReading()) {
        // A busy bar until the thread has counted the files.
        if (m_loader->fileCount() < 0) {
            m_progress->setRange(0, 0);
            m_progressText->setText(QStringLiteral("قراءة قائمة التقارير ..."));
        } else {
            filesListed(m_loader->fileCount());
        }
        m_progress->show();
        m_progressText->show();
    }
}

void frmOptions::filesListed(int count)
{
    m_progress->setRange(0, count);
    showProgress(0);
}

QStringList frmOptions::RowKey::fields() const
{
    QStringList out;
    for (int n = 0; n <= ReportFile::ExamId; ++n)
        out << (n == ReportFile::Stamp              ? stamp
                    : n == ReportFile::MemberNumber ? memberNumber
                    : n == ReportFile::ExamId       ? examId
                                                    : QString());
    return out;
}

bool frmOptions::isListing() const { return m_loader->isReading(); }

void frmOptions::showProgress(int filesRead)
{
    if (m_progress->maximum() == 0)
        return;
    m_progress->setValue(filesRead);
    m_progressText->setText(
        QStringLiteral("قراءة التقارير : %1 من %2").arg(filesRead).arg(m_progress->maximum()));
}

void frmOptions::markReceipt(QTableWidgetItem *const cells[3], const RowKey &key) const
{
    static const QIcon taken = receiptIcon(QColor(0, 140, 60));
    static const QIcon superseded = receiptIcon(QColor(140, 140, 140));
    QString reply;
    bool settled = false;
    // Most computers have had nothing taken yet: no key to build per row.
    if (!m_receipts.replies.isEmpty() || !m_receipts.newestTaken.isEmpty()) {
        const QStringList keys = key.fields();
        reply = m_receipts.replyFor(keys);
        settled = m_receipts.settled(keys);
    }
    const QString tip = receiptText(reply, settled);
    for (int column = 0; column < 3; ++column)
        if (cells[column])
            cells[column]->setToolTip(tip);
    // A cell without a receipt keeps no icon at all.
    if (cells[0] && (settled || !cells[0]->icon().isNull()))
        cells[0]->setIcon(!settled ? QIcon() : reply.isEmpty() ? superseded : taken);
}

void frmOptions::addRows(const QList<ReportList::Row> &rows, int filesRead)
{
    if (!m_progress->isHidden())
        showProgress(filesRead);
    if (rows.isEmpty())
        return;
    QTableWidget *table = m_ui->table1;
    const int first = table->rowCount();
    // One row count change per batch. Updates stay on: rows added below the
    // view repaint nothing, and switching updates off and on repaints the
    // whole table at every batch.
    table->setRowCount(first + rows.size());
    // The cells of the new rows are set with the model silent: a change
    // signal per cell costs the view more than the cell itself. The rows'
    // insertion has been told; the view is repainted once when they show.
    QAbstractItemModel *model = table->model();
    const bool wasBlocked = model->blockSignals(true);
    for (int i = 0; i < rows.size(); ++i) {
        const ReportList::Row &r = rows.at(i);
        const RowKey key {r.head.value(ReportFile::Stamp), r.head.value(ReportFile::MemberNumber),
                          r.head.value(ReportFile::ExamId)};
        if (!m_keys.isEmpty() && m_inOrder)
            m_inOrder = !ReportList::comesAfter(m_keys.last().stamp, m_lastName, key.stamp, r.fileName);
        m_lastName = r.fileName;
        reportRecords.append(r.path);
        reportPaths.append(r.path);
        m_keys.append(key);
        // Marked before they join the table, which then signals nothing.
        QTableWidgetItem *const cells[3] = {new QTableWidgetItem(r.examCell),
                                            new QTableWidgetItem(r.nameCell),
                                            new QTableWidgetItem(r.dateCell)};
        markReceipt(cells, key);
        for (int c = 0; c < 3; ++c)
            table->setItem(first + i, c, cells[c]);
    }
    model->blockSignals(wasBlocked);
    const int lastShown = table->rowAt(table->viewport()->height() - 1);
    if (lastShown < 0 || first <= lastShown)
        table->viewport()->update();
}

void frmOptions::listingDone()
{
    m_progress->hide();
    m_progressText->hide();
    // Names that do not carry the stamp of their record (renamed by hand)
    // arrive out of place: the rows are put in order once.
    if (!m_inOrder) {
        QStringList stamps;
        QStringList names;
        for (int row = 0; row < m_keys.size(); ++row) {
            stamps << m_keys.at(row).stamp;
            names << QFileInfo(reportPaths.at(row)).fileName();
        }
        const QVector<int> order = ReportList::newestFirstOrder(stamps, names);
        QTableWidget *table = m_ui->table1;
        // The selection follows its report to its new place: an action
        // taken after the end is on the report the user chose.
        const int selected = selectedRow();
        const QModelIndex current = table->currentIndex();
        QVector<QTableWidgetItem *> items(order.size() * 3);
        for (int row = 0; row < order.size(); ++row)
            for (int c = 0; c < 3; ++c)
                items[row * 3 + c] = table->takeItem(row, c);
        QStringList paths;
        QVector<RowKey> keys;
        keys.reserve(order.size());
        int movedSelection = -1;
        for (int row = 0; row < order.size(); ++row) {
            for (int c = 0; c < 3; ++c)
                table->setItem(row, c, items[order.at(row) * 3 + c]);
            paths << reportPaths.at(order.at(row));
            keys << m_keys.at(order.at(row));
            if (order.at(row) == selected)
                movedSelection = row;
        }
        reportRecords.reorder(order);
        reportPaths = paths;
        m_keys = keys;
        m_inOrder = true;
        if (movedSelection >= 0) {
            const QModelIndex index =
                table->model()->index(movedSelection, current.isValid() ? current.column() : 0);
            table->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    emit reportsListed();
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
    m_receipts = Receipts::load();
    QTableWidget *table = m_ui->table1;
    for (int row = 0; row < table->rowCount() && row < m_keys.size(); ++row) {
        QTableWidgetItem *const cells[3] = {table->item(row, 0), table->item(row, 1), table->item(row, 2)};
        markReceipt(cells, m_keys.at(row));
    }
}

ReportList::CopyOutcome frmOptions::importReport(const QString &path)
{
    if (path.isEmpty())
        return ReportList::CopyOutcome::Failed;
    const QString record = readReport(path);
    const QStringList fields = ReportFile::splitRecord(record);
    const QString fileName = QFileInfo(path).fileName();
    if (!ReportList::isComplete(fields)) {
        tell(QStringLiteral("عذرا .. الملف المحدد ليس تقريرا صالحا   \n") + fileName);
        return ReportList::CopyOutcome::Failed;
    }
    const QString institute = ReportList::recordInstitute(fields);
    if (institute != clientState().instituteName) {
        tell(QStringLiteral("عذرا .. التقرير المحدد لاينتمي لهذا المعهد   \nينتمي لمعهد : ") + institute);
        return ReportList::CopyOutcome::Failed;
    }
    const QString folder = ReportFile::folder();
    QDir().mkpath(folder);
    // Students who handed in within the same second have reports of the
    // same name: a report of that name with other bytes stays, and this one
    // is kept beside it.
    return ReportList::copyKeepingBoth(path, folder, fileName,
                                       [&fields] { return fields.value(ReportFile::MemberNumber); });
}

bool frmOptions::stillListed(int row)
{
    const QFileInfo file(reportPaths.at(row));
    ReportList::Row now;
    const QTableWidget *table = m_ui->table1;
    const RowKey &key = m_keys.at(row);
    const bool same = ReportList::readRow(file.path(), file.fileName(), clientState().instituteName, &now)
        && now.head.value(ReportFile::Stamp) == key.stamp
        && now.head.value(ReportFile::MemberNumber) == key.memberNumber
        && now.head.value(ReportFile::ExamId) == key.examId && table->item(row, 0)
        && now.examCell == table->item(row, 0)->text() && table->item(row, 1)
        && now.nameCell == table->item(row, 1)->text();
    if (same)
        return true;
    tell(QStringLiteral("عذرا .. تغير التقرير المحدد أو حذف بعد عرض القائمة، وستعاد قراءتها   \n")
         + file.fileName());
    refreshReports();
    return false;
}

QString frmOptions::readableRecord(int row)
{
    if (!stillListed(row))
        return QString();
    // The list read only the start of each file.
    const QString record = reportRecords.at(row);
    if (record.isEmpty())
        tell(QStringLiteral("عذرا .. التقرير المحدد معطوب ولا يمكن قراءته   \n")
             + QFileInfo(reportPaths.at(row)).fileName());
    return record;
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
    if (m_requests.any())
        return;
    const int row = selectedRow();
    if (row < 0) {
        tell(QStringLiteral("لم تقم بتحديد التقرير المراد إرساله      "));
        return;
    }
    const QString record = readableRecord(row);
    if (record.isEmpty())
        return;
    RequestGuard guard(this, m_requests);
    sendStoredReport(record, false);
    if (guard.windowAlive())
        showReceipts();
}

void frmOptions::on_pushButton_4_clicked()
{
    const QStringList files = Dialogs::getOpenFileNames(
        this, QStringLiteral("الرجاء تحديد الملفات المراد جلبها   "), QDir::homePath(), reportFilter());
    CopyCounts counts;
    for (const QString &file : files)
        counts.add(importReport(file));
    if (!files.isEmpty())
        tell(copySummary(QStringLiteral("عدد التقارير التي تم جلبها : "), counts,
                         QStringLiteral("عدد الملفات التي لم تجلب : ")));
    refreshReports();
}

void frmOptions::on_pushButton_5_clicked()
{
    const int row = selectedRow();
    if (row < 0) {
        tell(QStringLiteral("لم تقم بتحديد التقرير المراد حفظه      "));
        return;
    }
    if (!stillListed(row))
        return;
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
    if (isListing()) {
        tell(QStringLiteral("لم تكتمل قراءة التقارير بعد، أعد المحاولة بعد اكتمال القائمة   "));
        return;
    }
    const QString folder =
        Dialogs::getExistingDirectory(this, QStringLiteral("تحديد مكان حفظ الملفات   "), QDir::homePath());
    if (folder.isEmpty())
        return;
    // Files already there are kept; a report whose name is taken by another
    // report (handed in within the same second elsewhere) gets a distinct one.
    CopyCounts counts;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (int i = 0; i < reportPaths.size(); ++i) {
        const QString &path = reportPaths.at(i);
        auto member = [this, i] {
            return ReportFile::splitRecord(reportRecords.at(i)).value(ReportFile::MemberNumber);
        };
        counts.add(ReportList::copyKeepingBoth(path, folder, QFileInfo(path).fileName(), member));
    }
    QApplication::restoreOverrideCursor();
    tell(copySummary(QStringLiteral("عدد التقارير التي تم حفظها : "), counts,
                     QStringLiteral("عدد التقارير التي تعذر حفظها : ")));
}

void frmOptions::on_pushButton_7_clicked()
{
    const int row = selectedRow();
    if (row < 0) {
        tell(QStringLiteral("لم تقم بتحديد التقرير المراد إرساله      "));
        return;
    }
    const QString record = readableRecord(row);
    if (record.isEmpty())
        return;
    ClientWindows &windows = clientWindows();
    if (!windows.reportViewerWindow)
        windows.reportViewerWindow = new FrmView;
    FrmView *viewer = windows.reportViewerWindow;
    viewer->show();
    hide();
    viewer->loadReport(record);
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
    ClientWindows &windows = clientWindows();
    // One login window at a time: an existing one is brought forward.
    if (!windows.supervisorLoginWindow)
        windows.supervisorLoginWindow = new FrmPwd;
    windows.supervisorLoginWindow->show();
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
    closeAndReturn(this, clientWindows().reportsWindow, clientWindows().startWindow.data());
}
