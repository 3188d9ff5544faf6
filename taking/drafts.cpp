#include "taking/drafts.h"

#include "app/clientstate.h"
#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"
#include "taking/keptanswers.h"
#include "taking/submission.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimerEvent>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <condition_variable>
#include <mutex>
#include <thread>

struct DraftWriter::Shared
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    bool pending = false;
    bool busy = false;
    bool quit = false;
    QString path;
    Drafts::Draft draft;
    int done = 0;
    int failed = 0;
    std::thread thread;

    bool write(const QString &target, const Drafts::Draft &d)
    {
        QDir().mkpath(QFileInfo(target).absolutePath());
        return ReportFile::writeFileAtomically(target, Drafts::encode(d));
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return pending || quit; });
            if (!pending)
                return;
            const QString target = path;
            const Drafts::Draft d = draft;
            pending = false;
            busy = true;
            lock.unlock();
            const bool ok = write(target, d);
            lock.lock();
            busy = false;
            ok ? ++done : ++failed;
            if (!pending)
                idle.notify_all();
        }
    }
};

DraftWriter::DraftWriter()
    : m_shared(std::make_shared<Shared>())
{
    Shared *shared = m_shared.get();
    shared->thread = std::thread([shared] { shared->run(); });
}

DraftWriter::~DraftWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->quit = true;
    }
    m_shared->wake.notify_all();
    m_shared->thread.join();
}

void DraftWriter::put(const QString &path, const Drafts::Draft &draft)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->path = path;
        m_shared->draft = draft;
        m_shared->pending = true;
    }
    m_shared->wake.notify_all();
}

bool DraftWriter::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    return m_shared->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return !m_shared->pending && !m_shared->busy; });
}

bool DraftWriter::writeNow(const QString &path, const Drafts::Draft &draft)
{
    {
        // What is pending is older than this draft.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->pending = false;
    }
    waitIdle();
    const bool ok = m_shared->write(path, draft);
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    ok ? ++m_shared->done : ++m_shared->failed;
    return ok;
}

int DraftWriter::writesDone() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->done;
}

int DraftWriter::writesFailed() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->failed;
}

// ---------------------------------------------------------------------------

namespace {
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
    if (m_started || !m_exam)
        return;
    m_started = true;
    // Writes of a program killed in the middle of one.
    ReportFile::removeLeftovers(Drafts::folder());
    m_path = Drafts::pathFor(clientState().memberNumber, m_exam->examId);
    m_blank = Answers::blank(m_exam->document);
    restore();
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
                QJsonArray ticks;
                for (const QString &c : form.checked)
                    ticks.append(c == QLatin1String("true"));
                data.append(ticks);
            }
        }
        QWebFrame *frame = exam->webView()->page()->mainFrame();
        frame->evaluateJavaScript(QString::fromUtf8(fillScript) + QLatin1Char('(') + scriptLiteral(data)
                                  + QLatin1Char(')'));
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
    draft.end =
        QLocale::c().toString(exam->startTime.addSecs(qint64(exam->minutes) * 60), Vorlesk::dateTimeFormat());
    if (const FrmTimer *countdown = clientState().countdownWindow)
        draft.serverTime = QLocale::c().toString(countdown->serverClock(), Vorlesk::dateTimeFormat());
    draft.utcMs = QDateTime::currentMSecsSinceEpoch();
    const QString stamp = ReportFile::stamp(QDateTime::currentDateTime());
    draft.record = ReportFile::buildRecord(stamp, exam->examId, exam->cohortNumber, exam->classNumber,
                                           exam->title, Answers::quoteForSubmission(answers));
    draft.fields = ReportFile::splitRecord(draft.record);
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
    const bool changed = m_haveWritten ? answers != m_written : (answers != m_blank || m_restored);
    const bool due = m_haveWritten && m_sinceWrite.elapsed() >= rewriteIntervalMs();
    if (changed || due) {
        m_writer.put(m_path, draftOf(answers));
        m_written = answers;
        m_haveWritten = true;
        m_sinceWrite.restart();
        handed = true;
    }
    m_longestCheckNs = qMax(m_longestCheckNs, took.nsecsElapsed());
    return handed;
}

bool DraftKeeper::flush()
{
    if (!m_exam || !m_started || m_stopped)
        return false;
    const QString answers = m_exam->collectAnswers();
    if (!m_haveWritten && answers == m_blank && !m_restored)
        return true; // nothing typed: nothing to keep
    m_written = answers;
    m_haveWritten = true;
    m_sinceWrite.restart();
    return m_writer.writeNow(m_path, draftOf(answers));
}

void DraftKeeper::stop()
{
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
