#pragma once

#include "core/reportlist.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;

// Reads the reports of a folder for the reports manager, newest first (by
// the stamps of the file names), and hands them over in batches as they are
// read. A folder of a few hundred reports is read before start() returns; a
// larger one is listed and read on a thread of its own, so that the window
// shows at once whatever the folder holds, stays usable, and its list fills
// while it is read.
class ReportLoader : public QObject
{
    Q_OBJECT
public:
    explicit ReportLoader(QObject *parent = nullptr);
    ~ReportLoader() override; // stops the reading and waits for its thread

    // Folders with more files than this are read on a thread; start() looks
    // at no more names than this.
    static int readAtOnceLimit();

    // Stops a reading under way (its batches are dropped) and starts anew.
    void start(const QString &folder, const QString &configuredInstitute);
    void stop();
    bool isReading() const { return m_reading; }
    // ".im" files the last start listed; -1 while a thread is still listing.
    int fileCount() const { return m_fileCount; }

signals:
    // The thread has listed the folder: count files are to be read.
    void filesListed(int count);
    // entries: the next reports of the list; filesRead: files read so far.
    void batchRead(const QList<ReportList::Row> &entries, int filesRead);
    void finished();

private:
    struct Job
    {
        QString folder;
        QString institute;
        QStringList names;
        std::atomic<bool> cancelled {false};
    };
    void readOnThread(const std::shared_ptr<Job> &job, int generation);
    void deliver(int generation, const QList<ReportList::Row> &entries, int filesRead, bool last);
    void listed(int generation, int count);
    void endReading(); // the thread joined, the job dropped

    std::shared_ptr<Job> m_job;
    QThread *m_thread = nullptr;
    int m_generation = 0;
    int m_fileCount = 0;
    bool m_reading = false;
};
