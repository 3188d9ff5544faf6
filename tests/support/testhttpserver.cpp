/*
 * Plays a scripted HTTP server on the loopback interface, driven by the event loop of the test
 * itself. Bytes gather in one buffer per socket until a whole request is there; it is then parsed,
 * recorded and paired with a reply. The reply is sent at once or after a delay, and its fields can
 * make it fail, stall or crawl. A socket's buffer lives until it disconnects, and later steps
 * check that the socket still exists.
 */
#include "testhttpserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    // Port 0 lets the system pick a free port, which port() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    m_default.body = envelope(QStringLiteral("ok"));
}

TestHttpServer::~TestHttpServer()
{
    // abort() emits disconnected, whose handler removes the socket from m_buffers; keys() returns
    // a separate list, so the loop is not disturbed.
    for (QTcpSocket *socket : m_buffers.keys())
        socket->abort();
}

quint16 TestHttpServer::port() const { return m_server.serverPort(); }

QString TestHttpServer::url() const { return QStringLiteral("http://127.0.0.1:%1/brimol.php").arg(port()); }

void TestHttpServer::enqueue(const Reply &reply) { m_queue << reply; }

void TestHttpServer::enqueuePayload(const QString &payload)
{
    Reply reply;
    reply.body = envelope(payload);
    m_queue << reply;
}

void TestHttpServer::enqueueStatus(int status, const QByteArray &body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    m_queue << reply;
}

void TestHttpServer::setDefaultReply(const Reply &reply) { m_default = reply; }

QByteArray TestHttpServer::envelope(const QString &payload)
{
    return QByteArrayLiteral("<html><body>debut|") + payload.toUtf8()
        + QByteArrayLiteral("|fin</body></html>");
}

QList<QPair<QString, QString>> TestHttpServer::decodeForm(const QByteArray &body)
{
    QList<QPair<QString, QString>> out;
    for (QByteArray part : body.split('&')) {
        if (part.isEmpty())
            continue;
        // Plus signs become spaces before percent decoding, so an encoded plus survives: "1+2%2B3"
        // gives "1 2+3".
        part.replace('+', ' ');
        const int eq = part.indexOf('=');
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        out << qMakePair(QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                         QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return out;
}

QString TestHttpServer::Request::field(const QString &name) const
{
    // The first field of that name wins; a missing one gives a null string, which compares equal
    // to an empty one.
    for (const auto &f : fields)
        if (f.first == name)
            return f.second;
    return QString();
}

int TestHttpServer::count(const QString &command) const
{
    int n = 0;
    for (const Request &r : requests)
        n += r.field(QStringLiteral("cmd")) == command;
    return n;
}

QStringList TestHttpServer::Request::fieldNames() const
{
    QStringList names;
    for (const auto &f : fields)
        names << f.first;
    return names;
}

bool TestHttpServer::waitForRequests(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The server has no thread of its own, so requests arrive only while events are processed.
    // Requests recorded before the call count towards n too.
    while (requests.size() < n && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return requests.size() >= n;
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    // Indexing m_buffers with a socket already removed would create a fresh entry for it.
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    // TCP may split a request anywhere, so the bytes are kept and parsing starts afresh with each
    // arrival until the request is complete.
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing Content-Length reads as 0, an empty body. With headerEnd 100 and length 20, the
    // body starts at 104 and 124 bytes are needed.
    const int length = request.headers.value("content-length").toInt();
    if (buffer.size() < headerEnd + 4 + length)
        return; // the body is not all here yet
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    // A leading question mark is dropped for decoding only, or it would become part of the first
    // field's name; request.body keeps it.
    QByteArray decodable = request.body;
    if (decodable.startsWith('?'))
        decodable.remove(0, 1);
    request.fields = decodeForm(decodable);
    requests << request;

    // Chosen before the signal, so a reply queued by a slot of requestReceived serves the next
    // request, while that slot already finds this one in requests.
    const Reply reply = m_queue.isEmpty() ? m_default : m_queue.takeFirst();
    emit requestReceived();
    if (reply.delayMs > 0) {
        // The client may hang up during the delay and the socket be deleted; the guarded pointer
        // then turns null and nothing is sent.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guarded, reply] {
            if (guarded)
                answer(guarded, reply);
        });
    } else {
        answer(socket, reply);
    }
}

void TestHttpServer::answer(QTcpSocket *socket, const Reply &reply)
{
    // The order of these checks ranks the options: neverReply beats drop, drop beats cutAfter, and
    // cutAfter beats trickleMs.
    if (reply.neverReply)
        return;
    if (reply.drop) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status)
        + " X\r\n"
          "Content-Type: text/html; charset=utf-8\r\n"
          "Content-Length: "
        + QByteArray::number(reply.body.size())
        + "\r\n"
          "Connection: close\r\n\r\n";
    // The headers still announce the full length, so the client can tell the body is short:
    // cutAfter 40 of 100 bytes leaves 60 missing. A value of 0 sends the headers alone.
    if (reply.cutAfter >= 0) {
        socket->write(head + reply.body.left(reply.cutAfter));
        socket->flush();
        if (!reply.stallAfterCut)
            socket->disconnectFromHost();
        return;
    }
    if (reply.trickleMs > 0) {
        socket->write(head);
        QPointer<QTcpSocket> guarded(socket);
        auto *timer = new QTimer(this);
        // Shared because the count must outlive this call and the lambda cannot change its own
        // captured copies.
        auto sent = std::make_shared<int>(0);
        const QByteArray body = reply.body;
        connect(timer, &QTimer::timeout, this, [guarded, timer, sent, body] {
            // A body of 3 bytes at 10 ms goes out at about 10, 20 and 30 ms, and the tick at 40 ms
            // closes the connection.
            if (!guarded || *sent >= body.size()) {
                if (guarded)
                    guarded->disconnectFromHost();
                timer->deleteLater();
                return;
            }
            guarded->write(body.mid((*sent)++, 1));
        });
        timer->start(reply.trickleMs);
        return;
    }
    socket->write(head + reply.body);
    // Unlike abort(), this sends the bytes still waiting to be written before it closes.
    socket->disconnectFromHost();
}
