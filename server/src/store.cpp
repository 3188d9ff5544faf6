#include "store.h"

namespace vorlesk {

static bool startsWith(const std::string& s, const char* p)
{
    return s.rfind(p, 0) == 0;
}

void Store::submitLater(SendRecord send, SendDone done)
{
    SendOutcome outcome = SendOutcome::Stored;
    std::exception_ptr error;
    try {
        outcome = submit(send);
    } catch (...) {
        error = std::current_exception();
    }
    done(outcome, error);
}

InstituteSettings Store::settings()
{
    InstituteSettings s;
    const auto f = flags();
    auto value = [&](const char* name, int64_t fallback) {
        auto it = f.find(name);
        return it == f.end() ? fallback : it->second;
    };
    s.keysRequired = value("keys_required", 1) != 0;
    s.listWindowMinutes = value("list_window_minutes", -1);
    s.lateGraceSeconds = value("late_grace_seconds", s.lateGraceSeconds);
    s.examsWithheld = value("exams_withheld", 0) != 0;
    return s;
}

std::unique_ptr<Store> openStore(const std::string& location, bool create)
{
    if (startsWith(location, "postgresql://") || startsWith(location, "postgres://"))
        return openPgStore(location);
    if (startsWith(location, "pg:"))
        return openPgStore(location.substr(3));
    if (startsWith(location, "sqlite:"))
        return openSqliteStore(location.substr(7), create);
    return openSqliteStore(location, create);
}

#ifndef VORLESK_WITH_PG
std::unique_ptr<Store> openPgStore(const std::string&)
{
    throw StoreError("this build has no PostgreSQL support (libpq was missing)");
}
#endif

} // namespace vorlesk
