#pragma once

#include <QDateTime>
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

public slots:
    void slotTime();

protected:
    void closeEvent(QCloseEvent *event) override;
};
