// The sends of one commit, against a real database of either kind:
//   vorlesk-server-store-tests DATABASE      (an empty SQLite file or PostgreSQL database)
// A send that cannot be stored fails alone; the others of its batch are
// stored once, a repeat in the same batch is "already sent", and sends handed
// to the writer threads are answered once each, on disk.
#include "store.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vorlesk;

static int g_failures = 0;

#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            ++g_failures;                                                                                    \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);                                  \
        }                                                                                                    \
    } while (0)

static PendingSend send(int64_t exam, int64_t member, const std::string &answers, bool edit = false)
{
    PendingSend p;
    p.send.examId = exam;
    p.send.member = member;
    p.send.answers = answers;
    p.send.title = "t";
    p.send.received = "2026-01-01 10:00:00";
    p.send.edit = edit;
    return p;
}

static std::string storedAnswers(Store &store, int64_t exam, int64_t member, int *count)
{
    std::string answers;
    *count = 0;
    for (const Submission &s : store.submissionsOfMember(member))
        if (s.examId == exam) {
            ++*count;
            answers = s.answers;
        }
    return answers;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlesk-server-store-tests DATABASE\n");
        return 2;
    }
    auto store = openStore(argv[1]);
    store->ensureSchema();
    for (int64_t m = 1; m <= 40; ++m)
        store->putMember({m, "m" + std::to_string(m), "", "", 1, 1});
    Exam e {0, "s", 1, 1, "T", "2026-01-01 09:00:00", 60, "1|q|1|-1", ""};
    CHECK(store->addExam(e));

    // One batch: good sends around one for an exam that does not exist, a
    // repeat of the same member, and a correction.
    {
        std::vector<PendingSend> sends = {send(e.id, 1, "a1"),     send(e.id, 2, "a2"),
                                          send(e.id + 99, 3, "x"), send(e.id, 1, "again"),
                                          send(e.id, 4, "a4"),     send(e.id, 2, "fixed", true)};
        std::vector<PendingSend *> batch;
        for (PendingSend &p : sends)
            batch.push_back(&p);
        store->writeSends(batch);
        CHECK(!sends[0].error && sends[0].outcome == SendOutcome::Stored);
        CHECK(!sends[1].error && sends[1].outcome == SendOutcome::Stored);
        CHECK(sends[2].error);
        CHECK(!sends[3].error && sends[3].outcome == SendOutcome::AlreadySent);
        CHECK(!sends[4].error && sends[4].outcome == SendOutcome::Stored);
        CHECK(!sends[5].error && sends[5].outcome == SendOutcome::Updated);
        int count = 0;
        CHECK(storedAnswers(*store, e.id, 1, &count) == "a1" && count == 1);
        CHECK(storedAnswers(*store, e.id, 2, &count) == "fixed" && count == 1);
        CHECK(storedAnswers(*store, e.id, 4, &count) == "a4" && count == 1);
        CHECK(store->submissionsOfMember(3).empty());
    }

    // Through the writer threads: every send answered once, and stored by then.
    {
        std::mutex mutex;
        std::condition_variable cv;
        int answered = 0, stored = 0;
        for (int64_t m = 10; m <= 40; ++m)
            store->submitLater(send(e.id, m, "w" + std::to_string(m)).send,
                               [&](SendOutcome o, std::exception_ptr error) {
                                   std::lock_guard<std::mutex> lock(mutex);
                                   ++answered;
                                   stored += !error && o == SendOutcome::Stored;
                                   cv.notify_all();
                               });
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return answered == 31; });
        CHECK(stored == 31);
        lock.unlock();
        for (int64_t m = 10; m <= 40; ++m) {
            int count = 0;
            CHECK(storedAnswers(*store, e.id, m, &count) == "w" + std::to_string(m) && count == 1);
        }
    }
    // A scope that fails before it answers, and a done that throws: every
    // send is still answered, once (none left holding its connection).
    {
        setSendAnswersScope(
            [](const std::function<void()> &) { throw std::runtime_error("audit disk full"); });
        std::mutex mutex;
        std::condition_variable cv;
        int answered = 0;
        for (int64_t m = 41; m <= 50; ++m) {
            store->putMember({m, "m" + std::to_string(m), "", "", 1, 1});
            store->submitLater(send(e.id, m, "s" + std::to_string(m)).send,
                               [&, m](SendOutcome, std::exception_ptr) {
                                   {
                                       std::lock_guard<std::mutex> lock(mutex);
                                       ++answered;
                                       cv.notify_all();
                                   }
                                   if (m % 2)
                                       throw std::runtime_error("reply lost");
                               });
        }
        std::unique_lock<std::mutex> lock(mutex);
        CHECK(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answered == 10; }));
        setSendAnswersScope(nullptr);
    }
    // The versions one member keeps of one exam: an identical repeat adds
    // none; past the bound (in versions or in bytes) nothing is kept; edits
    // count apart; what is kept still restores.
    {
        auto bounded = [&](int64_t member, const std::string &answers, bool edit = false) {
            PendingSend p = send(e.id, member, answers, edit);
            p.send.maxVersions = 3;
            p.send.maxBytes = 1000;
            store->writeSends({&p});
            CHECK(!p.error);
            return p.outcome;
        };
        auto versionsOf = [&](int64_t member) {
            for (const Submission &s : store->submissionsOfMember(member))
                if (s.examId == e.id)
                    return store->versions(s.id);
            return std::vector<SubmissionVersion>();
        };
        const int64_t m = 51;
        store->putMember({m, "m51", "", "", 1, 1});
        CHECK(bounded(m, "v1") == SendOutcome::Stored);
        CHECK(bounded(m, "v1") == SendOutcome::AlreadySent); // a retry
        CHECK(versionsOf(m).size() == 1);
        CHECK(bounded(m, "v2") == SendOutcome::AlreadySent);
        CHECK(bounded(m, "v3") == SendOutcome::AlreadySent);
        CHECK(bounded(m, "v4") == SendOutcome::Bounded); // three sends kept
        CHECK(bounded(m, "v2") == SendOutcome::AlreadySent); // kept already: no bound to meet
        CHECK(versionsOf(m).size() == 3);
        CHECK(bounded(m, "e1", true) == SendOutcome::Updated);
        CHECK(bounded(m, "e1", true) == SendOutcome::Updated); // the same edit again: no copy
        CHECK(bounded(m, std::string(999, 'x'), true) == SendOutcome::Bounded); // 1000 bytes of edits
        CHECK(bounded(m, "v3", true) == SendOutcome::Updated); // shows the kept send again
        const auto kept = versionsOf(m);
        CHECK(kept.size() == 4);
        int count = 0;
        CHECK(storedAnswers(*store, e.id, m, &count) == "v3" && count == 1);
        CHECK(store->restoreVersion(kept.at(0).id) > 0);
        CHECK(storedAnswers(*store, e.id, m, &count) == "v1");
        // A second member has bounds of his own.
        CHECK(bounded(2, "other") == SendOutcome::AlreadySent);
    }
    // Supervisors' logins by computer key: the last one wins, none is 0.
    {
        CHECK(store->supervisorLoginAt(77) == 0);
        store->noteSupervisorLogin(77, 1000);
        store->noteSupervisorLogin(77, 900); // a slower process's older note
        CHECK(store->supervisorLoginAt(77) == 1000);
        store->noteSupervisorLogin(77, 5000);
        CHECK(store->supervisorLoginAt(77) == 5000);
        CHECK(store->supervisorLoginAt(78) == 0);
    }
    if (g_failures)
        std::fprintf(stderr, "%d check(s) failed\n", g_failures);
    return g_failures ? 1 : 0;
}
