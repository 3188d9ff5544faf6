// The line fails while the answers are being handed in: the reply is cut, it
// stalls, it trickles, it never comes or never ends. The wait stays within the
// client's limit, the student may try again, and the answers stay in the report.

#include "faultfixture.h"

#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "support/testmain.h"

#include "core/answers.h"
#include "core/clientstate.h"
#include "core/frmurl.h"
#include "core/reportfile.h"
#include "net/command.h"
#include "taking/submission.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {

const QString retryConnection = QStringLiteral("فشل الاتصال لانقطاع الخط هل تريد المحاولة من جديد    ");
const QString sent = QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    ");

constexpr int limitMs = 500;

// A line that delivers its reply in chunks: chunkBytes every intervalMs, a
// body of totalBytes (the envelope "debut|ok|fin" at its end), or without end
// when totalBytes is negative.
class ChunkedLine : public QObject
{
public:
    int chunkBytes = 1536;
    int intervalMs = 100;
    int totalBytes = 0;
    int requests = 0;

    ChunkedLine()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/brimol.php").arg(m_server.serverPort());
    }

private:
    void onReadyRead(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const int lengthAt = buffer.toLower().indexOf("content-length:");
        const int length = lengthAt < 0
            ? 0
            : buffer.mid(lengthAt + 15, buffer.indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toInt();
        if (buffer.size() < end + 4 + length)
            return;
        ++requests;
        m_buffers.remove(socket);
        QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n";
        QByteArray body;
        if (totalBytes >= 0) {
            body = QByteArray(totalBytes - 12, ' ') + "debut|ok|fin";
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        }
        socket->write(head + "\r\n");
        auto *timer = new QTimer(socket);
        auto offset = std::make_shared<int>(0);
        const int chunk = chunkBytes;
        const bool endless = totalBytes < 0;
        connect(timer, &QTimer::timeout, socket, [socket, timer, offset, body, chunk, endless] {
            if (!endless && *offset >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(endless ? QByteArray(chunk, 'x') : body.mid(*offset, chunk));
            *offset += chunk;
        });
        timer->start(intervalMs);
    }

    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace

class TestFaultNetwork : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    Faults::ExamDay m_day;

    void prepare(const QString &url)
    {
        TestSupport::useStudent(url);
        QDir(ReportFile::folder()).removeRecursively();
        QDir().mkpath(ReportFile::folder());
    }

    // The one report of the folder holds the answers of the page, whole.
    void checkReport()
    {
        const QStringList names = Faults::reportNames();
        QCOMPARE(names.size(), 1);
        const QStringList fields = ReportFile::splitRecord(readReport(ReportFile::folder() + names[0]));
        QCOMPARE(fields.size(), 11);
        QCOMPARE(fields[ReportFile::ExamId], QStringLiteral("41"));
        QCOMPARE(fields[ReportFile::Answers], Faults::expectedAnswers());
    }

private slots:
    void init()
    {
        m_server.reset(new TestHttpServer);
        TestSupport::writeSettings({{QStringLiteral("url"), m_server->url()},
                                    {QStringLiteral("id_user"), QStringLiteral("17")},
                                    {QStringLiteral("group"), QStringLiteral("no")}});
        TestSupport::resetClient();
        prepare(m_server->url());
    }

    void cleanup()
    {
        if (m_day.countdown)
            m_day.countdown->examRunning = false;
        TestSupport::resetClient();
        m_server.reset();
    }

    void replyFails_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<bool>("waitsForLimit");
        using R = TestHttpServer::Reply;
        R cut;
        cut.body = TestHttpServer::envelope(QStringLiteral("ok"));
        cut.cutAfter = 10;
        R stalled = cut;
        stalled.stallAfterCut = true;
        R silent;
        silent.neverReply = true;
        // One byte every tenth of the limit, as one a second is to 10 s; the
        // whole reply would take twenty limits.
        R trickle;
        trickle.body = QByteArray(200 - 12, ' ') + "debut|ok|fin";
        trickle.trickleMs = limitMs / 10;
        R dropped;
        dropped.drop = true;
        QTest::newRow("cut mid-reply") << cut << false;
        QTest::newRow("cut and stalled") << stalled << true;
        QTest::newRow("never answered") << silent << true;
        QTest::newRow("trickles") << trickle << true;
        QTest::newRow("dropped") << dropped << false;
    }

    // Two failed attempts (Yes, then No): each ends within the limit, the
    // student is free again, and the report sends the same answers later.
    void replyFails()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(bool, waitsForLimit);
        FrmURL::setTimeoutMs(limitMs);
        m_server->setDefaultReply(reply);
        m_day.start();
        QVERIFY(m_day.answerPage());

        DialogScript script;
        script.answers = {QMessageBox::Yes, QMessageBox::No};
        QList<qint64> attempts;
        QElapsedTimer clock;
        clock.start();
        script.onMessage = [&](const Dialogs::MessageCall &) { attempts << clock.restart(); };
        m_day.timeOut();

        QCOMPARE(script.texts().mid(0, 2), (QStringList {retryConnection, retryConnection}));
        QCOMPARE(script.texts().size(), 3); // and where the report waits
        attempts.removeLast();
        for (const qint64 ms : attempts) {
            // Not given up early, and never held past the limit.
            if (waitsForLimit)
                QVERIFY2(ms >= limitMs - 50, qPrintable(QString::number(ms)));
            QVERIFY2(ms < limitMs + 1500, qPrintable(QString::number(ms)));
        }
        QVERIFY(m_day.studentFree());
        QCOMPARE(clientState().quitRequests, 0);
        QVERIFY(m_server->requests.size() >= 2);
        for (const TestHttpServer::Request &r : m_server->requests)
            QCOMPARE(r.field(QStringLiteral("txt")), Faults::expectedAnswers());
        checkReport();

        // The line is back: the stored report delivers the same answers.
        TestHttpServer::Reply ok;
        ok.body = TestHttpServer::envelope(QStringLiteral("ok"));
        m_server->setDefaultReply(ok);
        const int before = m_server->requests.size();
        sendStoredReport(readReport(ReportFile::folder() + Faults::reportNames()[0]), false);
        QCOMPARE(script.texts().last(), sent);
        QCOMPARE(m_server->requests.size(), before + 1);
        QCOMPARE(m_server->requests.last().field(QStringLiteral("txt")), Faults::expectedAnswers());
    }

    // A slow line that keeps delivering whole KiBs is not cut at the limit.
    void slowLineGetsThrough()
    {
        ChunkedLine line;
        line.chunkBytes = 1536;
        line.intervalMs = limitMs / 2;
        line.totalBytes = 6 * 1536; // three limits long
        prepare(line.url());
        FrmURL::setTimeoutMs(limitMs);
        DialogScript script;
        QElapsedTimer clock;
        clock.start();
        const CommandReply reply = runCommand(QStringLiteral("send"));
        QVERIFY(clock.elapsed() > 2 * limitMs);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.payload, QStringLiteral("ok"));
        QVERIFY(script.messages.isEmpty());
    }

    // A reply that streams without end is cut all the same.
    void endlessReplyIsCut()
    {
        ChunkedLine line;
        line.chunkBytes = 4096;
        line.intervalMs = limitMs / 4;
        line.totalBytes = -1;
        prepare(line.url());
        FrmURL::setTimeoutMs(limitMs);
        m_day.start();
        QVERIFY(m_day.answerPage());
        DialogScript script;
        script.answers = {QMessageBox::No};
        QElapsedTimer clock;
        clock.start();
        m_day.timeOut();
        const qint64 ms = clock.elapsed();
        QCOMPARE(line.requests, 1);
        QCOMPARE(script.texts().value(0), retryConnection);
        QCOMPARE(script.texts().value(1),
                 Answers::keptNotSent(ReportFile::folder() + Faults::reportNames().value(0)));
        QVERIFY2(ms >= FrmURL::wholeLimitMs() - 50 && ms < FrmURL::wholeLimitMs() + 1500,
                 qPrintable(QString::number(ms)));
        QVERIFY(m_day.studentFree());
        checkReport();
    }

    // The client's own limit, once: a reply that trickles one byte a second
    // is given up after 10 s, then the retry goes through.
    void realLimitAgainstTrickle()
    {
        QCOMPARE(FrmURL::timeoutMs(), 10000);
        TestHttpServer::Reply trickle;
        trickle.body = TestHttpServer::envelope(QStringLiteral("ok"));
        trickle.trickleMs = 1000; // about 40 s for the whole reply
        m_server->enqueue(trickle);
        m_server->enqueuePayload(QStringLiteral("ok"));
        m_day.start();
        QVERIFY(m_day.answerPage());
        DialogScript script;
        qint64 firstAttempt = -1;
        QElapsedTimer clock;
        clock.start();
        script.onMessage = [&](const Dialogs::MessageCall &) {
            if (firstAttempt < 0)
                firstAttempt = clock.elapsed();
        };
        m_day.timeOut();
        QCOMPARE(script.texts(), (QStringList {retryConnection, sent}));
        QVERIFY2(firstAttempt >= 9950 && firstAttempt < 13000, qPrintable(QString::number(firstAttempt)));
        QCOMPARE(m_server->count(QStringLiteral("send")), 2);
        QCOMPARE(m_server->requests[1].field(QStringLiteral("txt")), Faults::expectedAnswers());
        QCOMPARE(clientState().quitRequests, 1);
        checkReport();
    }
};

VORLESK_TEST_MAIN(TestFaultNetwork)
#include "tst_fault_network.moc"
