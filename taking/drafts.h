#pragma once

#include "core/draftfile.h"
#include "core/draftwriter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class FrmWeb;

// Keeps the answers of one exam window: fills the page from the newest
// answers this computer holds for the exam once it has loaded, then checks
// the page every second and writes a draft whenever the answers changed
// (and at least every 30 s while there is something to keep).
class DraftKeeper : public QObject
{
    Q_OBJECT
public:
    explicit DraftKeeper(FrmWeb *exam);
    ~DraftKeeper() override;

    static int checkIntervalMs() { return 1000; }
    static int rewriteIntervalMs() { return 30000; }

    // The page of the exam is in place: fill it, then start keeping.
    void pageLoaded();
    bool isKeeping() const;
    // True once the page was filled from kept answers.
    bool restored() const { return m_restored; }

    // One check now (the timer's work); true when a draft was handed to the writer.
    bool check();
    // Reads the page and writes its draft now, waiting for the disk.
    bool flush();
    // Stops keeping; waits for the write under way.
    void stop();

    // What the student is told in the exam window about the keeping: a
    // damaged draft set aside, drafts going elsewhere or nowhere; empty when
    // all is well.
    QString notice() const;
    static QString writtenElsewhere(const QString &path);
    static QString writtenNowhere();
    static QString damagedSetAside(const QStringList &paths);

    // The keeper of the exam window that is open, if any.
    static DraftKeeper *current();

    // The longest time one check took on the GUI thread (ns), for the benchmark.
    qint64 longestCheckNs() const { return m_longestCheckNs; }
    DraftWriter &writer() { return m_writer; }

private:
    Drafts::Draft draftOf(const QString &answers) const;
    void restore();
    void showNotice();

    QPointer<FrmWeb> m_exam;
    DraftWriter m_writer;
    QStringList m_places;
    QString m_asideNotice;
    int m_shownPlace = -2;
    QString m_blank;
    QString m_written; // the answers of the last draft handed over
    bool m_haveWritten = false;
    bool m_restored = false;
    bool m_started = false;
    bool m_stopped = false;
    QElapsedTimer m_sinceWrite;
    qint64 m_longestCheckNs = 0;
    int m_timerId = 0;

protected:
    void timerEvent(QTimerEvent *event) override;
};
