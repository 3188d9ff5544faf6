#include "taking/FrmWeb.h"

#include "app/clientstate.h"
#include "common/exampage.h"
#include "common/exampagepage.h"
#include "common/windowbehaviour.h"
#include "platform/examwindow.h"
#include "taking/FrmTimer.h"
#include "taking/drafts.h"
#include "ui_FrmWeb.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QWebFrame>
#include <algorithm>
#include <QPointer>
#include <QUrl>
#include <QWebElement>
#include <QWebView>

FrmWeb::FrmWeb(QWidget *parent)
    : QWidget(parent, Platform::examWindowFlags())
    , m_ui(new Ui::FrmWeb)
{
    m_ui->setupUi(this);
    // Alerts of the page's scripts go through the client's message dialog.
    auto *page = new ExamPagePage(m_ui->web);
    m_ui->web->setPage(page);
    page->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    m_ui->web->setUrl(QUrl(QStringLiteral("qrc:/Resources/html/index2.html")));

    // Tab from the page's last field must not land on the send button, where
    // a space would hand the exam in without a question.
    m_ui->pushButton->setFocusPolicy(Qt::NoFocus);
    m_ui->widget->hide();
    setupKeyboard();
    fitTimeBox();
    connect(m_ui->web, &QWebView::loadFinished, this, &FrmWeb::keepPageClearOfTimeBox);
    // Keys typed before the first click go to the page.
    m_ui->web->setFocus();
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
    const QString page = examPage(document, title, cohortNumber, classNumber);
    m_ui->web->setHtml(page, QUrl());
    m_loaded = true;
}

QString FrmWeb::examPage(const QString &document, const QString &title, int cohortNumber,
                         int classNumber)
{
    const ClientState &state = clientState();
    QString page = renderExam(document);
    page = fillHeaderBlock(page, QStringLiteral("userinfo"),
                           QStringLiteral("الاسم : ") + Html::escape(state.studentName)
                               + QStringLiteral("<br />البريد: ") + Html::escape(state.studentEmail));
    page = fillHeaderBlock(page, QStringLiteral("brimolinfo"),
                           instituteNameForPage(Html::escape(state.instituteName)));
    page = fillHeaderBlock(page, QStringLiteral("mada"),
                           Html::escape(title) + QStringLiteral(" [ الفوح:") + QString::number(cohortNumber)
                               + QStringLiteral(" - الفصل:") + QString::number(classNumber)
                               + QStringLiteral(" ]"));
    return fillHeaderBlock(
        page, QStringLiteral("total"),
        QStringLiteral("<p align='center'><a href='#OpenKeyboard'><img border='0' "
                       "src='qrc:/Resources/html/clavi.jpg' width='68' height='33' "
                       "alt='إضغط هنا لفتح لوحة المفاتيح العربية'><br><b>لوحة المفاتيح العربية</b></a></p>"));
}

void FrmWeb::showTimeLeft(const QString &text, int minutes)
{
    m_ui->label->setText(QStringLiteral("مدة الامتحان (بالدقائق) : ") + QString::number(minutes)
                         + QStringLiteral("\n") + text);
    if (fitTimeBox())
        keepPageClearOfTimeBox();
}

// The box is 200 px wide unless its text needs more (a long duration); the
// send button stays centred under the text. True when the width changed.
bool FrmWeb::fitTimeBox()
{
    QLabel *label = m_ui->label;
    int widest = 0;
    for (const QString &line : label->text().split(QLatin1Char('\n')))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    const int width = std::max(200, widest + 8);
    QFrame *box = m_ui->frame;
    if (box->width() == width && label->width() == width)
        return false;
    box->resize(width, box->height());
    label->setGeometry(0, 0, width, box->height());
    QPushButton *send = m_ui->pushButton;
    send->move(50 + (width - 200) / 2, send->y());
    return true;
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
    QPointer<FrmTimer> countdown = clientState().countdownWindow;
    if (!countdown || countdown->isBusy())
        return;
    FrmTimer::BusyScope busy(countdown);
    countdown->submitAnswers();
}

void FrmWeb::on_web_linkClicked(const QUrl &url)
{
    // Every link is delegated here, so the page never navigates away.
    if (url.toString().contains(QLatin1String("#OpenKeyboard")))
        openKeyboard();
}

void FrmWeb::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_ui->web->setGeometry(0, 0, width(), height());
}

void FrmWeb::closeEvent(QCloseEvent *event)
{
    event->accept();
    ClientState &state = clientState();
    QPointer<FrmTimer> countdown = state.countdownWindow;
    if (countdown && countdown->examRunning && state.examWindow == this) {
        // Closed by the window system while the exam runs: hand the answers in
        // first; the submission collects them and closes this window itself.
        QPointer<FrmWeb> self(this);
        {
            FrmTimer::BusyScope busy(countdown);
            countdown->submitAnswers();
        }
        if (!self)
            return;
    }
    closeAndReturn(this, state.examWindow);
}
