// Computer keys: a random secret per computer, carried in the path of the
// URL the computer is provisioned with (".../k/KEY/brimol.php"), so the
// request body keeps its form. The server keeps only their hashes.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "store.h"

namespace vorlesk {

// 32 characters of the lower-case base32 alphabet (160 random bits).
std::string newComputerKey();
bool wellFormedKey(std::string_view key);
// Hex SHA-256: a key is random and long, so a fast hash is the standard.
std::string keyHash(std::string_view key);
// The segment after a "k" segment of the path: nothing when the path names
// no key, the text as found (perhaps malformed) otherwise.
std::optional<std::string> keyFromPath(std::string_view path);

// The valid key a request's path names, or why there is none; a key the
// copies lack is looked up within source's share of the look-ups.
struct PathKey
{
    std::optional<ComputerKey> key;
    std::string problem; // "missing", "malformed", "unknown" or "revoked"
    int64_t id = 0; // the key's number when it is known (revoked)
};
PathKey checkPathKey(std::string_view path, const std::string &source, Store &store);

} // namespace vorlesk
