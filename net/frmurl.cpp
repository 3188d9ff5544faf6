/*
 * Posts a form-encoded query and waits for the answer in a local event loop, so the caller gets a
 * plain return value. The reply and a busy flag are published in the client state, where the wait
 * dialog's button finds them to cancel. Because the loop still handles events, a second request
 * can start inside the first; the state is put back when the inner one ends.
 */
#include "net/frmurl.h"

#include "app/clientstate.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace {
int g_timeoutMs = 10000;

// Qt numbers errors in the server's answer from 201 up: a 404 is error 203, so it keeps its HTTP
// status, while a cancel is 5 and leaves the status 0.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Connection, timeout, cancel and proxy errors carry no usable status.
    return error != QNetworkReply::NoError && int(error) < 200;
}
} // namespace

int FrmURL::timeoutMs() { return g_timeoutMs; }
void FrmURL::setTimeoutMs(int ms) { g_timeoutMs = ms; }

QByteArray FrmURL::postRequest(const QString &url, int &status, const Query &query)
{
    ClientState &state = clientState();
    status = 0;

    QNetworkAccessManager manager;
    QNetworkRequest req{QUrl(url, QUrl::TolerantMode)};
    req.setHeader(QNetworkRequest::ContentTypeHeader,
                  QByteArrayLiteral("application/x-www-form-urlencoded;charset=utf8"));
    const QByteArray body = encodeQueryBody(query);

    // A request started while another waits replaces it as the current one;
    // the earlier one becomes current again once this one is done.
    const QPointer<QNetworkReply> previousReply = state.currentReply;
    const bool previousBusy = state.requestBusy;

    state.requestBusy = true;
    QNetworkReply *reply = manager.post(req, body);
    state.currentReply = reply;

    QByteArray received;
    bool timedOut = false;
    bool tooLarge = false;
    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(g_timeoutMs);

    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&silence, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        received += reply->readAll();
        if (received.size() > maxReplyBytes()) {
            tooLarge = true;
            loop.quit();
        }
        silence.start();
    });
    // The limit counts silence: any progress on the line restarts it.
    QObject::connect(reply, &QNetworkReply::uploadProgress, &silence, [&] { silence.start(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &silence, [&] { silence.start(); });

    silence.start();
    // A reply that is already finished will not emit finished() again, so waiting for it would
    // last until the timeout.
    if (!reply->isFinished())
        loop.exec();
    silence.stop();
    QObject::disconnect(reply, nullptr, &loop, nullptr);
    QObject::disconnect(reply, nullptr, &silence, nullptr);

    if (!tooLarge)
        received += reply->readAll();
    // A timeout or an oversized reply leaves the status 0 even when the HTTP header has arrived,
    // and the bytes received are dropped on return.
    const bool finished = reply->isFinished() && !timedOut && !tooLarge;
    if (finished && !isTransportError(reply->error()))
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!reply->isFinished())
        reply->abort();

    reply->deleteLater();
    if (state.currentReply == reply || state.currentReply.isNull()) {
        state.currentReply = previousReply;
        // If the outer request finished during this one, the flag becomes false, so the cancel
        // button does not act on a reply that is done.
        state.requestBusy = previousBusy && previousReply && !previousReply->isFinished();
    }
    return status == 0 ? QByteArray() : received;
}
