#include "store.h"

namespace vorlesk {

static bool startsWith(const std::string& s, const char* p)
{
    return s.rfind(p, 0) == 0;
}

void Store::submitLater(int64_t examId, int64_t member, std::string answers, std::string title,
                        std::string received, bool edit, SendDone done)
{
    SendOutcome outcome = SendOutcome::Stored;
    std::exception_ptr error;
    try {
        outcome = submit(examId, member, answers, title, received, edit);
    } catch (...) {
        error = std::current_exception();
    }
    done(outcome, error);
}

std::unique_ptr<Store> openStore(const std::string& location)
{
    if (startsWith(location, "postgresql://") || startsWith(location, "postgres://"))
        return openPgStore(location);
    if (startsWith(location, "pg:"))
        return openPgStore(location.substr(3));
    if (startsWith(location, "sqlite:"))
        return openSqliteStore(location.substr(7));
    return openSqliteStore(location);
}

#ifndef VORLESK_WITH_PG
std::unique_ptr<Store> openPgStore(const std::string&)
{
    throw StoreError("this build has no PostgreSQL support (libpq was missing)");
}
#endif

} // namespace vorlesk
