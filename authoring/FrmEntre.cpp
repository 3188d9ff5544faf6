/*
 * Drives the window in which an exam is composed, previewed and sent to the server. The Enter
 * handlers form a chain in which a handler shows the next field and gives it the focus; the class
 * number, last of the header, creates the list of question records. From there a question is
 * stored in m_questions as one text record, and a choice question then grows by one choice at a
 * time. That list is the source of both the text shown and the text sent. Conversations with the
 * server run under a RequestGuard on m_requests, which holds back a second request and the
 * disposal of the window.
 */
#include "authoring/FrmEntre.h"

#include "authoring/FrmPwd.h"
#include "authoring/publishing.h"
#include "common/clientwindows.h"
#include "common/dialogs.h"
#include "common/exampagepage.h"
#include "common/pageprint.h"
#include "common/requestguard.h"
#include "common/windowbehaviour.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/examtext.h"
#include "core/numbers.h"
#include "core/preview.h"
#include "core/usertype.h"
#include "grading/FrmDisplay.h"
#include "net/command.h"
#include "ui_FrmEntre.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QKeyEvent>
#include <QLocale>
#include <QStandardItemModel>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

FrmEntre::FrmEntre(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::FrmEntre)
{
    const ClientState &state = clientState();

    m_ui->setupUi(this);
    m_ui->txt1->setStyleSheet(yellowPanelStyle(YellowSelector::QFrame));
    m_ui->frame->setStyleSheet(yellowPanelStyle(YellowSelector::QFrame));
    m_ui->frame_2->setStyleSheet(yellowPanelStyle(YellowSelector::QFrame));

    setCustomisedTitleBar(this,
                          Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                              | Qt::WindowCloseButtonHint);
    setWindowState(windowState() | Qt::WindowMaximized);
    applyBackground(this, QStringLiteral(":/Resources/bb.png"));
    setLayoutDirection(QApplication::layoutDirection());
    // Numbers and the date read left to right: a limit of -1 shows as -1.
    for (QWidget *number : {static_cast<QWidget *>(m_ui->Tdate), static_cast<QWidget *>(m_ui->Tmoda),
                            static_cast<QWidget *>(m_ui->Tcount), static_cast<QWidget *>(m_ui->Tfawj),
                            static_cast<QWidget *>(m_ui->Tfasl), static_cast<QWidget *>(m_ui->Tcountchoix)})
        keepDigitsReadable(number);

    // Alerts of the page's scripts go through the message dialog.
    ExamPagePage::install(m_ui->web);
    // A page replaced before it finished reports a failed load; only the
    // page that is shown counts.
    connect(m_ui->web, &QWebView::loadFinished, this, [this](bool ok) {
        // A failed load leaves the flag set, so the page that replaced it still gets its scroll.
        // The start page and the blank page load with the flag down and stay at the top.
        if (ok && m_scrollToEndPending) {
            m_scrollToEndPending = false;
            scrollPreviewToEnd();
        }
    });
    // Comes before the load below, because it blanks the web view and would wipe the start page.
    resetComposer();
    m_ui->web->load(QUrl(QStringLiteral("qrc:///Resources/html/index2.html")));

    applyExamDisplayButton();
    // Supervisors (negative types) other than a teacher.
    const bool teacherList = state.userType < 0 && !UserType::isTeacher(state.userType);
    m_ui->B_stat->setVisible(teacherList);

    setInstituteTitle(this, QStringLiteral("إدخال الامتحانات : "));

    // The completer must exist before the teacher list is loaded: fillTeacherModel hands it the
    // model without a test for null.
    m_completer = new QCompleter(this);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_ui->Tostad->setCompleter(m_completer);

    if (teacherList) {
        RequestGuard guard(this, m_requests);
        loadTeacherList();
    }

    m_completeAction = new QAction(this);
    m_completeAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Space));
    // Only while the teacher field has the focus.
    m_completeAction->setShortcutContext(Qt::WidgetShortcut);
    m_ui->Tostad->addAction(m_completeAction);
    connect(m_completeAction, &QAction::triggered, this, &FrmEntre::openTeacherPopup);
}

// Defined here, where ui_FrmEntre.h makes Ui::FrmEntre a complete type; the unique_ptr in the
// header could not delete it otherwise.
FrmEntre::~FrmEntre() = default;

// Read from the field at each call and not kept, so a count changed halfway takes effect at the
// next stored question.
int FrmEntre::countNumber() const { return Numbers::readInt(m_ui->Tcount->text()); }

// Header steps

void FrmEntre::on_Tmada_returnPressed()
{
    if (m_ui->Tmada->text().trimmed().isEmpty())
        return;
    // Only the day is set; the time part of the field stays as it was, and both are sent as the
    // start of the exam.
    m_ui->Tdate->setDate(QDate::currentDate());
    m_ui->Tdate->show();
    m_ui->Ldate->show();
    m_ui->Tdate->setFocus(Qt::OtherFocusReason);
}

// The signal comes on Enter and also when the field loses the focus, so either one leads on to the
// duration.
void FrmEntre::on_Tdate_editingFinished()
{
    m_ui->Tmoda->show();
    m_ui->Lmoda->show();
    m_ui->Tmoda->setText(QStringLiteral("60"));
    m_ui->Tmoda->selectAll();
    m_ui->Tmoda->setFocus(Qt::OtherFocusReason);
}

void FrmEntre::on_Tmoda_returnPressed()
{
    if (Numbers::readInt(m_ui->Tmoda->text()) <= 0) {
        m_ui->Tmoda->selectAll();
        m_ui->Tmoda->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_ui->Tcount->show();
    m_ui->Lcount->show();
    m_ui->Tcount->setText(QStringLiteral("0"));
    m_ui->Tcount->selectAll();
    m_ui->Tcount->setFocus(Qt::OtherFocusReason);
}

void FrmEntre::on_Tcount_returnPressed()
{
    // A count of 0 or less stops the chain here, since the question list is sized from it.
    if (countNumber() <= 0) {
        m_ui->Tcount->setText(QStringLiteral("0"));
        m_ui->Tcount->selectAll();
        m_ui->Tcount->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_ui->Tostad->show();
    m_ui->Lostad->show();
    const ClientState &state = clientState();
    if (UserType::isTeacher(state.userType)) {
        // A teacher composes his own exams.
        m_ui->Tostad->setText(state.studentName);
        m_ui->Tostad->selectAll();
        m_ui->Tostad->setReadOnly(true);
    } else {
        m_ui->Tostad->setReadOnly(false);
        m_ui->Tostad->clear();
    }
    m_ui->Tostad->setFocus(Qt::OtherFocusReason);
    // For a teacher the popup opens on his own name; for the others the field is empty, and an
    // empty prefix matches the whole list.
    openTeacherPopup();
}

void FrmEntre::on_Tostad_returnPressed()
{
    m_ui->Tfawj->show();
    m_ui->Lfawj->show();
    m_ui->Tfawj->setText(QStringLiteral("0"));
    m_ui->Tfawj->selectAll();
    m_ui->Tfawj->setFocus(Qt::OtherFocusReason);
}

void FrmEntre::on_Tfawj_returnPressed()
{
    if (Numbers::readInt(m_ui->Tfawj->text()) <= 0) {
        m_ui->Tfawj->setText(QStringLiteral("0"));
        m_ui->Tfawj->selectAll();
        m_ui->Tfawj->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_ui->Tfasl->show();
    m_ui->Lfasl->show();
    m_ui->Tfasl->setText(QStringLiteral("0"));
    m_ui->Tfasl->selectAll();
    m_ui->Tfasl->setFocus(Qt::OtherFocusReason);
}

void FrmEntre::on_Tfasl_returnPressed()
{
    if (Numbers::readInt(m_ui->Tfasl->text()) <= 0) {
        m_ui->Tfasl->setText(QStringLiteral("0"));
        m_ui->Tfasl->selectAll();
        m_ui->Tfasl->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_ui->Tsoal->show();
    m_ui->Lsoal->show();
    m_ui->Nsoal->show();
    m_ui->Tsoal->selectAll();
    m_ui->Tsoal->setFocus(Qt::OtherFocusReason);

    // Confirming the class number starts the questions from nothing: records already entered are
    // dropped. With a count of 3 the list becomes three empty records and question 1 is the
    // current one.
    m_questions.clear();
    m_currentQuestion = 1;
    while (countNumber() > 0 && m_questions.size() < countNumber())
        m_questions.append(QString());

    // Starting afresh also ends a choice entry in progress, so that no
    // choice goes to a record of the previous list.
    m_currentChoice = 0;
    m_choiceCount = 0;
    m_ui->Nchoix->setText(QStringLiteral("0"));
    m_ui->Nchoix->hide();
    m_ui->Tchoix->hide();
    m_ui->Lchoix->hide();
    m_ui->frame_choix->hide();
    m_ui->frame_type->hide();

    rebuildExamText();
    m_ui->Nsoal->setText(QString::number(m_currentQuestion));
}

// Question steps

void FrmEntre::on_Tsoal_returnPressed()
{
    m_ui->frame_type->show();
    // setChecked emits no clicked signal, so the free-text kind is only preselected; frame_choix
    // stays as it is until a kind is confirmed by a click or by Enter.
    m_ui->R1->setChecked(true);
    m_ui->R1->setFocus(Qt::OtherFocusReason);
}

// Tcountchoix serves both kinds: for a free text it holds the length limit, starting at -1, and
// for the others the number of choices, starting at 2. The choice fields are hidden because they
// may still show from an entry that was in progress.
void FrmEntre::chooseKind(bool freeText)
{
    m_ui->grpChoix->setTitle(freeText ? QStringLiteral("حجم الحروف المتاحة للكتابة")
                                      : QStringLiteral("عدد الخيارات"));
    m_ui->frame_choix->show();
    m_ui->Tcountchoix->setText(freeText ? QStringLiteral("-1") : QStringLiteral("2"));
    m_ui->Tcountchoix->selectAll();
    m_ui->Tcountchoix->setFocus(Qt::OtherFocusReason);
    m_ui->Tchoix->hide();
    m_ui->Lchoix->hide();
    m_ui->Nchoix->hide();
}

void FrmEntre::on_R1_clicked(bool checked)
{
    if (checked)
        chooseKind(true);
}

void FrmEntre::on_R2_clicked(bool checked)
{
    if (checked)
        chooseKind(false);
}

// Both choice kinds prepare the same fields; on_Tcountchoix_returnPressed tells them apart later
// by looking at which button is checked.
void FrmEntre::on_R3_clicked(bool checked) { on_R2_clicked(checked); }

// Enter on a kind button chooses it: it is checked as a click would.
void FrmEntre::on_R1_returnPressed()
{
    // The handler is called directly because setChecked does not emit clicked; the same holds for
    // the two buttons below.
    m_ui->R1->setChecked(true);
    on_R1_clicked(true);
}

void FrmEntre::on_R2_returnPressed()
{
    m_ui->R2->setChecked(true);
    on_R2_clicked(true);
}

void FrmEntre::on_R3_returnPressed()
{
    m_ui->R3->setChecked(true);
    on_R3_clicked(true);
}

// Puts the record at the place of the current question, counted from 1, and empties the ones after
// it. With a count of 5 and question 2 current, the record goes to index 1 and indexes 2 to 4 are
// cleared. m_currentQuestion must be at least 1, which the caller checks.
void FrmEntre::storeRecord(const QString &record)
{
    // The list follows Tcount when it was raised after the questions started.
    const int size = qMax(m_currentQuestion, countNumber());
    while (m_questions.size() < size)
        m_questions.append(QString());
    m_questions[m_currentQuestion - 1] = record;
    for (int i = m_currentQuestion; i < countNumber(); ++i)
        m_questions[i].clear();
}

void FrmEntre::on_Tcountchoix_returnPressed()
{
    // The number shown, not m_currentQuestion, says which question is meant. While choices are
    // entered for question 2, m_currentQuestion is already 3 but Nsoal still shows 2, so Enter
    // here again stores question 2 anew and restarts its choices instead of skipping ahead.
    const int current = Numbers::readInt(m_ui->Nsoal->text());
    if (current < 1)
        return; // the questions have not been started
    m_currentQuestion = current;

    if (m_ui->R1->isChecked()) {
        int limit = -1;
        if (!ExamText::readLengthLimit(m_ui->Tcountchoix->text(), &limit)) {
            m_ui->Tcountchoix->selectAll();
            m_ui->Tcountchoix->setFocus(Qt::OtherFocusReason);
            return;
        }
        storeRecord(ExamText::freeTextRecord(m_ui->Tsoal->text(), limit));
        // A free text has no choices. With the counter at 0, on_Tchoix_returnPressed ignores
        // Enter, so nothing can be appended to this record.
        m_currentChoice = 0;
        m_choiceCount = 0;
        rebuildExamText();
        ++m_currentQuestion;
        // The counter has already moved on: with a count of 5, storing the fifth question makes it
        // 6, and 5 < 6 ends the entry.
        if (countNumber() < m_currentQuestion) {
            finishQuestions();
            return;
        }
        m_ui->frame_choix->hide();
        m_ui->frame_type->hide();
        m_ui->Nsoal->setText(QString::number(m_currentQuestion));
        m_ui->Tsoal->clear();
        m_ui->Tsoal->setFocus(Qt::OtherFocusReason);
        return;
    }

    const int count = Numbers::readInt(m_ui->Tcountchoix->text());
    if (count <= 0) {
        m_ui->Tcountchoix->selectAll();
        m_ui->Tcountchoix->setFocus(Qt::OtherFocusReason);
        return;
    }
    // R1 was dealt with above, so a button other than R2 here means R3, one right answer among
    // several.
    const auto kind =
        m_ui->R2->isChecked() ? ExamText::Kind::SeveralAmongSeveral : ExamText::Kind::OneAmongSeveral;
    storeRecord(ExamText::choiceRecord(m_ui->Tsoal->text(), kind, count));
    rebuildExamText();
    ++m_currentQuestion; // the record being filled is now at current - 2
    m_currentChoice = 1;
    // Kept apart from the field, so that editing Tcountchoix while choices are entered does not
    // change how many are asked for.
    m_choiceCount = count;

    m_ui->Tchoix->show();
    m_ui->Lchoix->show();
    m_ui->Nchoix->show();
    m_ui->Nchoix->setText(QStringLiteral("1"));
    m_ui->Tchoix->clear();
    m_ui->Tchoix->selectAll();
    m_ui->Tchoix->setFocus(Qt::OtherFocusReason);
}

void FrmEntre::on_Tchoix_returnPressed()
{
    // The emptiness test below looks at the text after blankReserved, so a choice of which nothing
    // but blanks is left is refused too.
    const QString text = ExamText::blankReserved(m_ui->Tchoix->text());
    if (Numbers::readInt(m_ui->Nchoix->text()) <= 0 || m_currentChoice <= 0)
        return;
    if (text.trimmed().isEmpty()) {
        m_ui->Tchoix->selectAll();
        m_ui->Tchoix->setFocus(Qt::OtherFocusReason);
        return;
    }
    // One is taken off because the question counter has already moved on, and one because the list
    // counts from 0: for question 1 the counter is 2 and the index 0. The test that follows also
    // refuses an empty record, which has no question to add a choice to.
    const int index = m_currentQuestion - 2;
    if (index < 0 || index >= m_questions.size() || m_questions.at(index).isEmpty())
        return;
    m_questions[index] = ExamText::appendChoice(m_questions.at(index), text);
    rebuildExamText();

    // With three choices, the first two come through here and raise the number shown to 2 and 3;
    // the third goes on below and closes the question.
    if (m_currentChoice < m_choiceCount) {
        ++m_currentChoice;
        m_ui->Nchoix->setText(QString::number(m_currentChoice));
        m_ui->Tchoix->clear();
        m_ui->Tchoix->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_currentChoice = 0; // the record is complete
    m_ui->frame_choix->hide();
    m_ui->frame_type->hide();
    m_ui->Nchoix->hide();
    m_ui->Tchoix->hide();
    m_ui->Lchoix->hide();
    if (countNumber() < m_currentQuestion) {
        finishQuestions();
        return;
    }
    m_ui->Nsoal->setText(QString::number(m_currentQuestion));
    m_ui->Tsoal->clear();
    m_ui->Tsoal->setFocus(Qt::OtherFocusReason);
}

// Exam text, preview and stages

QString FrmEntre::examText() const { return ExamText::buildExamText(m_ui->Tcount->text(), m_questions); }

void FrmEntre::rebuildExamText()
{
    // The text is built from the records, so whatever txt1 held is replaced. The preview gets the
    // same string.
    const QString text = examText();
    m_ui->txt1->setPlainText(text);
    showPreview(text, Preview::rebuildCohortLabel());
}

void FrmEntre::showPreview(const QString &examText, const QString &cohortLabel)
{
    Preview::Header header;
    header.subject = m_ui->Tmada->text();
    header.cohort = m_ui->Tfawj->text();
    header.classNumber = m_ui->Tfasl->text();
    header.instituteName = clientState().instituteName;
    // The page lays itself out once its style sheet and pictures are in, so
    // the end is brought into view again when the load has finished.
    m_scrollToEndPending = true;
    m_ui->web->setHtml(Preview::buildPage(examText, cohortLabel, header), QUrl());
    scrollPreviewToEnd();
}

void FrmEntre::scrollPreviewToEnd()
{
    // The maximum is that of the page as laid out at this moment. It can grow as pictures and
    // styles arrive, which is why showPreview scrolls once itself and leaves a second scroll to
    // loadFinished.
    QWebFrame *frame = m_ui->web->page()->mainFrame();
    frame->setScrollBarValue(Qt::Vertical, frame->scrollBarMaximum(Qt::Vertical));
}

void FrmEntre::finishQuestions()
{
    showMessage(Vorlesk::titleProgram(), QStringLiteral(" لقد اكتمل الاختبار    "));
    // The casts give the braced list a single element type, without which the loop would not
    // compile. Only the question fields are hidden; the header and the records stay, so the exam
    // can still be previewed and sent.
    for (QWidget *w : {static_cast<QWidget *>(m_ui->Nsoal), static_cast<QWidget *>(m_ui->Tsoal),
                       static_cast<QWidget *>(m_ui->Lsoal), static_cast<QWidget *>(m_ui->Nchoix),
                       static_cast<QWidget *>(m_ui->Tchoix), static_cast<QWidget *>(m_ui->Lchoix),
                       static_cast<QWidget *>(m_ui->frame_choix), static_cast<QWidget *>(m_ui->frame_type)})
        w->hide();
}

// Returns the window to its first step, with only the subject left of the entry fields. The
// subject keeps its text. The duration, count, cohort and class fields need no clearing, as the
// step that shows them sets their starting value. A current question of 0 means that the questions
// have not been started.
void FrmEntre::resetComposer()
{
    const QList<QWidget *> entries = {m_ui->Tdate,  m_ui->Ldate,  m_ui->Tmoda,       m_ui->Lmoda,
                                      m_ui->Tcount, m_ui->Lcount, m_ui->Lostad,      m_ui->Tostad,
                                      m_ui->Tfawj,  m_ui->Lfawj,  m_ui->Tfasl,       m_ui->Lfasl,
                                      m_ui->Nsoal,  m_ui->Tsoal,  m_ui->Lsoal,       m_ui->Nchoix,
                                      m_ui->Tchoix, m_ui->Lchoix, m_ui->frame_choix, m_ui->frame_type};
    for (QWidget *w : entries)
        w->hide();
    m_ui->Tmada->setFocus(Qt::OtherFocusReason);
    m_questions.clear();
    m_currentQuestion = 0;
    m_currentChoice = 0;
    m_choiceCount = 0;
    m_ui->txt1->clear();
    // Lowered so that the load of the blank page is not taken for that of a preview.
    m_scrollToEndPending = false;
    m_ui->web->setHtml(QString());
}

void FrmEntre::on_pushButton_5_clicked()
{
    resetComposer();
    m_ui->Tmada->selectAll();
    m_ui->Tmada->setFocus(Qt::OtherFocusReason);
}

void FrmEntre::on_pushButton_3_clicked()
{
    // Shows the text as it stands in txt1, not the records, and uses the label from
    // fetchCohortLabel where the automatic rebuild uses rebuildCohortLabel.
    showPreview(m_ui->txt1->toPlainText(), Preview::fetchCohortLabel());
}

void FrmEntre::on_pushButton_6_clicked()
{
    PagePrint::savePdf(this, m_ui->web, QStringLiteral("save file"),
                       PagePrint::proposedPdfName(QStringLiteral("vorlesk_")));
}

// Server conversations

void FrmEntre::on_pushButton_2_clicked()
{
    // C locale: the server reads ASCII digits whatever the system language.
    const QString date = QLocale::c().toString(m_ui->Tdate->dateTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!confirmPastDate(m_ui->Tdate->dateTime(), date))
        return;
    // Tested after the question to the user and right before the guard is taken, so that it
    // reflects the moment of sending.
    if (m_requests.any())
        return;
    RequestGuard guard(this, m_requests);
    // The guard above lives until this call returns; meanwhile the other request buttons do
    // nothing and a close is put off.
    sendExam(examText(), clientState().memberNumber, m_ui->Tostad->text(), date,
             Numbers::readInt(m_ui->Tfawj->text()), Numbers::readInt(m_ui->Tfasl->text()),
             Numbers::readInt(m_ui->Tmoda->text()), m_ui->Tmada->text());
}

// An exam whose start has passed by this computer's clock is sent only when
// the supervisor says so: the students would find it over or shortened.
namespace {
// One clock shared by all composer windows. Being a local static, it is built at the first call,
// so setClock can be used before a window exists. An empty function stands for the computer's
// clock.
std::function<QDateTime()> &composerClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

void FrmEntre::setClock(std::function<QDateTime()> clock) { composerClock() = std::move(clock); }

bool FrmEntre::confirmPastDate(const QDateTime &start, const QString &dateText)
{
    QDateTime now = composerClock() ? composerClock()() : QDateTime::currentDateTime();
    // The seconds are dropped because the date sent has none: at 10:30:45 an exam set for 10:30 is
    // compared with 10:30:00 and passes without a question, while one set for 10:29 asks.
    now.setTime(QTime(now.time().hour(), now.time().minute()));
    if (start >= now)
        return true;
    return askYesNo(Vorlesk::titleMessage(),
                    QStringLiteral("تاريخ الاختبار قد مضى : ") + dateText
                        + QStringLiteral("\nهل تريد إرسال الامتحان رغم ذلك ؟    "));
}

// Takes no guard itself; the constructor holds one around the call. Without a connection the
// completer keeps the model it had, which is none at the first load.
void FrmEntre::loadTeacherList()
{
    CommandOptions options;
    options.showWaitDialog = false;
    options.reportEmptyPayload = false; // whatever comes is taken as entries
    const CommandReply reply = runCommand(QStringLiteral("listostad"), {}, options);
    if (!reply.connected())
        return;
    fillTeacherModel(splitTeacherList(reply.payload));
}

void FrmEntre::fillTeacherModel(const QStringList &entries)
{
    auto *model = new QStandardItemModel(this);
    for (const QString &entry : entries) {
        const TeacherEntry teacher = parseTeacherEntry(entry);
        auto *item = new QStandardItem(QIcon(teacherIconPath(teacher)), teacher.name);
        item->setEditable(false);
        model->appendRow(item);
    }
    // The new model goes in before the old one is deleted, so the completer does not point to a
    // dead model. The completer deletes only models it is the parent of, and these belong to the
    // window, so the old one is deleted here; at the first call it is null, which delete accepts.
    m_completer->setModel(model);
    delete m_teacherModel;
    m_teacherModel = model;
}

void FrmEntre::openTeacherPopup()
{
    // The line edit passes its text to the completer when the user types, not after setText or
    // clear, so the prefix is set by hand before the popup opens.
    m_completer->setCompletionPrefix(m_ui->Tostad->text());
    m_completer->complete();
}

// The button is drawn from the shared flag alone, so this must be called again after the flag
// changes.
void FrmEntre::applyExamDisplayButton()
{
    const bool withheld = clientState().examsWithheld;
    m_ui->B_stat->setText(examDisplayCaption(withheld));
    m_ui->B_stat->setStyleSheet(examDisplayStyle(withheld));
}

void FrmEntre::changeExamDisplay(bool withheld)
{
    CommandOptions options;
    options.waitText = QStringLiteral("جاري تغيير الحالة للسيرفور");
    options.reportEmptyPayload = false;
    const CommandReply reply =
        runCommand(QStringLiteral("changetat"),
                   {{QStringLiteral("stat"), withheld ? QStringLiteral("1") : QStringLiteral("0")}}, options);
    // Without an answer the state of the server is unknown here, so the flag and the button stay
    // as they were.
    if (!reply.connected())
        return;
    ClientState &state = clientState();
    if (reply.payload.startsWith(QLatin1String("ok"))) {
        showMessage(Vorlesk::titleMessage(), QStringLiteral("لقد تم تغيير الحالة للسيرفور    "));
        // The new flag is taken from the answer together with the value asked for. An answer that
        // does not start with "ok" leaves the flag alone, and the redraw below then shows the old
        // state again.
        state.examsWithheld = displayFlagFromChangetat(reply.payload, withheld);
    } else {
        showMessage(Vorlesk::titleMessage(), QStringLiteral("نأسف كلمة المرور أو اسم المستخدم خطأ    "));
    }
    applyExamDisplayButton();
}

void FrmEntre::on_B_stat_clicked()
{
    if (m_requests.any())
        return;
    RequestGuard guard(this, m_requests);
    // Asks for the opposite of the flag last known to this client; a click made while a request
    // waits has been dropped above.
    changeExamDisplay(!clientState().examsWithheld);
}

void FrmEntre::on_pushButton_clicked()
{
    if (m_requests.any())
        return;
    RequestGuard guard(this, m_requests);
    ClientWindows &windows = clientWindows();
    // A submissions window still open is closed first, so that its pointer is not overwritten
    // while it is on screen.
    if (windows.submissionsWindow)
        windows.submissionsWindow->close();
    auto *submissions = new FrmDisplay;
    windows.submissionsWindow = submissions;
    submissions->show();
    // Hidden and not closed: closeEvent does not run, and the exam entered so far stays in the
    // window.
    hide();
}

// Close and keys

void FrmEntre::closeEvent(QCloseEvent *event)
{
    // Accepted even when the close is put off: the window leaves the screen at once, while the
    // object lives on until the request has ended.
    event->accept();
    // Disposing of the window now would pull it from under the waiting
    // request; the close is done once the request is over.
    if (m_requests.deferClose())
        return;
    ClientWindows &windows = clientWindows();
    if (windows.supervisorLoginWindow)
        windows.supervisorLoginWindow->close();
    closeAndReturn(this, windows.composerWindow, nullptr);
}

void FrmEntre::keyPressEvent(QKeyEvent *event)
{
    // Keys not taken by a child widget do nothing here.
    event->accept();
}
