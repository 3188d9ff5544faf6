#pragma once

#include "core/commands.h"

#include <QNetworkRequest>
#include <QObject>
#include <QSslError>

// One HTTP POST to the institute's endpoint. A caller creates one on its
// stack per request; the call waits in a local event loop (windows stay
// painted, timers fire) until the reply has finished, the line has been
// silent (or only trickling) for the time limit, or the user cancelled
// through the wait dialog.
class FrmURL : public QObject
{
    Q_OBJECT
public:
    explicit FrmURL(QObject *parent = nullptr)
        : QObject(parent)
    { }

    // status receives the HTTP status, or 0 for no connection, a timeout, a
    // cancel, a reply cut short or one larger than the client takes.
    QByteArray postRequest(const QString &url, int &status, const Query &query);

    // Why the last request got no status: the line, or the server's
    // certificate (not valid at this computer's date, or refused otherwise).
    enum class Failure { None, Line, CertificateDate, Certificate };
    Failure failure() const { return m_failure; }
    // The kind of failure a set of TLS errors means.
    static Failure certificateFailure(const QList<QSslError> &errors);

    // The silence limit; 10 s. Tests shorten it.
    static int timeoutMs();
    static void setTimeoutMs(int ms);
    // Bytes that must move (either way) to restart the limit.
    static qint64 progressStepBytes() { return 1024; }
    // However the line moves, no wait outlasts six limits (a minute).
    static int wholeLimitMs() { return 6 * timeoutMs(); }
    // Replies larger than this are refused as failures.
    static qint64 maxReplyBytes() { return 64ll * 1024 * 1024; }

    QNetworkRequest request; // kept for callers that set up a request by hand; unused here

private:
    Failure m_failure = Failure::None;
};
