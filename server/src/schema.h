// The database's tables as the numbered steps that brought them where they
// are, each step in the words of both stores, and the one walk along them.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vorlesk {

enum class Dialect { sqlite, postgresql };

// The version the last step brings a database to.
int64_t latestSchemaVersion();

// What the walk needs of a store, inside the transaction that holds it.
struct SchemaAccess
{
    std::function<void(const char *sql)> exec; // several statements, no parameters
    std::function<std::optional<int64_t>(const std::string &name)> flag;
    std::function<void(const std::string &name, int64_t value)> setFlag;
};

// Creates the tables of a new database, or brings one that held them
// already (existed) from the version its "schema_version" flag names up to
// upTo: every step after that version, in order. An older upTo leaves a
// database as that version left it, for the tests of the upgrades.
void walkSchema(Dialect dialect, bool existed, const SchemaAccess &db, int64_t upTo);

} // namespace vorlesk
