/*
 * Carries the answers of an exam page to draft files and back. pageLoaded sets the paths and the
 * blank page's answers, lets restore fill the page from kept answers, then starts the timer whose
 * ticks run check. check and flush read the page through collectAnswers and build their drafts
 * with draftOf; check hands the draft to the writer and goes on, while flush waits for its result.
 * Both refuse to work before pageLoaded and after stop. The place the last write reached decides
 * what the notice over the page says.
 */
#include "taking/drafts.h"

#include "common/clientwindows.h"
#include "core/answers.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "platform/bootclock.h"
#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"
#include "taking/keptanswers.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimerEvent>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {
// A guarded pointer: it turns null when the keeper is destroyed with its window, so current()
// never gives out a dead one.
QPointer<DraftKeeper> &currentKeeper()
{
    static QPointer<DraftKeeper> keeper;
    return keeper;
}

// A JSON text as a script literal: U+2028 and U+2029 end a line in a script.
QString scriptLiteral(const QJsonArray &array)
{
    QString text = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    text.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    text.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return text;
}

// Takes one element per form, in page order: a string for a text area, or an array of booleans for
// the inputs. Extra data or extra forms are left alone. The outer parentheses let restore append
// the argument and call the function at once.
const char fillScript[] = R"JS(
(function (data) {
    var forms = document.forms;
    for (var i = 0; i < data.length && i < forms.length; ++i) {
        var d = data[i], f = forms[i];
        if (typeof d == 'string') {
            var area = f.getElementsByTagName('textarea')[0];
            if (!area) continue;
            area.value = d;
            // The note of remaining letters, as typing would have shown it.
            if (d.length && typeof textchange == 'function') textchange(area);
        } else {
            var inputs = f.getElementsByTagName('input');
            for (var j = 0; j < inputs.length && j < d.length; ++j) inputs[j].checked = d[j];
        }
    }
    return forms.length;
})
)JS";
} // namespace

DraftKeeper::DraftKeeper(FrmWeb *exam)
    : QObject(exam)
    , m_exam(exam)
{
    currentKeeper() = this;
}

DraftKeeper::~DraftKeeper()
{
    if (m_timerId)
        killTimer(m_timerId);
    m_writer.waitIdle();
}

DraftKeeper *DraftKeeper::current() { return currentKeeper(); }

bool DraftKeeper::isKeeping() const { return m_timerId != 0; }

void DraftKeeper::pageLoaded()
{
    // A second load of the page must not run restore again, which would put kept answers over what
    // was typed since.
    if (m_started || !m_exam)
        return;
    m_started = true;
    // Writes of a program killed in the middle of one.
    for (const QString &place : Drafts::folders())
        ReportFile::removeLeftovers(place);
    const QStringList aside = Drafts::setAside();
    if (!aside.isEmpty())
        m_asideNotice = damagedSetAside(aside);
    // Both values must be set before the timer starts: check writes to m_places and compares the
    // page with m_blank.
    m_places = Drafts::pathsFor(clientState().memberNumber, m_exam->examId);
    m_blank = Answers::blank(m_exam->document);
    restore();
    showNotice();
    // check and flush call restart() on this timer, which needs a timer already started.
    m_sinceWrite.start();
    m_timerId = startTimer(checkIntervalMs(), Qt::PreciseTimer);
}

void DraftKeeper::restore()
{
    FrmWeb *exam = m_exam;
    const KeptAnswers::Source source = KeptAnswers::newestFor(clientState().memberNumber, exam->examId,
                                                              exam->cohortNumber, exam->classNumber);
    if (source.fields.isEmpty())
        return;
    bool fits = false;
    const QList<Answers::PageForm> forms =
        Answers::formsOf(exam->document, source.fields.value(ReportFile::Answers), &fits);
    if (fits) {
        QJsonArray data;
        for (const Answers::PageForm &form : forms) {
            if (form.hasTextArea) {
                data.append(form.text);
            } else {
                // Kept ticks are texts; the script needs real booleans. For example "true",
                // "false", "true" becomes [true, false, true].
                QJsonArray ticks;
                for (const QString &c : form.checked)
                    ticks.append(c == QLatin1String("true"));
                data.append(ticks);
            }
        }
        QWebFrame *frame = exam->webView()->page()->mainFrame();
        frame->evaluateJavaScript(QString::fromUtf8(fillScript) + QLatin1Char('(') + scriptLiteral(data)
                                  + QLatin1Char(')'));
        // The page is read back and compared with what the kept answers should give, so a script
        // that failed or a form that took only part of its data counts as not fitting.
        fits = exam->collectAnswers() == Answers::build(exam->document, forms);
    }
    if (fits) {
        m_restored = true;
        // Written again at the first check, whatever it came from.
        return;
    }
    // Answers that do not fit this page stay a report of their own before
    // the first draft of the page replaces them.
    if (source.isDraft)
        Drafts::toReport(source.draft);
}

Drafts::Draft DraftKeeper::draftOf(const QString &answers) const
{
    Drafts::Draft draft;
    const FrmWeb *exam = m_exam;
    // The exam's planned end: a start at 09:00 with 90 minutes adds 5400 seconds and gives 10:30.
    // The widening comes before the multiplication, so the product cannot overflow an int.
    draft.end = Vorlesk::dateTimeText(exam->startTime.addSecs(qint64(exam->minutes) * 60));
    if (const FrmTimer *countdown = clientWindows().countdownWindow)
        draft.serverTime = Vorlesk::dateTimeText(countdown->serverClock());
    draft.utcMs = QDateTime::currentMSecsSinceEpoch();
    // What decides, after a crash, whether the exam surely ended.
    draft.bootId = Platform::bootId();
    draft.bootMs = Platform::bootClockMs();
    const QString stamp = ReportFile::stamp(QDateTime::currentDateTime());
    draft.record =
        ReportFile::buildRecord(clientState(), stamp, exam->examId, exam->cohortNumber, exam->classNumber,
                                exam->title, Answers::quoteForSubmission(answers));
    // Only written (fields are for drafts read back): no split of the answers here.
    return draft;
}

bool DraftKeeper::check()
{
    if (!m_exam || !m_started || m_stopped)
        return false;
    QElapsedTimer took;
    took.start();
    const QString answers = m_exam->collectAnswers();
    bool handed = false;
    // Until the first draft the page is compared with the blank one, so an untouched page writes
    // nothing unless it was restored. Later it is compared with the last draft: text typed and
    // then deleted equals m_blank but differs from m_written, and the emptied page is written too.
    const bool changed = m_haveWritten ? answers != m_written : (answers != m_blank || m_restored);
    // Unchanged answers are written again after 30 s to renew the clock values that draftOf puts
    // in the draft.
    const bool due = m_haveWritten && m_sinceWrite.elapsed() >= rewriteIntervalMs();
    if (changed || due) {
        m_writer.put(m_places, draftOf(answers));
        // Recorded at hand-over, before the outcome is known. If that write fails, the same
        // answers are handed over again only when the 30 s are up.
        m_written = answers;
        m_haveWritten = true;
        m_sinceWrite.restart();
        handed = true;
    }
    m_longestCheckNs = qMax(m_longestCheckNs, took.nsecsElapsed());
    // The outcome of the write before this one.
    if (m_writer.lastPlace() != m_shownPlace)
        showNotice();
    return handed;
}

bool DraftKeeper::flush()
{
    if (!m_exam || !m_started || m_stopped)
        return false;
    const QString answers = m_exam->collectAnswers();
    // True here means that nothing needs keeping; the false above means that the keeper is not at
    // work.
    if (!m_haveWritten && answers == m_blank && !m_restored)
        return true; // nothing typed: nothing to keep
    m_written = answers;
    m_haveWritten = true;
    m_sinceWrite.restart();
    const bool ok = m_writer.writeNow(m_places, draftOf(answers));
    showNotice();
    return ok;
}

QString DraftKeeper::notice() const
{
    QStringList lines;
    if (!m_asideNotice.isEmpty())
        lines << m_asideNotice;
    // -1 means the last write reached no place, and a positive number is an index into m_places: 1
    // names the second path. Place 0, the first path, adds no line.
    const int place = m_writer.lastPlace();
    if (place == -1)
        lines << writtenNowhere();
    else if (place > 0)
        lines << writtenElsewhere(m_places.value(place));
    return lines.join(QLatin1Char('\n'));
}

void DraftKeeper::showNotice()
{
    // Remembered so that check refreshes the notice only when the place changes.
    m_shownPlace = m_writer.lastPlace();
    if (m_exam)
        m_exam->showKeepingNotice(notice());
}

QString DraftKeeper::writtenElsewhere(const QString &path)
{
    return QStringLiteral("تنبيه : تعذر حفظ نسخة من أجوبتك في مجلد البرنامج، فهي تحفظ الآن على سطح المكتب "
                          "في الملف : ")
        + Answers::leftToRight(QDir::toNativeSeparators(path));
}

QString DraftKeeper::writtenNowhere()
{
    return QStringLiteral("تنبيه : تعذر حفظ نسخة من أجوبتك على هذا الجهاز، فهي الآن في ذاكرة البرنامج فقط. "
                          "أكمل امتحانك وأرسله، ولا تغلق البرنامج.");
}

QString DraftKeeper::damagedSetAside(const QStringList &paths)
{
    QString text = QStringLiteral("وجدت نسخة تالفة من أجوبتك لا يمكن استعمالها، فتركت كما هي باسم جديد :");
    for (const QString &path : paths)
        text += QLatin1Char('\n') + Answers::leftToRight(QDir::toNativeSeparators(path));
    return text;
}

void DraftKeeper::stop()
{
    // Nothing sets this back, so a stopped keeper stays stopped, and a later check or flush
    // returns false without reading the page.
    m_stopped = true;
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    m_writer.waitIdle();
}

void DraftKeeper::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timerId)
        check();
    else
        QObject::timerEvent(event);
}
