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
