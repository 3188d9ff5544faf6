#pragma once

#include "common/requestguard.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QTimer;

// The scheduler of the exam day: never shown; holds the remaining exams and
// the one-second tick that drives the server clock and opens each exam.
class FrmTimer : public QWidget
{
    Q_OBJECT
public:
    explicit FrmTimer(QWidget *parent = nullptr);
    ~FrmTimer() override;

    QStringList examIds;
    QStringList examStarts;
    QStringList examMinutes;
    QStringList examTitles;
    QStringList examFifthFields;
    QStringList examDocumentOwners;
    QStringList examDocuments;

    bool examRunning = false;
    int runningMinutes = 0;
    QDateTime runningStart;
    bool startChecked = false;
    QTimer *timer = nullptr;

    void startCountdown();
    QDateTime serverClock() const;
    qint64 secondsLeft() const;
    qint64 secondsToNext() const;
    // "hh:mm:ss" of n seconds, wrapping at 24 hours.
    static QString clockText(qint64 seconds);

    // Collects, stores and sends the answers of the running exam.
    void submitAnswers();

    // An exam with less time left than this when its turn comes is not opened.
    static int minimumSecondsToOpen() { return 60; }
    static QString noTimeLeftMessage(const QString &title, int cohort, int classNumber);

    // Milliseconds on a clock that keeps counting while the computer sleeps;
    // the moment serverNow arrives is kept in this unit (serverNowReceivedMs).
    static qint64 monotonicMs();

    // True while a tick or a submission waits inside a message or a request;
    // ticks arriving meanwhile only advance the clock.
    bool isBusy() const { return m_work.any(); }
    // What a RequestGuard marks while a tick or a submission waits.
    PendingRequests &pendingWork() { return m_work; }

public slots:
    void slotTime();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void advanceClock();
    void openNextExam(qint64 next);
    void removeFirstEntry();
    void skipExam(int id, const QString &title, int cohort, int classNumber);

    PendingRequests m_work;
};
