#pragma once

#include "common/requestguard.h"
#include "core/commands.h"
#include "core/lists.h"

#include <QModelIndex>
#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <memory>

class QAction;
class QMenu;
class QPrinter;
struct CommandReply;

class ColumnFitter;
namespace Ui {
class FrmDisplay;
}

// The supervisor's submissions browser: the exams he may see, the submissions
// of one exam, grading of the open submission, grade sheets.
class FrmDisplay : public QWidget
{
    Q_OBJECT
public:
    explicit FrmDisplay(QWidget *parent = nullptr);
    ~FrmDisplay() override;

    // "listvorlesk" into table1; run once the window is shown.
    void loadExamList();
    // "vorleskuser" for the current row of table1.
    void loadSubmissions();

    // Grading of the open submission.
    void openSubmission();
    void showGrades();
    // "getvor" and the rebuilding; "" on failure.
    QString repairAnswers(const QString &damaged);
    void editQuestionNote();
    bool saveGrades();
    void changeTeacher(const QString &teacher);

    // The submission-list menu as it would pop up (tests look at its actions).
    QMenu *buildSubmissionMenu();

    // State, read by tests and the grade sheet.
    QStringList examHeaders() const { return m_examHeaders; }
    QString examId() const { return m_examId; }
    QString examTitle() const { return m_examTitle; }
    // The listed submissions, one per row of table2, in row order.
    QList<GradingLists::SubmissionRecord> submissions() const { return m_submissions; }
    QStringList submissionTexts() const;
    QStringList gradeTexts() const;
    int openRow() const { return m_openRow; }
    QString gradeText() const { return m_gradeText; }
    QString pageHtml() const { return m_pageHtml; }
    bool requestPending() const { return m_requests.any(); }

public slots:
    void menucopy();
    void menucopy2();
    void menudisplay();
    void menudisplay2();
    void menupdf();
    void printPreview(QPrinter *printer);

private slots:
    void on_B_display_clicked();
    void on_table1_doubleClicked(const QModelIndex &index);
    void on_table2_clicked(const QModelIndex &index);
    void on_B_cherch_clicked();
    void on_table1_customContextMenuRequested(const QPoint &pos);
    void on_table2_customContextMenuRequested(const QPoint &pos);
    void on_B_PDF_clicked();
    void on_B_praint_clicked();
    void on_B_edit_clicked();
    void on_B_edraj_clicked();
    void on_T_note_soal_returnPressed();
    void on_B_edraj_total_clicked();
    void on_B_del_note_clicked();
    void on_B_ostad_clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // One request of this window; row clicks and request buttons wait for it.
    CommandReply request(const QString &command, const CommandFields &fields, const QString &waitText);
    void insertNote();
    void askToSave();
    void scrollToNote(int index, int offset);
    void fitSubmissionColumns();
    void fitExamColumns();
    // The grade sheet of the listed submissions, with or without the style-sheet link.
    QString gradeSheet(bool withoutStyleLink) const;

    std::unique_ptr<Ui::FrmDisplay> m_ui;
    QAction *m_copyCell = nullptr;
    QAction *m_copyTable = nullptr;
    QAction *m_showTable = nullptr;
    QAction *m_tablePdf = nullptr;
    QAction *m_blankSheet = nullptr;
    ColumnFitter *m_examFitter = nullptr;
    ColumnFitter *m_submissionFitter = nullptr;

    QStringList m_examHeaders;
    QString m_examId;
    QString m_examTitle;
    // The submissions drawn in table2; their answers and grades are kept here.
    QList<GradingLists::SubmissionRecord> m_submissions;
    // The title of groupBox_2 and of the grade sheet: exam and count.
    QString m_sheetTitle;
    int m_openRow = -1;
    QString m_submitterName;
    QString m_submitterEmail;
    QString m_gradeText;
    QString m_pageHtml;
    PendingRequests m_requests;
};
