#pragma once

#include <QNetworkReply>
#include <QPointer>
#include <QString>

// The process-wide run-time values shared by the windows. Exactly one exists
// (clientState()); the fields are read and written directly. The windows'
// own slots are in common/clientwindows.h.
struct ClientState
{
    // From the settings store, read once at start-up.
    QString serverUrl = defaultServerUrl();
    QString studentName;
    QString instituteName = QStringLiteral("brimol");
    QString studentEmail;
    int memberNumber = 0;
    QString groupName = QStringLiteral("no");
    int userType = 0;

    // Supervisor login; kept in memory only.
    QString supervisorUser;
    QString supervisorPassword;
    bool supervisorSession = false;
    bool examsWithheld = false;

    // Server clock: serverNow plus secondsSinceServerNow seconds.
    QString serverNow;
    int secondsSinceServerNow = 0;
    // Time (ms, Platform::bootClockMs) at which serverNow was received; -1 when never.
    qint64 serverNowReceivedMs = -1;

    // Request in flight.
    QPointer<QNetworkReply> currentReply;
    bool requestBusy = false;

    // Times the application was asked to end (tests read it).
    int quitRequests = 0;

    static QString defaultServerUrl() { return QStringLiteral("http://localhost/brimol.php"); }
};

ClientState &clientState();

// Asks the event loop to finish: the application ends.
void quitApplication();
