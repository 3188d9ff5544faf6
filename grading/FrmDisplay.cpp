/*
 * Runs a window with two tables and a web view: table1 lists exams, table2 the submissions of one
 * exam, and the view shows an answered exam, a grade sheet or a blank exam. Replies are parsed
 * into m_examHeaders and m_submissions, whose indexes match the table rows, and pages built from
 * them are kept in m_pageHtml. m_examId, m_openRow and m_gradeText hold the exam, row and grade
 * text being worked on; m_gradeText is a working copy, stored in m_submissions once the server
 * confirms it. Loading and grading slots do nothing while m_requests is busy, since a request runs
 * a nested event loop. An exam must be loaded and a submission clicked before notes can be
 * entered.
 */
#include "grading/FrmDisplay.h"
#include "ui_FrmDisplay.h"

#include "authoring/FrmEntre.h"
#include "common/clientwindows.h"
#include "common/columnfitter.h"
#include "common/dialogs.h"
#include "common/exampagepage.h"
#include "common/pageprint.h"
#include "common/requestguard.h"
#include "common/windowbehaviour.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/exampage.h"
#include "core/gradesheet.h"
#include "core/gradetext.h"
#include "core/lists.h"
#include "core/numbers.h"
#include "core/preview.h"
#include "core/repair.h"
#include "core/usertype.h"
#include "grading/gradedview.h"
#include "net/command.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTableWidgetItem>
#include <QTimer>
#include <QUrl>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

namespace {
QString waitFetching() { return QStringLiteral("جاري جلب الامتحانات الرجاء الانتظار ..."); }
QString askSaveText() { return QStringLiteral("هل تريد حفظ التنقيط ؟      "); }
QString noAdminListText() { return QStringLiteral("ليس لك صلاحيات للإطلاع على القائمة    "); }
QString pdfCaption() { return QStringLiteral("حفظ تقرير التنقيط"); }

QTableWidgetItem *cellItem(const QString &text, Qt::Alignment alignment = Qt::AlignCenter)
{
    // Created without an owner: setItem() hands it to the table, which deletes it when its row
    // goes.
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(int(alignment));
    return item;
}

// Callers that edit an existing value pass it as text, so the prompt opens with it; the others
// start blank.
Dialogs::InputDialogCall inputCall(const QString &title, const QString &label,
                                   const QString &text = QString())
{
    Dialogs::InputDialogCall call;
    call.windowTitle = title;
    call.label = label;
    call.text = text;
    call.okCaption = QStringLiteral("موافق");
    call.cancelCaption = QStringLiteral("إلغاء الأمر");
    return call;
}
} // namespace

FrmDisplay::FrmDisplay(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::FrmDisplay)
{
    // setupUi() also connects the on_<object>_<signal> slots by name, and nothing below connects
    // them by hand. Renaming a widget in the form or one of these slots breaks the link without a
    // compile error.
    m_ui->setupUi(this);
    // Script alerts through the message dialog; mixed Arabic laid out in place.
    ExamPagePage::install(m_ui->web);
    setLayoutDirection(Qt::RightToLeft);
    removeContextHelpButton(this);
    setWindowState(windowState() | Qt::WindowMaximized);
    show();
    applyBackground(this, QStringLiteral(":/Resources/bb.png"));

    // Buttons of a planned width; a caption that needs more gets more.
    fitButtonWidth(m_ui->B_cherch, 40);
    fitButtonWidth(m_ui->B_edraj, 60);
    fitButtonWidth(m_ui->B_edraj_total, 82);
    // The note bar takes its own height; the page takes the rest.
    m_ui->Lnote->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // Nothing is loaded yet. loadExamList() shows B_display and B_ostad once there are exams,
    // on_table2_clicked() shows B_edit and B_del_note, and on_B_edit_clicked() opens the note bar.
    m_ui->Lnote->hide();
    m_ui->B_display->hide();
    m_ui->B_ostad->hide();
    m_ui->B_edit->hide();
    m_ui->B_del_note->hide();
    m_ui->table1->setRowCount(0);
    m_ui->table2->setRowCount(0);
    m_ui->groupBox_2->setTitle(QString());

    const ClientState &state = clientState();
    if (UserType::isTeacher(state.userType))
        m_ui->groupBox->setTitle(QStringLiteral(" قائمة الامتحانات للأستاذ ") + state.studentName);

    // The actions are children of the window, so they outlive the context menus, which delete
    // themselves on closing, and are added again to the next one.
    auto makeAction = [this](const char *icon, const QString &text, void (FrmDisplay::*slot)()) {
        auto *action = new QAction(QIcon(QString::fromLatin1(icon)), text, this);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    m_copyCell = makeAction(":/Resources/icons/copy.png", QStringLiteral("copy"), &FrmDisplay::menucopy);
    m_copyTable = makeAction(":/Resources/icons/doc.png", QStringLiteral("حفظ جدول النقاط في الذاكرة"),
                             &FrmDisplay::menucopy2);
    m_showTable = makeAction(":/Resources/icons/msg.png", QStringLiteral("عرض جدول النقاط في الشاشة"),
                             &FrmDisplay::menudisplay);
    m_tablePdf = makeAction(":/Resources/icons/pdf.png", QStringLiteral("حفظ جدول النقاط في ملف pdf"),
                            &FrmDisplay::menupdf);
    m_blankSheet = makeAction(":/Resources/icons/msg.png", QStringLiteral("عرض أرشيف الامتحان بدون أجوبة"),
                              &FrmDisplay::menudisplay2);

    setInstituteTitle(this, QStringLiteral("عرض وتصحيح امتحانات : "));

    // The list is fetched once the window is on screen and owned by its opener,
    // so the request's nested loop never runs inside the constructor.
    QTimer::singleShot(0, this, [this] {
        // The window is the timer's context object, so neither call runs if it is destroyed before
        // the event loop gets here.
        fitSubmissionColumns();
        loadExamList();
    });
}

FrmDisplay::~FrmDisplay() = default;

// The planned widths, widened where a date or an address needs more; the name
// and title columns take the rest and elide what still does not fit.
void FrmDisplay::fitSubmissionColumns()
{
    // Created on the first call and kept. Each pair is a column and its planned width, so {3, 40}
    // gives the number column 40; the last argument names the column that takes the rest.
    if (!m_submissionFitter)
        m_submissionFitter = ColumnFitter::attach(m_ui->table2, {{3, 40}, {1, 160}, {2, 110}}, 0);
    m_submissionFitter->fit();
}

void FrmDisplay::fitExamColumns()
{
    // A resize event can arrive while the constructor is still at show(), before its timer has
    // fired, so the fitter is made here on demand.
    if (!m_examFitter)
        m_examFitter = ColumnFitter::attach(m_ui->table1, {{2, 40}, {1, 110}}, 0);
    m_examFitter->fit();
}

void FrmDisplay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitExamColumns();
}

void FrmDisplay::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientWindows().submissionsWindow, clientWindows().composerWindow.data());
}

CommandReply FrmDisplay::request(const QString &command, const CommandFields &fields, const QString &waitText)
{
    // The guard is local and so covers just this call. Clicks delivered by the nested loop
    // meanwhile are turned away by the callers' m_requests.any() test.
    RequestGuard guard(this, m_requests);
    CommandOptions options;
    options.waitText = waitText;
    // The caller's message about the reply comes before the dialog closes.
    options.closeWaitDialog = false;
    // The wait dialog is still open on return; each caller gives the reply to a WaitDialogCloser,
    // so that its early returns are covered too.
    return runCommand(command, fields, options);
}

QStringList FrmDisplay::submissionTexts() const
{
    // Entry i belongs to table row i; empty answers are kept as empty strings so that the
    // positions hold.
    QStringList texts;
    for (const GradingLists::SubmissionRecord &s : m_submissions)
        texts << s.answers;
    return texts;
}

QStringList FrmDisplay::gradeTexts() const
{
    // Same order as submissionTexts(). These are the grades as listed or last confirmed by the
    // server, not the m_gradeText being edited.
    QStringList texts;
    for (const GradingLists::SubmissionRecord &s : m_submissions)
        texts << s.gradeText;
    return texts;
}

// ---------------------------------------------------------------- lists

void FrmDisplay::loadExamList()
{
    if (m_requests.any())
        return;
    m_ui->table1->setRowCount(0);
    // Cleared together with the rows: a header is looked up by its row number, so the two must
    // never differ in length or order.
    m_examHeaders.clear();
    m_ui->B_display->hide();
    m_ui->B_ostad->hide();
    m_ui->B_edit->hide();
    m_ui->B_del_note->hide();

    const CommandReply reply = request(QStringLiteral("listvorlesk"), {}, waitFetching());
    WaitDialogCloser wait(reply);
    if (!reply.usable)
        return;
    // A refusal arrives as this plain text in a usable reply, so it has to be caught before the
    // payload is parsed as a list.
    if (reply.payload == QLatin1String("no admin")) {
        showMessage(Vorlesk::titleMessage(), noAdminListText());
        return;
    }
    // Closed by hand here, because the wait is over and the message about an empty list below
    // should stand alone.
    wait.close();

    const GradingLists::ExamList list = GradingLists::parseExamList(reply.payload);
    const ClientState &state = clientState();
    if (UserType::isTeacher(state.userType))
        m_ui->groupBox->setTitle(QStringLiteral(" قائمة الامتحانات للأستاذ ") + state.studentName
                                 + QStringLiteral("  عددها: ") + list.count + QStringLiteral(" "));
    else
        m_ui->groupBox->setTitle(QStringLiteral(" قائمة الامتحانات عددها: ") + list.count
                                 + QStringLiteral(" "));

    // The count sent by the server decides here, not the number of entries parsed.
    if (Numbers::readInt(list.count) == 0) {
        showMessage(Vorlesk::titleMessage(), QStringLiteral("لا يوجد أي إمتحان يخصك    "));
        return;
    }

    QTableWidget *t = m_ui->table1;
    for (const GradingLists::ExamListEntry &entry : list.entries) {
        // Appended in the same pass as the row is inserted, which keeps m_examHeaders.at(row) the
        // header of that row.
        m_examHeaders << entry.header;
        const int row = t->rowCount();
        t->insertRow(row);
        t->setItem(row, 0,
                   cellItem(GradingLists::ExamHeader::parse(entry.header).listTitle(),
                            Qt::AlignLeading | Qt::AlignVCenter));
        t->setItem(row, 1, cellItem(entry.date));
        t->setItem(row, 2, cellItem(entry.number));
    }
    m_ui->B_display->show();
    m_ui->B_ostad->show();
}

void FrmDisplay::loadSubmissions()
{
    if (m_requests.any())
        return;
    const int examRow = m_ui->table1->currentRow();
    if (examRow < 0) {
        showMessage(Vorlesk::titleProgram(), QStringLiteral("لم تقم بتحديد الاختبار المراد جلبه      "));
        return;
    }
    const QTableWidgetItem *numberItem = m_ui->table1->item(examRow, 2);
    // Column 2 holds the number that the server takes as the exam's id. It and examRow are read
    // before the request, because the current row may change while the nested loop runs.
    const QString id = numberItem ? numberItem->text() : QString();

    const CommandReply reply =
        request(QStringLiteral("vorleskuser"), {{QStringLiteral("id"), id}}, waitFetching());
    WaitDialogCloser wait(reply);
    if (!reply.usable)
        return;
    if (reply.payload == QLatin1String("no admin")) {
        showMessage(Vorlesk::titleMessage(), noAdminListText());
        return;
    }
    wait.close();

    // Only a usable reply replaces the listed exam and its submissions.
    const GradingLists::SubmissionList list = GradingLists::parseSubmissionList(reply.payload);
    // From here on the previous exam is dropped as a whole. Later commands use m_examId, and
    // m_openRow = -1 keeps the grading slots from writing to a row of the old list.
    m_examId = id;
    m_ui->table2->setRowCount(0);
    m_submissions.clear();
    m_pageHtml.clear();
    m_ui->web->setHtml(QString());
    m_openRow = -1;
    m_ui->Lnote->hide();
    m_ui->B_edit->hide();
    m_ui->B_del_note->hide();

    m_examTitle = GradingLists::ExamHeader::parse(m_examHeaders.value(examRow)).title();
    // Kept in a member because gradeSheet() uses the same title for the screen, the PDF and the
    // clipboard.
    m_sheetTitle = gradeSheetTitle(m_examTitle, list.count);
    m_ui->groupBox_2->setTitle(m_sheetTitle);

    if (Numbers::readInt(list.count) <= 0) {
        showMessage(Vorlesk::titleProgram(),
                    QStringLiteral("لم يتم إرسال أي اختبار  من طرف الطلبة بعد      "));
        return;
    }

    // Filled before the rows are added; searching, opening and saving all use a table row as an
    // index into this list, so table2 must keep its order.
    m_submissions = list.records;
    QTableWidget *t = m_ui->table2;
    for (const GradingLists::SubmissionRecord &record : m_submissions) {
        const int row = t->rowCount();
        t->insertRow(row);
        t->setItem(row, 0, cellItem(record.name));
        t->setItem(row, 1, cellItem(record.email));
        t->setItem(row, 2, cellItem(record.sentAt));
        t->setItem(row, 3, cellItem(record.number));
    }
    m_ui->B_display->show();
    m_ui->B_ostad->show();
    // The grade sheet fills the view until a submission is clicked. It reads m_submissions and
    // m_sheetTitle, so it comes last.
    menudisplay();
}

void FrmDisplay::on_B_display_clicked() { loadSubmissions(); }

void FrmDisplay::on_table1_doubleClicked(const QModelIndex &) { loadSubmissions(); }

void FrmDisplay::on_B_cherch_clicked()
{
    // The lists arrive lower-cased.
    const QString needle = m_ui->T_chrch->text().trimmed().toLower();
    QTableWidget *t = m_ui->table2;
    const int rows = t->rowCount();
    if (needle.isEmpty() || rows == 0)
        return;
    const int current = t->currentRow();
    // The search begins after the current row and wraps round. With 5 rows and row 2 current,
    // start is 3: rows 3 and 4 are tried first, then 0, 1 and 2. With no current row, or on the
    // last one, start is 0 and the second loop has nothing to do.
    const int start = (current < 0 || current == rows - 1 || rows < 2) ? 0 : current + 1;

    // Looks at the four values shown in the row, not at the answers or grades. contains() is
    // case-sensitive here, which is why the needle was lower-cased.
    auto matches = [&](int row) {
        const GradingLists::SubmissionRecord s = m_submissions.value(row);
        for (const QString *cell : {&s.name, &s.email, &s.sentAt, &s.number})
            if (cell->contains(needle))
                return true;
        return false;
    };
    // Whole rows are selected; selectRow() is avoided, since in a right-to-left
    // view it may pick a column outside the header and clear the current row.
    auto select = [&](int row) { t->setCurrentCell(row, qMax(0, t->currentColumn())); };
    for (int r = start; r < rows; ++r)
        if (matches(r)) {
            select(r);
            return;
        }
    for (int r = 0; r < start; ++r)
        if (matches(r)) {
            select(r);
            return;
        }
}

void FrmDisplay::on_table1_customContextMenuRequested(const QPoint &pos)
{
    // menudisplay2() works on the current row, so without one there is nothing to offer.
    if (m_ui->table1->rowCount() == 0 || m_ui->table1->currentRow() < 0)
        return;
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu cannot live on the stack and must delete itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setLayoutDirection(Qt::RightToLeft);
    menu->addAction(m_blankSheet);
    menu->popup(m_ui->table1->viewport()->mapToGlobal(pos));
}

QMenu *FrmDisplay::buildSubmissionMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setLayoutDirection(Qt::RightToLeft);
    QTableWidget *t = m_ui->table2;
    // Copying a cell needs a current one; the whole-table actions below need just the rows.
    if (t->currentRow() >= 0) {
        static const QStringList texts = {QStringLiteral("نسخ الإسم"), QStringLiteral("نسخ البريد"),
                                          QStringLiteral("نسخ التوقيت"), QStringLiteral("نسخ الرقم")};
        // The captions stand in column order: name, e-mail, time, number. The action is shared by
        // all popups, so its text is set anew each time; a column outside 0 to 3 gets the first
        // caption.
        m_copyCell->setText(texts.value(t->currentColumn(), texts.first()));
        menu->addAction(m_copyCell);
        menu->addSeparator();
    }
    menu->addAction(m_showTable);
    menu->addAction(m_tablePdf);
    menu->addAction(m_copyTable);
    return menu;
}

void FrmDisplay::on_table2_customContextMenuRequested(const QPoint &pos)
{
    if (m_ui->table2->rowCount() == 0)
        return;
    buildSubmissionMenu()->popup(m_ui->table2->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------- grading

void FrmDisplay::on_table2_clicked(const QModelIndex &index)
{
    if (m_requests.any())
        return;
    // The note bar's question counter belongs to the submission open until now, so the bar closes
    // and has to be opened again with B_edit.
    m_ui->Lnote->hide();
    m_ui->B_del_note->show();
    m_ui->B_edit->show();
    if (!index.isValid() || index.row() >= m_submissions.size())
        return;
    m_openRow = index.row();
    // Grading works on this copy. Changes to the previous submission's grades that were not saved
    // are dropped here.
    m_gradeText = m_submissions.at(m_openRow).gradeText;
    openSubmission();
}

// Rebuilds the page of row m_openRow from its answers and m_gradeText. It runs after each change
// of the grades and loads the page afresh, so callers that want a certain note in sight must
// scroll after it, not before.
void FrmDisplay::openSubmission()
{
    m_pageHtml.clear();
    m_ui->web->setHtml(QString());
    const int row = m_openRow;
    if (row < 0 || row >= m_submissions.size())
        return;

    // Copied, not referenced: repairAnswers() below sends a request, and m_submissions may change
    // while its nested loop runs. The row is checked again afterwards for the same reason.
    const QString answers = m_submissions.at(row).answers;
    m_submitterName = m_submissions.at(row).name;
    m_submitterEmail = m_submissions.at(row).email;

    QString page = renderAnsweredExam(answers);
    // An empty page counts as damage only when there were answers to render; an empty submission
    // is simply shown empty.
    if (page.isEmpty() && !answers.isEmpty()) {
        showMessage(Vorlesk::titleMessage(), QStringLiteral("الامتحان معطوب    "));
        const QString repaired = repairAnswers(answers);
        page = renderAnsweredExam(repaired);
        // Keep the repair for this row: its question count and page come from
        // it, and the repair is not asked for again at every note.
        if (!page.isEmpty() && row < m_submissions.size())
            m_submissions[row].answers = repaired;
    }

    page = fillPageHeader(page,
                          {studentLines(m_submitterName, m_submitterEmail), clientState().instituteName,
                           Html::escape(m_examTitle), std::nullopt});
    // Must be set before showGrades(), which reads m_pageHtml and replaces it with the page
    // including the grades.
    m_pageHtml = page;
    showGrades();
}

// The leading "::" picks the free function; without it the name would find this member, which
// takes no arguments.
void FrmDisplay::showGrades() { m_pageHtml = ::showGrades(m_ui->web, m_pageHtml, m_gradeText, false); }

// Fetches the text of exam m_examId and lets the free function of the same name mend the damaged
// answers with it. An unusable reply gives an empty string.
QString FrmDisplay::repairAnswers(const QString &damaged)
{
    const CommandReply reply =
        request(QStringLiteral("getvor"), {{QStringLiteral("id"), m_examId}}, waitFetching());
    WaitDialogCloser wait(reply);
    if (!reply.usable)
        return QString();
    wait.close();
    return ::repairAnswers(damaged, reply.payload);
}

void FrmDisplay::scrollToNote(int index, int offset)
{
    QWebFrame *frame = m_ui->web->page()->mainFrame();
    // The page repeats the id "note2", so all elements are collected and picked by position; a
    // lookup of the first match would stop at the first note.
    const QWebElementCollection notes = frame->findAllElements(QStringLiteral("#note2"));
    if (index < 0 || index >= notes.count())
        return;
    // getPosition() has to be defined by the loaded page. If the script gives no number, toInt()
    // yields 0 and the page scrolls to the offset alone.
    const QVariant y = notes.at(index).evaluateJavaScript(QStringLiteral("getPosition(this).y"));
    frame->setScrollBarValue(Qt::Vertical, y.toInt() + offset);
}

void FrmDisplay::askToSave()
{
    // On a "no" the changed m_gradeText stays on screen, while the record in m_submissions keeps
    // the grades it had.
    if (askYesNo(Vorlesk::titleProgram(), askSaveText()))
        saveGrades();
}

void FrmDisplay::on_B_edit_clicked()
{
    if (m_requests.any())
        return;
    if (m_openRow < 0) {
        showMessage(Vorlesk::titleProgram(), QStringLiteral("لم تقم بتحديد الاختبار المراد تصحيحه      "));
        return;
    }
    // A grade text whose total part is an integer zero leads to changing one chosen note. An empty
    // text, or one with another total, opens the note bar at question 1.
    if (!m_gradeText.isEmpty() && GradeText::totalPartIsIntegerZero(m_gradeText)) {
        editQuestionNote();
        return;
    }
    m_ui->Lnote->show();
    m_ui->Nsoal->setText(QStringLiteral("1"));
    m_ui->T_note_soal->clear();
    m_ui->T_note_soal->setFocus();
}

void FrmDisplay::on_B_edraj_clicked() { insertNote(); }

void FrmDisplay::on_T_note_soal_returnPressed() { insertNote(); }

void FrmDisplay::insertNote()
{
    // The return key and the button both end up here; a note is taken only while a submission is
    // open and the bar is visible.
    if (m_requests.any() || m_openRow < 0 || m_ui->Lnote->isHidden())
        return;
    const QString typed = m_ui->T_note_soal->text();
    // A note that is not a number, or holds ":" or "|", would shift every
    // later note or break the results record.
    if (!GradeText::isAcceptableNote(typed)) {
        showMessage(Vorlesk::titleProgram(), GradeMessages::noteRefused());
        // The refused text stays, selected, so that typing replaces it.
        m_ui->T_note_soal->selectAll();
        m_ui->T_note_soal->setFocus();
        return;
    }
    // The question count is the part of the answers before the first "<:>": "12<:>..." gives 12.
    // It is read afresh at each use, because openSubmission() may put repaired answers into the
    // record in between.
    auto questionCount = [this] {
        return Numbers::readInt(
            m_submissions.value(m_openRow).answers.section(QStringLiteral("<:>"), 0, 0).trimmed());
    };
    // Every question has its note: only the save is left.
    if (GradeText::isPerQuestion(m_gradeText) && GradeText::notes(m_gradeText).size() >= questionCount()) {
        // The typed note is not added in this case; the save is offered with the notes already
        // there.
        askToSave();
        return;
    }

    m_gradeText = GradeText::appendNote(m_gradeText, GradeText::storedNote(typed));
    openSubmission();
    // The new note is the last on the page, hence count - 1. The elements exist only after
    // openSubmission() has loaded the page.
    scrollToNote(m_ui->web->page()->mainFrame()->findAllElements(QStringLiteral("#note2")).count() - 1, 0);

    // With 3 questions, a counter at 2 moves on to 3 and waits for the next note; at 3, next is 4,
    // which exceeds the count, and the save is offered.
    const int next = Numbers::readInt(m_ui->Nsoal->text()) + 1;
    if (questionCount() < next) {
        askToSave();
        return;
    }
    m_ui->Nsoal->setText(QString::number(next));
    m_ui->T_note_soal->clear();
    m_ui->T_note_soal->setFocus();
}

void FrmDisplay::on_B_edraj_total_clicked()
{
    if (m_requests.any())
        return;
    const Dialogs::InputResult answer =
        Dialogs::getText(inputCall(QStringLiteral("إدخال المجموع"), QStringLiteral("أدخل الإجمالي :")));
    if (!answer.accepted)
        return;
    // An empty result stands for a refused entry, so a total can never be used to clear the
    // grades; that is what B_del_note is for.
    const QString total = GradeText::totalText(answer.text);
    if (total.isEmpty()) {
        showMessage(Vorlesk::titleProgram(), GradeMessages::totalRefused());
        return;
    }
    // The total takes the place of the whole grade text, any notes per question included.
    m_gradeText = total;
    if (m_openRow < 0)
        return;
    openSubmission();
    askToSave();
}

void FrmDisplay::on_B_del_note_clicked()
{
    if (m_requests.any() || m_openRow < 0)
        return;
    if (askYesNo(Vorlesk::titleProgram(), QStringLiteral("هل تريد حذف التنقيط ؟      "))) {
        // Deleting is a save of an empty text. saveGrades() sends m_gradeText, so it has to be
        // emptied first.
        m_gradeText.clear();
        saveGrades();
    }
    openSubmission();
}

void FrmDisplay::editQuestionNote()
{
    const QString title = QStringLiteral("إدخال ");
    const Dialogs::InputResult which =
        Dialogs::getText(inputCall(title, QStringLiteral("أدخل رقم السؤال المراد تعديله :")));
    if (!which.accepted)
        return;
    // Questions count from 1 and the list from 0. Checking k against 1 and notes.size() keeps
    // notes.at(k - 1) in range; a number outside ends the edit without a message.
    const int k = Numbers::readInt(which.text.trimmed());
    const QStringList notes = GradeText::notes(m_gradeText);
    if (k < 1 || k > notes.size())
        return;

    const Dialogs::InputResult note = Dialogs::getText(
        inputCall(title, QStringLiteral("عدل نقظة السؤال رقم : ") + QString::number(k), notes.at(k - 1)));
    if (!note.accepted)
        return;
    if (!GradeText::isAcceptableNote(note.text)) {
        showMessage(Vorlesk::titleProgram(), GradeMessages::noteRefused());
        return;
    }
    m_gradeText = GradeText::replaceNote(m_gradeText, k, GradeText::storedNote(note.text));
    openSubmission();

    // Scrolls to just below the note before the changed one: k = 3 goes to the note at index 1,
    // plus 28. Question 1 has no earlier note, so a fixed position is used.
    if (k < 2)
        m_ui->web->page()->mainFrame()->setScrollBarValue(Qt::Vertical, 200);
    else
        scrollToNote(k - 2, 28);
    askToSave();
}

// Sends m_gradeText for the open row and returns true only when the server answers "edit". The
// note bar is closed and its counter reset whatever the outcome.
bool FrmDisplay::saveGrades()
{
    m_ui->Nsoal->setText(QStringLiteral("1"));
    m_ui->Lnote->hide();

    // The reply belongs to this row and this text, whatever happens meanwhile.
    const int row = m_openRow;
    const QString sent = m_gradeText;
    const CommandReply reply =
        request(QStringLiteral("tankit"),
                {{QStringLiteral("id"), m_submissions.value(row).number}, {QStringLiteral("txt"), sent}},
                QStringLiteral("جاري حفظ التنقيط الرجاء الانتظار ..."));
    WaitDialogCloser wait(reply);
    if (!reply.usable)
        return false;
    if (reply.payload != QLatin1String("edit")) {
        showMessage(Vorlesk::titleMessage(), SharedMessages::genericFailure());
        return false;
    }
    // Stored only after the confirmation, so that the grade sheets and a later click on the row
    // show what the server holds. The range check covers a list that changed during the request.
    if (row >= 0 && row < m_submissions.size())
        m_submissions[row].gradeText = sent;
    return true;
}

void FrmDisplay::on_B_ostad_clicked()
{
    if (m_requests.any())
        return;
    const int row = m_ui->table1->currentRow();
    if (row < 0) {
        showMessage(Vorlesk::titleProgram(),
                    QStringLiteral("لم تحدد الإمتحان المراد تغيير الأستاذ له      "));
        return;
    }
    const GradingLists::ExamHeader header = GradingLists::ExamHeader::parse(m_examHeaders.value(row));
    Dialogs::InputDialogCall call =
        inputCall(QStringLiteral("تغيير الأستاذ"), QStringLiteral("أدخل إسم الأستاذ :"), header.teacher);
    call.rightToLeft = true;
    const Dialogs::InputResult answer = Dialogs::getText(call);
    if (!answer.accepted)
        return;
    // "<", ">" and "|" separate the header's fields: the composer keeps them
    // out of teacher names, and so does this entry.
    QString teacher = answer.text;
    // An entry such as "<A|B>" becomes "AB"; one with nothing but separators or spaces left ends
    // without a request.
    teacher.remove(QLatin1Char('<')).remove(QLatin1Char('>')).remove(QLatin1Char('|'));
    if (teacher.trimmed().isEmpty())
        return;
    if (showMessage(Vorlesk::titleProgram(),
                    QStringLiteral("هل تريد تغيير الأستاذ للمادة ؟      \n") + header.subject,
                    QMessageBox::Information, QMessageBox::Yes, QMessageBox::No)
        != QMessageBox::No)
        changeTeacher(teacher);
}

void FrmDisplay::changeTeacher(const QString &teacher)
{
    if (m_requests.any())
        return;
    // Read again here, after the dialogs, and then held in row so that the reply is applied to the
    // exam it was sent for.
    const int row = m_ui->table1->currentRow();
    if (row < 0)
        return;
    const QTableWidgetItem *numberItem = m_ui->table1->item(row, 2);
    const CommandReply reply = request(QStringLiteral("changeostad"),
                                       {{QStringLiteral("id"), numberItem ? numberItem->text() : QString()},
                                        {QStringLiteral("ostad"), teacher}},
                                       QStringLiteral("جاري حفظ المعلومات الرجاء الانتظار ..."));
    WaitDialogCloser wait(reply);
    if (!reply.usable)
        return;
    if (reply.payload == QLatin1String("edit")) {
        if (row < m_examHeaders.size()) {
            // Header and visible title change together, so the list need not be fetched again, and
            // the next prompt starts from the new teacher.
            m_examHeaders[row] = GradingLists::replaceHeaderTeacher(m_examHeaders.at(row), teacher);
            if (QTableWidgetItem *title = m_ui->table1->item(row, 0))
                title->setText(GradingLists::ExamHeader::parse(m_examHeaders.at(row)).listTitle());
        }
    } else if (reply.payload == QLatin1String("no ostad")) {
        showMessage(Vorlesk::titleMessage(), QStringLiteral("أخطأت في كتابة اسم الأستاذ    "));
    } else if (reply.payload == QLatin1String("no admin")) {
        showMessage(Vorlesk::titleMessage(), QStringLiteral("ليس لك الصلاحيات للقيام بهذا الأمر    "));
    } else {
        showMessage(Vorlesk::titleMessage(), SharedMessages::genericFailure());
    }
}

// ---------------------------------------------------------------- grade sheets

QString FrmDisplay::gradeSheet(bool withoutStyleLink) const
{
    // Built from m_submissions on each call, so notes that are not yet saved do not appear in the
    // sheet.
    return gradeSheetPage(m_sheetTitle, gradeTableRows(m_submissions), withoutStyleLink);
}

void FrmDisplay::menudisplay()
{
    // Overwriting the page of an open submission loses nothing: openSubmission() builds it again
    // from the answers and m_gradeText.
    m_pageHtml = gradeSheet(false);
    PagePrint::loadPage(m_ui->web, m_pageHtml);
    ExamPagePage::layOutAfresh(m_ui->web);
}

void FrmDisplay::menupdf()
{
    // A separate view that is never shown, so the page on screen stays as it is. It needs the same
    // page installed to lay out the text alike.
    QWebView hidden;
    ExamPagePage::install(&hidden);
    PagePrint::loadPage(&hidden, gradeSheet(true));
    // As on screen: Arabic runs measured before the page split them would be
    // drawn over each other.
    ExamPagePage::layOutAfresh(&hidden);
    PagePrint::savePdf(this, &hidden, pdfCaption(), PagePrint::proposedPdfName(QStringLiteral("التنقيط_")));
}

void FrmDisplay::menucopy2()
{
    auto *data = new QMimeData;
    // Both forms go to the clipboard: the program pasted into can take the formatted table or the
    // plain text.
    data->setHtml(gradeSheet(true));
    data->setText(gradeSheetText(gradeTableRows(m_submissions)));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The clipboard takes ownership of data, so it must not be deleted here.
    clipboard->setMimeData(data);
}

void FrmDisplay::menucopy()
{
    const QTableWidgetItem *item = m_ui->table2->currentItem();
    if (!item)
        return;
    QGuiApplication::clipboard()->setText(item->text());
}

void FrmDisplay::menudisplay2()
{
    const int row = m_ui->table1->currentRow();
    if (m_ui->table1->rowCount() == 0 || row < 0)
        return;
    const GradingLists::ExamHeader header = GradingLists::ExamHeader::parse(m_examHeaders.value(row));
    // The blank exam comes from the document inside the list header, so no submissions need to be
    // loaded. Subject, cohort and class are escaped because they go into the page as text.
    const QString page = Preview::buildPage(header.document, Preview::fetchCohortLabel(),
                                            {Html::escape(header.subject), Html::escape(header.cohort),
                                             Html::escape(header.klass), clientState().instituteName});
    m_pageHtml = page;
    PagePrint::loadPage(m_ui->web, page);
    m_ui->web->page()->mainFrame()->setScrollBarValue(Qt::Vertical, 0);
}

void FrmDisplay::on_B_PDF_clicked()
{
    // Saves whatever the view shows at the moment, unlike menupdf(), which builds the grade sheet
    // anew.
    PagePrint::savePdf(this, m_ui->web, pdfCaption(),
                       PagePrint::proposedPdfName(QStringLiteral("تقرير_الامتحان_")));
}

void FrmDisplay::on_B_praint_clicked()
{
    // The page is drawn through a callback, onto the printer object that is passed in and not one
    // chosen here.
    PagePrint::printWithPreview(this, [this](QPrinter *printer) { printPreview(printer); });
}

void FrmDisplay::printPreview(QPrinter *printer) { PagePrint::print(m_ui->web, printer); }
