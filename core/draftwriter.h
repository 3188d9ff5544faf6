#pragma once

#include "core/draftfile.h"

#include <QString>
#include <QStringList>

#include <memory>

// Writes drafts on a thread of its own, so that a slow disk never holds up
// the page: the newest draft handed over wins over one not yet written.
// A draft goes to the first of its places that takes it; the copy in the
// other places is removed then, so no older draft stays behind.
class DraftWriter
{
public:
    DraftWriter();
    ~DraftWriter(); // finishes the write under way
    DraftWriter(const DraftWriter &) = delete;
    DraftWriter &operator=(const DraftWriter &) = delete;

    void put(const QStringList &places, const Drafts::Draft &draft);
    // Waits until nothing is pending or being written; false on timeout.
    bool waitIdle(int timeoutMs = 30000);
    // Writes at once on the calling thread (after what is pending).
    bool writeNow(const QStringList &places, const Drafts::Draft &draft);

    int writesDone() const;
    int writesFailed() const; // writes that no place took
    // Where the last write went: its index in the places, -1 nowhere, -2 none yet.
    int lastPlace() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
