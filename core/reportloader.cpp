#include "core/reportloader.h"

#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace {
// The first rows come quickly; later batches are larger, and one is handed
// over at least this often.
constexpr int firstBatch = 64;
constexpr int laterBatch = 1024;
constexpr qint64 batchIntervalMs = 100;

// QThread::create would bring std::async, and with it a direct need of the
// dynamic loader that the packages do not declare.
class ReadingThread : public QThread
{
public:
    explicit ReadingThread(std::function<void()> work)
        : m_work(std::move(work))
    { }

protected:
    void run() override { m_work(); }

private:
    std::function<void()> m_work;
};
} // namespace

ReportLoader::ReportLoader(QObject *parent)
    : QObject(parent)
{ }

ReportLoader::~ReportLoader() { stop(); }

// Enough for a student's computer: a couple of hundred small files are read
// well within the window's first 100 ms, even from a cold disk cache.
int ReportLoader::readAtOnceLimit() { return 200; }

void ReportLoader::stop()
{
    ++m_generation; // batches already on their way are dropped
    if (m_job)
        m_job->cancelled = true;
    endReading();
}

void ReportLoader::endReading()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_job.reset();
    m_reading = false;
}

void ReportLoader::start(const QString &folder, const QString &configuredInstitute)
{
    stop();
    auto job = std::make_shared<Job>();
    job->folder = folder;
    job->institute = configuredInstitute;
    bool more = false;
    const QStringList first = ReportList::firstReportFileNames(folder, readAtOnceLimit(), &more);
    m_reading = true;
    const int generation = m_generation;

    if (!more) {
        job->names = ReportList::newestFirstNames(first);
        m_fileCount = job->names.size();
        QList<ReportList::Row> entries;
        for (const QString &name : qAsConst(job->names)) {
            ReportList::Row row;
            if (ReportList::readRow(folder, name, configuredInstitute, &row))
                entries.append(std::move(row));
        }
        deliver(generation, entries, m_fileCount, true);
        return;
    }
    // Listing a folder of a hundred thousand names alone takes longer than
    // a frame: that too is left to the thread.
    m_fileCount = -1;
    m_job = job;
    m_thread = new ReadingThread([this, job, generation] { readOnThread(job, generation); });
    m_thread->start();
}

void ReportLoader::readOnThread(const std::shared_ptr<Job> &job, int generation)
{
    bool more = false;
    job->names = ReportList::newestFirstNames(
        ReportList::firstReportFileNames(job->folder, -1, &more, [&job] { return bool(job->cancelled); }));
    if (job->cancelled)
        return;
    const int count = job->names.size();
    QMetaObject::invokeMethod(
        this, [this, generation, count] { listed(generation, count); }, Qt::QueuedConnection);

    QList<ReportList::Row> batch;
    int wanted = firstBatch;
    QElapsedTimer sinceLast;
    sinceLast.start();
    auto handOver = [&](int filesRead, bool last) {
        // This object outlives the thread (its destructor waits): the call
        // is queued to it and runs in its thread.
        QMetaObject::invokeMethod(
            this,
            [this, generation, entries = std::move(batch), filesRead, last] {
                deliver(generation, entries, filesRead, last);
            },
            Qt::QueuedConnection);
        batch = QList<ReportList::Row>();
        wanted = laterBatch;
        sinceLast.restart();
    };
    for (int i = 0; i < job->names.size(); ++i) {
        if (job->cancelled)
            return;
        ReportList::Row row;
        if (ReportList::readRow(job->folder, job->names.at(i), job->institute, &row))
            batch.append(std::move(row));
        if (batch.size() >= wanted || sinceLast.elapsed() >= batchIntervalMs)
            handOver(i + 1, false);
    }
    handOver(job->names.size(), true);
}

void ReportLoader::listed(int generation, int count)
{
    if (generation != m_generation)
        return;
    m_fileCount = count;
    emit filesListed(count);
}

void ReportLoader::deliver(int generation, const QList<ReportList::Row> &entries, int filesRead, bool last)
{
    if (generation != m_generation)
        return;
    if (!entries.isEmpty() || last)
        emit batchRead(entries, filesRead);
    // A receiver may have started a new reading meanwhile.
    if (!last || generation != m_generation)
        return;
    endReading();
    emit finished();
}
