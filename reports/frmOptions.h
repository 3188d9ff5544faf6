#pragma once

#include "common/requestguard.h"
#include "core/receipts.h"
#include "core/reportlist.h"

#include <QScopedPointer>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTableWidgetItem;
class ReportLoader;

namespace Ui {
class frmOptions;
}

// The reports manager: lists the report files of the configured institute and
// sends, imports, saves, shows and deletes them; the way to the supervisor login.
class frmOptions : public QWidget
{
    Q_OBJECT
public:
    explicit frmOptions(QWidget *parent = nullptr);
    ~frmOptions() override;

    // Lists the folder anew. A large folder is listed and read while the
    // window stays usable: its rows arrive newest first, a progress bar
    // shows how far the reading is, and reportsListed() tells the end. A row
    // keeps its report (and its selection) when the end puts the rows in
    // order.
    void refreshReports();
    bool isListing() const;
    // Marks the rows the server received (an icon, and a tooltip on every row).
    void showReceipts();
    static QString receiptText(const QString &reply, bool settled);
    // Brings one report file into the report folder; a file of that name
    // with other bytes there is kept and the copy gets a distinct name.
    ReportList::CopyOutcome importReport(const QString &path);

    // Kept in step with the rows of table1; the records are read from the
    // files when used.
    ReportList::RecordList reportRecords;
    QStringList reportPaths;

signals:
    void reportsListed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_4_clicked();
    void on_pushButton_5_clicked();
    void on_pushButton_6_clicked();
    void on_pushButton_7_clicked();

private:
    // Per row, the fields that order the list and key its receipts.
    struct RowKey
    {
        QString stamp;
        QString memberNumber;
        QString examId;
        // At their field numbers, as the receipts read them.
        QStringList fields() const;
    };

    // The selected row, or -1 when none (or when the lists lag behind the table).
    int selectedRow() const;
    // Whether the row's file still holds the report the row shows; when it
    // does not (replaced or removed since it was listed), the user is told
    // and the list is read again.
    bool stillListed(int row);
    // The record of the row; "" after telling the user, when the file is
    // damaged past the fields the list shows or no longer the row's report.
    QString readableRecord(int row);
    void addRows(const QList<ReportList::Row> &rows, int filesRead);
    void listingDone();
    void filesListed(int count);
    void showProgress(int filesRead);
    // The receipt of a row: a tooltip on each cell, an icon on the first.
    void markReceipt(QTableWidgetItem *const cells[3], const RowKey &key) const;

    QScopedPointer<Ui::frmOptions> m_ui;
    ReportLoader *m_loader = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    QVector<RowKey> m_keys;
    QString m_lastName; // the file name of the last row
    Receipts::Book m_receipts; // read once per listing
    bool m_inOrder = true; // the rows arrived in the order of the list
    PendingRequests m_requests;
};
