#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A local HTTP server for tests (loopback, port 0). It records every request
// and answers each one with the next scripted reply, or the default reply.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
        QList<QPair<QString, QString>> fields; // decoded as a standard form decoder does
        QString field(const QString &name) const;
        QStringList fieldNames() const;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        int delayMs = 0; // wait before answering
        bool neverReply = false; // keep the connection open, answer nothing
        bool drop = false; // close the connection without a reply
        int cutAfter = -1; // send headers and this many body bytes, then close
        bool stallAfterCut = false; // with cutAfter: keep the connection open instead of closing
        int trickleMs = 0; // send the body one byte every trickleMs
    };

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>/brimol.php"
    QString url() const;

    // Replies used in order, one per request; when none is left the default one.
    void enqueue(const Reply &reply);
    void enqueuePayload(const QString &payload); // "debut|" + payload + "|fin", status 200
    void enqueueStatus(int status, const QByteArray &body = QByteArray());
    void setDefaultReply(const Reply &reply);

    QList<Request> requests;
    // How many of them carried this command ("send", "login4", ...).
    int count(const QString &command) const;
    // Waits (bounded, processing events) until at least n requests arrived.
    bool waitForRequests(int n, int timeoutMs = 5000);

    static QByteArray envelope(const QString &payload);
    static QList<QPair<QString, QString>> decodeForm(const QByteArray &body);

signals:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Reply &reply);

    QTcpServer m_server;
    QList<Reply> m_queue;
    Reply m_default;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};
