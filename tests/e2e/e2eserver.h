#pragma once

// A real vorlesk-server on loopback with a fresh database, for the end-to-end
// tests. The database is prepared with vorlesk-admin (passwords through
// standard input), computer keys required as in every new database, and the
// computers are provisioned with vorlesk-provision from the keys files it
// writes; PostgreSQL runs as a throwaway cluster in a temporary folder.
// Linked as the library vorleske2eserver (tests/CMakeLists.txt).

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace E2E {

enum class Backend { SQLite, PostgreSQL };

struct AdminResult
{
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
    bool ok() const { return finished && exitCode == 0; }
};

// One row of `vorlesk-admin list-submissions --answers`, its grade as stored from `history`.
struct StoredSubmission
{
    QString id;
    QString exam;
    QString member;
    QString name;
    QString received;
    QString grade;
    QString title;
    QString answers;
};

// One row of `vorlesk-admin list-exams`.
struct StoredExam
{
    QString id;
    QString start;
    QString subject;
    QString cohort;
    QString classNumber;
    QString minutes;
    QString teacher; // display name
    QString teacherUser; // the owner
};

class Server
{
public:
    explicit Server(Backend backend);
    ~Server(); // stops the server and removes the cluster
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Makes the database (and the cluster). False with skipReason set when
    // the test cannot run here (no server built, PostgreSQL unavailable), or
    // with error set when something broke.
    bool create();
    QString skipReason;
    QString error;

    // vorlesk-admin --db DATABASE args…, input on standard input.
    AdminResult admin(const QStringList &args, const QByteArray &input = QByteArray());
    // Adds a supervisor (or a teacher of type -101) with a password.
    bool addSupervisor(const QString &user, const QString &displayName, int type, const QString &password);
    // Adds an exam whose document is written to a file first.
    bool addExam(const QString &subject, int cohort, int classNumber, const QString &teacher,
                 const QDateTime &start, int minutes, const QString &document);
    QList<StoredSubmission> submissions();
    QList<StoredExam> exams();

    // vorlesk-provision writes the client's settings into the test's HOME:
    // a student's computer with his member key, a supervisor's with the key
    // of that supervisor (user empty: a key for any supervisor). The keys are
    // issued on first use, for every member known by then.
    // `extra` goes to vorlesk-provision as well (--windows --file F: a .reg file).
    bool provisionStudent(int member, const QString &name, const QStringList &extra = {});
    bool provisionSupervisor(const QString &user, int type = -100);

    // Starts the server; a restart listens on the same port again when it can
    // (a new one otherwise: url() tells). Its clock reads noon of day() at the
    // moment create() ran, plus laterSeconds.
    bool start(int laterSeconds = 0);
    int laterSeconds() const { return m_laterSeconds; }
    bool stop();
    bool running() const;

    QString url() const; // "http://127.0.0.1:PORT/brimol.php"
    // The staff console's exam-day board for an exam, as that supervisor
    // sees it once logged in: member number -> his row (number, name, state,
    // identified, received, handed in, minutes late, versions, key, extra
    // minutes, graded); empty with error set when the console refuses.
    QMap<QString, QJsonArray> consoleBoard(const QString &examId, const QString &user,
                                           const QString &password);
    QDate day() const { return m_day; }
    QDateTime at(int hour, int minute, int second = 0) const;
    QString serverOutput(); // what the server wrote to stderr so far

    static QString backendName(Backend backend);

private:
    bool provision(const QStringList &args);

    Backend m_backend;
    QString m_serverPath;
    QString m_adminPath;
    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_pgParent; // open to the cluster's own user
    QString m_pgDir;
    bool m_pgStarted = false;
    QString m_db;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    int m_consolePort = 0;
    int m_laterSeconds = 0;
    QMap<QString, QString> m_keyFiles; // "members" or a supervisor's user name -> keys file
    QDate m_day;
    qint64 m_clockOffset = 0;
    int m_fileCount = 0;
};

} // namespace E2E

Q_DECLARE_METATYPE(E2E::Backend)

namespace E2E {
// Every flow runs once on each storage.
inline void addBackendRows()
{
    QTest::addColumn<Backend>("backend");
    QTest::newRow("sqlite") << Backend::SQLite;
    QTest::newRow("postgresql") << Backend::PostgreSQL;
}
} // namespace E2E

// Creates the server's database, or skips where that storage cannot run here.
#define E2E_CREATE_SERVER(server)                                                                            \
    do {                                                                                                     \
        if (!(server).create()) {                                                                            \
            if (!(server).skipReason.isEmpty())                                                              \
                QSKIP(qPrintable((server).skipReason));                                                      \
            QFAIL(qPrintable((server).error));                                                               \
        }                                                                                                    \
    } while (false)
