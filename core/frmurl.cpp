#include "core/frmurl.h"

#include "core/clientstate.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace {
int g_timeoutMs = 10000;

bool isTransportError(QNetworkReply::NetworkError error)
{
    // Connection, timeout, cancel and proxy errors carry no usable status.
    return error != QNetworkReply::NoError && int(error) < 200;
}
} // namespace

int FrmURL::timeoutMs() { return g_timeoutMs; }

FrmURL::Failure FrmURL::certificateFailure(const QList<QSslError> &errors)
{
    // A computer whose date is off sees a good certificate as expired or not
    // yet valid: the date is what the student can mend, so it is told first.
    for (const QSslError &error : errors) {
        if (error.error() == QSslError::CertificateNotYetValid
            || error.error() == QSslError::CertificateExpired)
            return Failure::CertificateDate;
    }
    return Failure::Certificate;
}
void FrmURL::setTimeoutMs(int ms) { g_timeoutMs = ms; }

QByteArray FrmURL::postRequest(const QString &url, int &status, const Query &query)
{
    ClientState &state = clientState();
    status = 0;
    m_failure = Failure::None;

    QNetworkAccessManager manager;
    QNetworkRequest req {QUrl(url, QUrl::TolerantMode)};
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

    // Nothing extends this one: a reply that streams without end is cut too.
    QTimer whole;
    whole.setSingleShot(true);
    whole.setInterval(wholeLimitMs());
    // Coarse timers may fire up to 5 % early; the limits are promises.
    silence.setTimerType(Qt::PreciseTimer);
    whole.setTimerType(Qt::PreciseTimer);

    QList<QSslError> sslErrors;
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop,
                     [&](const QList<QSslError> &errors) { sslErrors += errors; });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    for (QTimer *limit : {&silence, &whole}) {
        QObject::connect(limit, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
    }
    // The limit counts silence, and a trickle is silence: it restarts only
    // once another KiB has gone out or come in, so long answers or a long exam
    // on a slow line get through, while a server that sends a byte now and
    // then cannot hold the student past the limit.
    qint64 movedAtStart = 0;
    qint64 sent = 0;
    auto progressed = [&] {
        if (sent + received.size() - movedAtStart >= progressStepBytes()) {
            movedAtStart = sent + received.size();
            silence.start();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        received += reply->readAll();
        if (received.size() > maxReplyBytes()) {
            tooLarge = true;
            loop.quit();
        }
        progressed();
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &silence, [&](qint64 bytesSent, qint64) {
        sent = qMax(sent, bytesSent);
        progressed();
    });

    silence.start();
    whole.start();
    if (!reply->isFinished())
        loop.exec();
    silence.stop();
    whole.stop();
    QObject::disconnect(reply, nullptr, &loop, nullptr);
    QObject::disconnect(reply, nullptr, &silence, nullptr);

    if (!tooLarge)
        received += reply->readAll();
    const bool finished = reply->isFinished() && !timedOut && !tooLarge;
    if (finished && !isTransportError(reply->error()))
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        const bool tls = !sslErrors.isEmpty() || reply->error() == QNetworkReply::SslHandshakeFailedError;
        m_failure = tls ? certificateFailure(sslErrors) : Failure::Line;
    }
    if (!reply->isFinished())
        reply->abort();

    reply->deleteLater();
    if (state.currentReply == reply || state.currentReply.isNull()) {
        state.currentReply = previousReply;
        state.requestBusy = previousBusy && previousReply && !previousReply->isFinished();
    }
    return status == 0 ? QByteArray() : received;
}
