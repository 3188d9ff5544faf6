#include "store.h"

namespace vorlesk {

static bool startsWith(const std::string& s, const char* p)
{
    return s.rfind(p, 0) == 0;
}

std::unique_ptr<Store> openStore(const std::string& spec)
{
    if (startsWith(spec, "postgresql://") || startsWith(spec, "postgres://"))
        return openPgStore(spec);
    if (startsWith(spec, "pg:"))
        return openPgStore(spec.substr(3));
    if (startsWith(spec, "sqlite:"))
        return openSqliteStore(spec.substr(7));
    return openSqliteStore(spec);
}

#ifndef VORLESK_WITH_PG
std::unique_ptr<Store> openPgStore(const std::string&)
{
    throw StoreError("this build has no PostgreSQL support (libpq was missing)");
}
#endif

} // namespace vorlesk
