#include "core/draftwriter.h"

#include <QDir>
#include <QFileInfo>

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
    QStringList places;
    Drafts::Draft draft;
    int done = 0;
    int failed = 0;
    int last = -2;
    int lastWritten = -1; // the place of the last draft written (this thread's own)
    QStringList prepared; // folders known to be there and private (this thread's own)
    Drafts::Encoder encoder; // this thread's own

    std::thread thread;

    // The index of the place that took the draft, -1 when none did.
    int write(const QStringList &targets, const Drafts::Draft &d)
    {
        const QByteArray bytes = encoder.encode(d);
        for (int i = 0; i < targets.size(); ++i) {
            const QString &target = targets.at(i);
            const QString dir = QFileInfo(target).absolutePath();
            // A folder is made (or closed to others) once, and again only when
            // a write in it fails: it may have gone meanwhile.
            bool ok = prepared.contains(dir) && ReportFile::writeFileAtomically(target, bytes);
            if (!ok) {
                prepared.removeAll(dir);
                ok = ReportFile::makePrivateFolder(dir) && ReportFile::writeFileAtomically(target, bytes);
                if (ok)
                    prepared << dir;
            }
            if (!ok)
                continue;
            if (i != lastWritten) {
                // Moved to another place: the draft left in the other one is older.
                for (int j = 0; j < targets.size(); ++j) {
                    if (j != i && QFileInfo::exists(targets.at(j)))
                        ReportFile::removeFile(targets.at(j));
                }
                lastWritten = i;
            }
            return i;
        }
        lastWritten = -1;
        return -1;
    }

    void note(int place)
    {
        place >= 0 ? ++done : ++failed;
        last = place;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return pending || quit; });
            if (!pending)
                return;
            const QStringList targets = places;
            const Drafts::Draft d = draft;
            pending = false;
            busy = true;
            lock.unlock();
            const int place = write(targets, d);
            lock.lock();
            busy = false;
            note(place);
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

void DraftWriter::put(const QStringList &places, const Drafts::Draft &draft)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->places = places;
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

bool DraftWriter::writeNow(const QStringList &places, const Drafts::Draft &draft)
{
    {
        // What is pending is older than this draft.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->pending = false;
    }
    waitIdle();
    // The thread is idle and nothing is pending: its state is ours meanwhile.
    const int place = m_shared->write(places, draft);
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->note(place);
    return place >= 0;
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

int DraftWriter::lastPlace() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->last;
}
