/*
 * Lists the received exams in a table and, on a click, rebuilds the chosen one as a graded page in
 * the web view. loadResults() stores the name and e-mail and writes one row per record, with the
 * answers and the grade text in two hidden columns. The click handler works from those cells and
 * the stored name and e-mail, so loadResults() has to come first. Printing takes whatever page the
 * view holds at that moment.
 */
#include "grading/FrmNataij.h"

#include "ui_FrmNataij.h"
#include <QUrl>

#include "common/clientwindows.h"
#include "common/columnfitter.h"
#include "common/dialogs.h"
#include "common/exampagepage.h"
#include "common/pageprint.h"
#include "common/windowbehaviour.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/exampage.h"
#include "core/gradetext.h"
#include "core/lists.h"
#include "grading/gradedview.h"
#include "student/FrmStart.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidgetItem>
#include <QWebView>

FrmNataij::FrmNataij(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::FrmNataij)
{
    m_ui->setupUi(this);
    // Script alerts through the message dialog; mixed Arabic laid out in place.
    ExamPagePage::install(m_ui->web);
    setLayoutDirection(QApplication::layoutDirection());
    setCustomisedTitleBar(this,
                          Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                              | Qt::WindowCloseButtonHint);
    setWindowState(windowState() | Qt::WindowMaximized);
    applyBackground(this, QStringLiteral(":/Resources/bb.png"));

    setInstituteTitle(this, QStringLiteral("عرض النتائج : "));

    // Columns 3 and 4 are storage: they hold the raw answers and the grade text that
    // on_table1_clicked() reads back. They are hidden, not removed, so the data stays reachable by
    // column number.
    QTableWidget *t = m_ui->table1;
    t->setColumnWidth(0, 300);
    t->setColumnWidth(1, 140);
    t->setColumnWidth(2, 40);
    t->setColumnHidden(3, true);
    t->setColumnHidden(4, true);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->horizontalHeader()->setStretchLastSection(true);
    // The title column takes the room the date and number do not need; rows
    // grow to the title and its cohort line.
    ColumnFitter::attach(t, {{0, 300}, {1, 140}, {2, 40}}, 0, 40);
}

FrmNataij::~FrmNataij() = default;

void FrmNataij::keyPressEvent(QKeyEvent *event)
{
    // QDialog answers Escape with reject(), which hides the dialog without a close event, so
    // closeAndReturn() in closeEvent() would be skipped.
    if (isEscape(event))
        return;
    QDialog::keyPressEvent(event);
}

void FrmNataij::resizeEvent(QResizeEvent *event) { QDialog::resizeEvent(event); }

void FrmNataij::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientWindows().resultsWindow, clientWindows().startWindow.data());
}

void FrmNataij::loadResults(const QString &payload)
{
    const GradingLists::ResultList list = GradingLists::parseResultList(payload);
    if (!list.received) {
        // The window is closed before the message appears, and no member is touched after close().
        close();
        showMessage(Vorlesk::titleProgram(),
                    QStringLiteral("عذرا .. لم تستقبل منك الإدارة أي امتحان من قبل   "));
        return;
    }
    m_resultsHeader = QStringList {list.name, list.email};

    QTableWidget *t = m_ui->table1;
    for (const GradingLists::ResultRecord &record : list.records) {
        const int row = t->rowCount();
        t->insertRow(row);
        // The order is the column order: title 0, date 1, number 2, answers 3, grade text 4.
        // on_table1_clicked() uses the same numbers, so change both together.
        const QStringList cells = {record.title(), record.date, record.number, record.answers,
                                   record.gradeText};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            item->setTextAlignment(Qt::AlignCenter);
            t->setItem(row, c, item);
        }
    }
}

void FrmNataij::on_table1_clicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    auto cell = [this, row](int column) {
        const QTableWidgetItem *item = m_ui->table1->item(row, column);
        return item ? item->text() : QString();
    };
    m_gradeText = cell(4);
    const QString answers = cell(3);
    const QString title = cell(0);

    QString page = renderAnsweredExam(answers);
    // The title comes back from the cell as plain text, so it is escaped before it enters the
    // HTML.
    page = fillPageHeader(page,
                          {studentLines(m_resultsHeader.value(0), m_resultsHeader.value(1)),
                           clientState().instituteName, Html::escape(title), std::nullopt});
    // The returned page already contains the grading, so m_pageHtml matches what the view was
    // given; true lets the student be told that the exam is not graded yet.
    m_pageHtml = showGrades(m_ui->web, page, m_gradeText, true);
}

void FrmNataij::on_B_print_clicked()
{
    PagePrint::printWithPreview(this, [this](QPrinter *printer) { printPreview(printer); });
}

void FrmNataij::printPreview(QPrinter *printer) { PagePrint::print(m_ui->web, printer); }

void FrmNataij::on_B_pdf_clicked()
{
    PagePrint::savePdf(this, m_ui->web, QStringLiteral("save file"),
                       PagePrint::proposedPdfName(QStringLiteral("vorlesk_")));
}
