#include "taking/FrmWeb.h"

#include "common/clientwindows.h"
#include "common/dialogs.h"
#include "common/exampagepage.h"
#include "common/windowbehaviour.h"
#include "core/answers.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/exampage.h"
#include "platform/examwindow.h"
#include "taking/FrmTimer.h"
#include "taking/drafts.h"
#include "taking/keyboard.h"
#include "taking/mywidget.h"
#include "ui_FrmWeb.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <algorithm>

FrmWeb::FrmWeb(QWidget *parent)
    : QWidget(parent, Platform::examWindowFlags())
    , m_ui(new Ui::FrmWeb)
{
    m_ui->setupUi(this);
    // Alerts of the page's scripts go through the client's message dialog.
    ExamPagePage *page = ExamPagePage::install(m_ui->web);
    page->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    m_ui->web->setUrl(QUrl(QStringLiteral("qrc:/Resources/html/index2.html")));

    // Tab from the page's last field must not land on the send button, where
    // a space would hand the exam in without a question.
    m_ui->pushButton->setFocusPolicy(Qt::NoFocus);
    m_ui->widget->hide();
    setupKeyboard();
    fitTimeBox();
    connect(m_ui->web, &QWebView::loadFinished, this, &FrmWeb::keepPageClearOfTimeBox);
    connect(m_ui->web, &QWebView::loadFinished, this, &FrmWeb::focusFirstAnswer);
    // Keys typed before the first click go to the page.
    m_ui->web->setFocus();
    // Never iconic while shown: a message minimised over it takes it along.
    keepFromMinimising(this);
    Platform::showExamWindow(this);
}

FrmWeb::~FrmWeb()
{
    // The page may still report its load while the view goes, after m_ui.
    m_ui->web->disconnect(this);
    delete m_drafts;
}

QWebView *FrmWeb::webView() const { return m_ui->web; }

void FrmWeb::loadExam(int examId, int minutes, const QString &title, const QDateTime &startTime,
                      const QString &document, int cohortNumber, int classNumber)
{
    this->examId = examId;
    this->minutes = minutes;
    this->title = title;
    this->startTime = startTime;
    this->document = document;
    this->cohortNumber = cohortNumber;
    this->classNumber = classNumber;

    if (!m_drafts && examId > 0) {
        // The page is filled from the answers kept for this exam as soon as
        // it is in place, before the student can type into it.
        m_drafts = new DraftKeeper(this);
        connect(m_ui->web, &QWebView::loadFinished, m_drafts, [this](bool ok) {
            if (!ok || m_ui->web->page()->mainFrame()->findFirstElement(QStringLiteral("#txtab")).isNull())
                return; // the empty page it replaced
            m_drafts->pageLoaded();
        });
    }
    // Taskbars and window lists name the exam, as the other windows are named.
    setWindowTitle(title + QStringLiteral(" [ الفوج:") + QString::number(cohortNumber)
                   + QStringLiteral(" - الفصل:") + QString::number(classNumber) + QStringLiteral(" ]"));
    const QString page = examPage(document, title, cohortNumber, classNumber);
    m_ui->web->setHtml(page, QUrl());
    m_loaded = true;
}

QString FrmWeb::examPage(const QString &document, const QString &title, int cohortNumber, int classNumber)
{
    const ClientState &state = clientState();
    const QString subject = Html::escape(title) + QStringLiteral(" [ الفوح:") + QString::number(cohortNumber)
        + QStringLiteral(" - الفصل:") + QString::number(classNumber) + QStringLiteral(" ]");
    const QString keyboardLink =
        QStringLiteral("<p align='center'><a href='#OpenKeyboard'><img border='0' "
                       "src='qrc:/Resources/html/clavi.jpg' width='68' height='33' "
                       "alt='إضغط هنا لفتح لوحة المفاتيح العربية'><br><b>لوحة المفاتيح العربية</b></a></p>");
    return fillPageHeader(
        renderExam(document),
        {studentLines(state.studentName, state.studentEmail), state.instituteName, subject, keyboardLink});
}

namespace {
// Every form's answer in one call, as the per-element reads gave them: the
// first text area's value, else the state of each input ("true"/"false").
// One text comes back: per form "t" + length + ":" + the value, or "c" +
// one "1"/"0" per input + ";".
const char readFormsScript[] = R"JS(
(function () {
    var f = document.querySelectorAll('form'), out = [];
    for (var i = 0; i < f.length; ++i) {
        var t = f[i].querySelector('textarea');
        if (t) {
            var v = String(t.value);
            out.push('t' + v.length + ':' + v);
            continue;
        }
        var n = f[i].querySelectorAll('input'), c = 'c';
        for (var j = 0; j < n.length; ++j) c += n[j].checked ? '1' : '0';
        out.push(c + ';');
    }
    return out.join('');
})()
)JS";

// The forms of that script's text; false when it is not such a text.
bool readForms(const QString &text, QList<Answers::PageForm> *forms)
{
    const int n = text.size();
    int at = 0;
    while (at < n) {
        Answers::PageForm form;
        if (text.at(at) == QLatin1Char('t')) {
            const int colon = text.indexOf(QLatin1Char(':'), at + 1);
            bool number = false;
            const int length = colon < 0 ? -1 : text.midRef(at + 1, colon - at - 1).toInt(&number);
            if (!number || length < 0 || length > n - colon - 1)
                return false;
            form.hasTextArea = true;
            form.text = text.mid(colon + 1, length);
            at = colon + 1 + length;
        } else if (text.at(at) == QLatin1Char('c')) {
            const int end = text.indexOf(QLatin1Char(';'), at + 1);
            if (end < 0)
                return false;
            for (int i = at + 1; i < end; ++i)
                form.checked << (text.at(i) == QLatin1Char('1') ? QStringLiteral("true")
                                                                : QStringLiteral("false"));
            at = end + 1;
        } else {
            return false;
        }
        *forms << form;
    }
    return true;
}
} // namespace

QString FrmWeb::collectAnswers()
{
    QList<Answers::PageForm> forms;
    QWebView *view = webView();
    QWebFrame *frame = view && view->page() ? view->page()->currentFrame() : nullptr;
    if (frame) {
        // A page without scripts reads as one without forms: every answer
        // empty, as the per-element reads gave it.
        const QVariant read = frame->evaluateJavaScript(QString::fromUtf8(readFormsScript));
        if (read.type() != QVariant::String || !readForms(read.toString(), &forms))
            forms.clear();
    }
    return Answers::build(document, forms);
}

void FrmWeb::showTimeLeft(const QString &text, int minutes)
{
    m_ui->label->setText(QStringLiteral("مدة الامتحان (بالدقائق) : ") + QString::number(minutes)
                         + QStringLiteral("\n") + text);
    if (fitTimeBox())
        keepPageClearOfTimeBox();
}

// The box is 200 px wide unless its text needs more (a long duration), and
// tall enough that the send button, centred under the text, leaves the time
// left in view (larger fonts). True when the width changed.
bool FrmWeb::fitTimeBox()
{
    QLabel *label = m_ui->label;
    const QFontMetrics metrics = label->fontMetrics();
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int width = std::max(200, widest + 8);
    // Kufi letters end well above the line's descent: the ink counts.
    const int inkBottom = (int(lines.size()) - 1) * metrics.lineSpacing() + metrics.ascent()
        + metrics.tightBoundingRect(lines.last()).bottom();
    QPushButton *send = m_ui->pushButton;
    const int sendTop = std::max(51, inkBottom + 3);
    const int height = std::max(80, sendTop + send->height() + 1);
    QFrame *box = m_ui->frame;
    send->move(50 + (width - 200) / 2, sendTop);
    if (box->width() == width && label->width() == width && box->height() == height)
        return false;
    const bool wider = box->width() != width;
    box->resize(width, height);
    label->setGeometry(0, 0, width, height);
    return wider;
}

// The time box floats over the page at its left, where right-to-left lines
// end: the questions keep a margin wide enough that no answer box ever lies
// under it, however far the page scrolls.
void FrmWeb::keepPageClearOfTimeBox()
{
    const int clear = m_ui->frame->geometry().right() + 1 + 12;
    m_ui->web->page()->mainFrame()->evaluateJavaScript(
        QStringLiteral("(function(){var t=document.getElementById('txtab');if(!t)return;"
                       "t.style.marginLeft='';"
                       "var m=parseFloat(window.getComputedStyle(t).marginLeft)||0;"
                       "var left=t.getBoundingClientRect().left+window.pageXOffset;"
                       "if(left<%1)t.style.marginLeft=(m+%1-left)+'px';})()")
            .arg(clear));
}

void FrmWeb::on_pushButton_clicked()
{
    QPointer<FrmTimer> countdown = clientWindows().countdownWindow;
    if (!countdown || countdown->isBusy())
        return;
    RequestGuard busy(countdown, countdown->pendingWork());
    countdown->submitAnswers();
}

void FrmWeb::on_web_linkClicked(const QUrl &url)
{
    // Every link is delegated here, so the page never navigates away.
    if (url.toString().contains(QLatin1String("#OpenKeyboard")))
        openKeyboard();
}

// Keys typed before the first click land in the first answer: its first
// text box, else its first choice.
void FrmWeb::focusFirstAnswer(bool ok)
{
    QWebFrame *frame = m_ui->web->page()->mainFrame();
    if (!ok || frame->findFirstElement(QStringLiteral("#txtab")).isNull())
        return; // the empty page it replaced
    m_ui->web->setFocus();
    frame->evaluateJavaScript(
        QStringLiteral("(function(){var f=document.querySelector('textarea')||"
                       "document.querySelector('input[type=checkbox],input[type=radio]');"
                       "if(f)f.focus();})()"));
}

void FrmWeb::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_ui->web->setGeometry(0, 0, width(), height());
    // The screen changed size: the open keyboard keeps its place, inside the window.
    QWidget *panel = m_ui->widget;
    const QSize old = event->oldSize();
    if (panel->isVisible() && old.width() > 0 && old.height() > 0) {
        const QPoint at(panel->x() * width() / old.width(), panel->y() * height() / old.height());
        panel->move(std::max(0, std::min(at.x(), width() - panel->width())),
                    std::max(0, std::min(at.y(), height() - panel->height())));
    }
    placeKeepingNotice();
}

void FrmWeb::closeEvent(QCloseEvent *event)
{
    ClientWindows &windows = clientWindows();
    QPointer<FrmTimer> countdown = windows.countdownWindow;
    const bool running = countdown && countdown->examRunning && windows.examWindow == this;
    if (running && event->spontaneous()) {
        // Alt+F4, the frame's close or a tiling manager's kill: an exam is
        // handed in by its send button or at its time-out, never by a key
        // pressed by accident.
        event->ignore();
        if (!m_closeRefusalShown) {
            m_closeRefusalShown = true;
            QPointer<FrmWeb> self(this);
            QTimer::singleShot(0, this, [self] {
                showMessage(Vorlesk::titleProgram(), closeRefusedText());
                if (self)
                    self->m_closeRefusalShown = false;
            });
        }
        return;
    }
    event->accept();
    if (running) {
        // Closed by the client itself while the exam runs: hand the answers
        // in first; the submission collects them and closes this window.
        QPointer<FrmWeb> self(this);
        {
            RequestGuard busy(countdown, countdown->pendingWork());
            countdown->submitAnswers();
        }
        if (!self)
            return;
    }
    closeAndReturn(this, windows.examWindow);
}

QString FrmWeb::closeRefusedText()
{
    return QStringLiteral("لا يغلق الامتحان من هنا: يسلم الامتحان بزر «إرسال» أو عند انتهاء وقته.");
}

void FrmWeb::showKeepingNotice(const QString &text)
{
    if (text.isEmpty()) {
        if (m_notice)
            m_notice->hide();
        return;
    }
    if (!m_notice) {
        m_notice = new QLabel(this);
        m_notice->setObjectName(QStringLiteral("keepingNotice"));
        m_notice->setWordWrap(true);
        m_notice->setAlignment(Qt::AlignCenter);
        // Never takes the keys from the answer the student is typing.
        m_notice->setFocusPolicy(Qt::NoFocus);
        m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_notice->setStyleSheet(
            QStringLiteral("QLabel { background: #fff1c6; color: #9a0000; "
                           "border: 2px solid #c00000; padding: 6px; font-weight: bold; }"));
    }
    m_notice->setText(text);
    placeKeepingNotice();
    m_notice->show();
    m_notice->raise();
}

QString FrmWeb::keepingNotice() const
{
    return m_notice && !m_notice->isHidden() ? m_notice->text() : QString();
}

// Across the top of the page, right of the time box.
void FrmWeb::placeKeepingNotice()
{
    if (!m_notice)
        return;
    const int left = m_ui->frame->geometry().right() + 16;
    const int width = qMax(200, this->width() - left - 40);
    m_notice->setFixedWidth(width);
    m_notice->adjustSize();
    m_notice->move(left, 8);
}

// The on-screen keyboard

void FrmWeb::setupKeyboard()
{
    mywidget *panel = m_ui->widget;
    QLabel *picture = panel->findChild<QLabel *>(QStringLiteral("Lkeybord"), Qt::FindDirectChildrenOnly);
    if (!picture) {
        picture = new QLabel(panel);
        picture->setObjectName(QStringLiteral("Lkeybord"));
    }
    picture->setGeometry(9, 9, 397, 158);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setPixmap(QPixmap(Keyboard::plainPicture()));
    picture->setToolTipDuration(0);

    // Created after the picture, so the keys lie above it.
    for (const Keyboard::KeyArea &area : Keyboard::keyAreas()) {
        auto *key = new mywidget(panel);
        key->setObjectName(QStringLiteral("map_") + QString::number(area.number));
        key->setGeometry(area.x, area.y, area.width, area.height);
        key->setToolTip(area.code);
        key->setToolTipDuration(0);
        connect(key, &mywidget::mousePress, this, &FrmWeb::mapkey);
    }
}

void FrmWeb::openKeyboard()
{
    mywidget *panel = m_ui->widget;
    panel->move(width() / 2 - panel->width() / 2, 250);
    panel->show();
    panel->raise();
    m_ui->web->setFocus();
}

void FrmWeb::mapkey(QMouseEvent *event)
{
    Q_UNUSED(event);
    auto *key = qobject_cast<QWidget *>(sender());
    if (!key)
        return;
    const QString code = key->toolTip();
    QWebView *web = m_ui->web;
    web->setFocus();
    QLabel *picture = m_ui->widget->findChild<QLabel *>(QStringLiteral("Lkeybord"));
    const auto setShift = [&](bool on) {
        shiftOn = on;
        if (picture)
            picture->setPixmap(QPixmap(on ? Keyboard::shiftedPicture() : Keyboard::plainPicture()));
    };
    const auto run = [&](const QString &script) {
        return web->page()->currentFrame()->evaluateJavaScript(script).toString();
    };

    if (code == QLatin1String("shift")) {
        setShift(!shiftOn);
        return;
    }
    if (code == QLatin1String("close")) {
        m_ui->widget->hide();
        return;
    }
    if (code == QLatin1String("del")) {
        if (run(QStringLiteral("keyborddel();")) == QLatin1String("no"))
            web->setFocus();
        return;
    }
    if (code == QLatin1String("space")) {
        if (run(QStringLiteral("keybordvr(' ');")) == QLatin1String("no"))
            web->setFocus();
        return;
    }

    const QString result =
        run(QStringLiteral("keybordvr('") + Keyboard::scriptLiteral(Keyboard::keyText(code, shiftOn))
            + QStringLiteral("')"));
    if (shiftOn)
        setShift(false); // shift acts on one character only
    else if (result == QLatin1String("no"))
        web->setFocus();
}

void FrmWeb::on_widget_mousePress(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        return;
    dragging = true;
    dragOffset = event->globalPos() - m_ui->widget->pos();
}

void FrmWeb::on_widget_mouseMove(QMouseEvent *event)
{
    if (event->buttons() != Qt::NoButton && dragging)
        m_ui->widget->move(event->globalPos() - dragOffset);
}

void FrmWeb::on_widget_mouseRelease(QMouseEvent *event)
{
    Q_UNUSED(event);
    dragging = false;
}
