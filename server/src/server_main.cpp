// vorlesk-server: the institute's endpoint for the Vorlesk exam client.
#include "attendance.h"
#include "audit.h"
#include "commands.h"
#include "console.h"
#include "httpserver.h"
#include "logins.h"
#include "loglimit.h"
#include "store.h"
#include "text.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>

using namespace vorlesk;

namespace {

// Written only while main reads its options, before it starts other threads, so threadStore can
// read it without a lock.
std::string g_database;

// Gives the calling thread a store of its own, opened on first use and kept until the thread ends.
// When openStore throws, the pointer stays empty, so the next call on that thread tries again.
Store &threadStore()
{
    thread_local std::unique_ptr<Store> store;
    if (!store)
        store = openStore(g_database);
    return *store;
}

// Goes to stdout when asked for with --help, and to stderr with exit code 2 when the command line
// is wrong.
void usage(FILE *out)
{
    // Some numbers in this text are set in main: at most 8 threads, two or four handlers per
    // network thread, five times the free failures per address. A change there needs one here.
    std::fputs("usage: vorlesk-server --db DATABASE [options]\n"
               "  --db DATABASE        SQLite file (created on first start), sqlite:PATH,\n"
               "                       or a PostgreSQL URI postgresql://... / pg:CONNINFO\n"
               "  --listen ADDRESS     numeric address to listen on (default 127.0.0.1)\n"
               "  --port N             port, 0 for a free one (default 8080)\n"
               "  --threads N          network threads (default: cores, at most 8)\n"
               "  --handlers N         threads that run the commands (default: twice the\n"
               "                       network threads with SQLite, four times with\n"
               "                       PostgreSQL, whose queries wait for its replies;\n"
               "                       each has a connection of its own; the sends are\n"
               "                       written by one more with SQLite, four with PostgreSQL)\n"
               "  --max-body BYTES     largest request body accepted (default 4194304)\n"
               "  --max-connections N  simultaneous connections; more wait in the listen\n"
               "                       backlog (default: as many as the open-file limit\n"
               "                       allows, at most 65280)\n"
               "  --per-address N      simultaneous connections from one address (default 256,\n"
               "                       0: no limit; a trusted proxy has none); from one\n"
               "                       network (IPv4 /24, IPv6 /64) four times as many\n"
               "  --listen-backlog N   connections waiting to be accepted, per network\n"
               "                       thread (default 16384; the kernel caps it at\n"
               "                       net.core.somaxconn)\n"
               "  --timeout SECONDS    drop idle connections after this (default 30)\n"
               "  --request-timeout S  a request's headers and body must arrive within this,\n"
               "                       however slowly they trickle (default 20)\n"
               "  --body-memory BYTES  memory for the bodies being read or handled, each\n"
               "                       counted twice (default 268435456); one address may\n"
               "                       use a quarter of it\n"
               "  --trusted-proxy ADDR a reverse proxy on this numeric address names the\n"
               "                       client in its X-Real-IP header (repeatable)\n"
               "  --password-threads N supervisor password checks at once (default 1)\n"
               "  --password-queue N   password checks waiting, more are refused (default 16)\n"
               "  --free-failures N    failed password checks for one user name before the\n"
               "                       next ones are slowed down (default 4; from one\n"
               "                       address five times as many)\n"
               "  --cache-seconds S    how long copies of members, exams, keys and settings\n"
               "                       serve before the database is asked again (default 1;\n"
               "                       other processes' changes show within that time)\n"
               "  --reuse-port         let other vorlesk-server processes listen on the same\n"
               "                       port (they must share a PostgreSQL database)\n"
               "  --console-port N     serve the staff console on this port (default: off;\n"
               "                       0 picks a free one)\n"
               "  --console-listen A   numeric address of the console (default 127.0.0.1)\n"
               "  --console-idle S     a console session unused this long ends (default 1800)\n"
               "  --console-client-url URL  the students' endpoint written into the settings\n"
               "                       files of the computers whose keys the console issues\n"
               "                       (without it the console issues no keys)\n"
               "  --console-provision P the provisioning tool (default vorlesk-provision on PATH)\n"
               "  --clock-offset S     shift the server clock by S seconds (tests)\n"
               "Prints \"listening on http://ADDRESS:PORT/\" once ready; stops on SIGINT/SIGTERM.\n",
               out);
}

// Accepts lo and hi themselves. On failure out keeps its old value, so callers must look at the
// result before using it.
bool numberArg(const char *text, int64_t lo, int64_t hi, int64_t &out)
{
    auto v = parseInt(text);
    if (!v || *v < lo || *v > hi)
        return false;
    out = *v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    HttpOptions opt;
    LoginGateOptions gateOptions;
    unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, which gives 2 threads here; 4
    // cores give 4, and 16 give 8.
    opt.threads = hw == 0 ? 2 : (hw > 8 ? 8 : hw);
    int64_t clockOffset = 0;
    // Zero cannot stand for "off", since --console-port 0 asks for a free port.
    int64_t consolePort = -1; // off
    std::string consoleAddress = "127.0.0.1";
    ConsoleOptions consoleOptions;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i on to the value, so the loop's own ++i then skips it: for "--port 9000" at i = 1
        // it returns argv[2] and the loop goes on at 3. Call it just once per option. The next
        // argument is taken as the value even if it begins with dashes.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vorlesk-server: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        int64_t n = 0;
        // Ends the process, so the assignment after a failed numberArg never runs with n still 0.
        auto bad = [&] {
            std::fprintf(stderr, "vorlesk-server: bad value for %s\n", a.c_str());
            std::exit(2);
        };
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--db") {
            g_database = value();
        } else if (a == "--listen") {
            opt.address = value();
        } else if (a == "--port") {
            // The range keeps the cast to uint16_t exact.
            if (!numberArg(value(), 0, 65535, n))
                bad();
            opt.port = uint16_t(n);
        } else if (a == "--threads") {
            if (!numberArg(value(), 1, 256, n))
                bad();
            opt.threads = unsigned(n);
        } else if (a == "--max-body") {
            // The shift is done in int64_t because 1 << 32 does not fit an int.
            if (!numberArg(value(), 1024, int64_t(1) << 32, n))
                bad();
            opt.maxBody = size_t(n);
        } else if (a == "--max-connections") {
            if (!numberArg(value(), 1, 1000000, n))
                bad();
            opt.connectionLimit = unsigned(n);
        } else if (a == "--listen-backlog") {
            if (!numberArg(value(), 16, 1000000, n))
                bad();
            opt.listenBacklog = unsigned(n);
        } else if (a == "--per-address") {
            if (!numberArg(value(), 0, 1000000, n))
                bad();
            opt.perAddressLimit = unsigned(n);
        } else if (a == "--timeout") {
            if (!numberArg(value(), 1, 3600, n))
                bad();
            opt.timeoutSeconds = unsigned(n);
        } else if (a == "--request-timeout") {
            if (!numberArg(value(), 1, 3600, n))
                bad();
            opt.requestSeconds = unsigned(n);
        } else if (a == "--body-memory") {
            if (!numberArg(value(), 1 << 20, int64_t(1) << 40, n))
                bad();
            opt.bodyMemory = size_t(n);
        } else if (a == "--trusted-proxy") {
            // An empty result means the text was no usable address. The normalised form is the one
            // kept.
            std::string proxy = normalAddress(value());
            if (proxy.empty())
                bad();
            opt.trustedProxies.push_back(proxy);
        } else if (a == "--password-threads") {
            if (!numberArg(value(), 1, 64, n))
                bad();
            gateOptions.threads = unsigned(n);
        } else if (a == "--password-queue") {
            if (!numberArg(value(), 1, 100000, n))
                bad();
            gateOptions.queue = unsigned(n);
        } else if (a == "--free-failures") {
            if (!numberArg(value(), 0, 1000000, n))
                bad();
            gateOptions.freePerUser = unsigned(n);
            // The limit per address follows the one per user and is capped: 4 gives 20, while
            // 300000 gives 1000000 instead of 1500000. The product is taken in int64_t, before the
            // cast.
            gateOptions.freePerAddress = unsigned(std::min<int64_t>(5 * n, 1000000));
        } else if (a == "--handlers") {
            if (!numberArg(value(), 1, 1024, n))
                bad();
            opt.workers = unsigned(n);
        } else if (a == "--cache-seconds") {
            if (!numberArg(value(), 0, 60, n))
                bad();
            // Takes effect at once, not through an options struct, and converts the seconds: 2
            // becomes 2000.
            setCopyLifetime(n * 1000);
        } else if (a == "--console-port") {
            if (!numberArg(value(), 0, 65535, n))
                bad();
            consolePort = n;
        } else if (a == "--console-idle") {
            if (!numberArg(value(), 1, 24 * 3600, n))
                bad();
            consoleOptions.idle = std::chrono::seconds(n);
        } else if (a == "--console-client-url") {
            consoleOptions.clientUrl = value();
        } else if (a == "--console-provision") {
            consoleOptions.provisionTool = value();
        } else if (a == "--console-listen") {
            consoleAddress = normalAddress(value());
            if (consoleAddress.empty())
                bad();
        } else if (a == "--reuse-port") {
            opt.reusePort = true;
        } else if (a == "--clock-offset") {
            // Negative values are allowed, to set the clock back.
            if (!numberArg(value(), -(int64_t(1) << 40), int64_t(1) << 40, n))
                bad();
            clockOffset = n;
        } else {
            std::fprintf(stderr, "vorlesk-server: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    // The database has no default, so a start without --db ends before anything is opened.
    if (g_database.empty()) {
        usage(stderr);
        return 2;
    }

    // Signals go to the main thread only, which waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before the first thread is started, as new threads inherit this mask. A thread
    // with the signals unblocked could receive SIGTERM and end the process without the ordered
    // stop below. A signal that arrives during startup stays pending until sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the other side has closed then fails with an error instead of
    // killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        // Opens the main thread's store, so a database that cannot be opened ends the start here
        // with exit code 1.
        Store &store = threadStore();
        // The schema comes first, because the copies are loaded from its tables.
        store.ensureSchema();
        store.loadCopies();
        if (!store.settings().keysRequired)
            std::fputs(
                "vorlesk-server: computer keys are not required: anyone who knows a member number acts "
                "for that member (vorlesk-admin set keys required)\n",
                stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorlesk-server: cannot open the database: %s\n", e.what());
        return 1;
    }

    // Zero means --handlers was not given. The default is worked out only now because it depends
    // on both --threads and --db, which may come in either order: 8 network threads give 16
    // handlers, or 32 with a network store.
    if (!opt.workers)
        opt.workers = (isNetworkStore(g_database) ? 4 : 2) * opt.threads;
    // Opens the handler thread's store ahead of its first request. A failure is only reported, so
    // the thread goes on.
    opt.handlerStart = [] {
        try {
            threadStore();
        } catch (const std::exception &e) {
            // Tried again with the first request.
            std::fprintf(stderr, "vorlesk-server: storage unavailable: %s\n", e.what());
        }
    };
    // A batch's audit lines in one write, before any of its replies.
    setSendAnswersScope([](const std::function<void()> &answer) {
        // The order of these two declarations matters: locals are destroyed in reverse, so the
        // audit lines are finished before the held replies are let go. Swapped, a reply could
        // leave before its audit line is written.
        HttpServer::HeldReplies replies;
        AuditBatch lines;
        answer();
    });
    // Comes after the scope above is set, so that no batch is answered without it.
    threadStore().startSendWriters();
    // The exam-day board's rows, written by a thread of their own.
    AttendanceRecorder recorder(&threadStore);
    // Registers the address of a local of main, so it has to be taken back before main returns
    // from its normal stop.
    setAttendanceRecorder(&recorder);

    // The callbacks below and the console each get this clock, so --clock-offset shifts them all
    // alike.
    Clock clock(clockOffset);
    // The sends whose member, key and exam are in the copies are taken on
    // the network threads, through the main thread's store, which then
    // reads the copies only.
    Store *copies = &threadStore();
    // Uses the captured pointer because threadStore() called here would open a separate store for
    // each network thread.
    opt.atOnce = [clock, copies](const RequestInfo &info, std::string_view body,
                                 const std::function<void(std::string)> &reply) {
        return handleSendAtOnce(info, body, *copies, clock, reply);
    };
    // With keys required, a request without a valid one is refused before
    // its body is read: from the copies on the network thread, and where
    // they cannot tell, on a handler thread with the database.
    opt.admit = [clock, copies](const RequestInfo &info, bool mayWait) {
        using Admission = HttpOptions::Admission;
        try {
            const std::optional<bool> ok = keyAdmits(info, mayWait ? threadStore() : *copies, clock, mayWait);
            // The empty case is tested first, since *ok has no value then. No answer gives unsure,
            // true gives admit, and false gives refuse.
            return !ok ? Admission::unsure : *ok ? Admission::admit : Admission::refuse;
        } catch (const std::exception &e) {
            logLimited("storage unavailable",
                       std::string("vorlesk-server: storage unavailable: ") + e.what() + "\n");
            // A key that cannot be checked is treated like an invalid one, so an outage lets
            // nobody in.
            return Admission::refuse;
        }
    };
    // Declared before the server, whose handler refers to it, so that it is destroyed after the
    // server.
    LoginGate gate(gateOptions);
    HttpServer server(
        opt, [clock, &gate](const RequestInfo &info, std::string_view body, HttpServer::Reply reply) {
            // A pointer, so that the try covers only the opening of the store; an exception from
            // handling the request is not reported as a storage outage.
            Store *store = nullptr;
            try {
                store = &threadStore();
            } catch (const std::exception &e) {
                // Every request of an outage would write it: once a minute, as at the headers.
                logLimited("storage unavailable",
                           std::string("vorlesk-server: storage unavailable: ") + e.what() + "\n");
                // Even a failed request must be answered, because the server's stop waits for
                // every reply.
                reply({});
                return;
            }
            // The reply is moved away here and must not be used afterwards. Caller gets the
            // function threadStore besides *store: called on another thread, it yields that
            // thread's own store.
            handleBodyLater(info, body, *store, clock, std::move(reply), Caller {&gate, &threadStore});
        });
    try {
        server.start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorlesk-server: %s\n", e.what());
        return 1;
    }
    bool v6 = opt.address.find(':') != std::string::npos;
    // Prints the server's own port, not opt.port, which is 0 when a free one was asked for.
    std::printf("listening on http://%s%s%s:%u/\n", v6 ? "[" : "", opt.address.c_str(), v6 ? "]" : "",
                unsigned(server.port()));
    // Declared outside the block so that both live until main returns. The console comes first
    // because its server is built on a reference to it and must be destroyed before it.
    std::unique_ptr<Console> console;
    std::unique_ptr<ConsoleServer> consoleServer;
    if (consolePort >= 0) {
        console = std::make_unique<Console>(&threadStore, clock, &gate, consoleOptions);
        consoleServer = std::make_unique<ConsoleServer>(*console, consoleAddress, uint16_t(consolePort),
                                                        opt.trustedProxies);
        try {
            consoleServer->start();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "vorlesk-server: %s\n", e.what());
            // The exam server is already running at this point, so it is stopped before the gate
            // its handler uses.
            server.stop();
            gate.stop();
            return 1;
        }
        const bool cv6 = consoleAddress.find(':') != std::string::npos;
        std::printf("console on http://%s%s%s:%u/\n", cv6 ? "[" : "", consoleAddress.c_str(), cv6 ? "]" : "",
                    unsigned(consoleServer->port()));
    }
    // Output to a pipe or file is buffered, and sigwait blocks next; without the flush, a program
    // waiting for the "listening on" line would not see it.
    std::fflush(stdout);

    int sig = 0;
    // Either signal leads to the same stop; sig is not looked at afterwards.
    sigwait(&stopSignals, &sig);
    // The checks still waiting answer their requests at once, so that the
    // server's stop, which waits for every reply, is not held up.
    gate.hurry();
    // Both servers hand work to the gate, so they stop first and the gate after them.
    if (consoleServer)
        consoleServer->stop();
    server.stop();
    gate.stop();
    // Taken back once the servers have stopped and before the recorder, a local of main, is
    // destroyed.
    setAttendanceRecorder(nullptr);
    return 0;
}
