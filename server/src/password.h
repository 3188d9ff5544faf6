// Supervisor passwords: Argon2id hashes from libsodium, never the clear text.
#pragma once
#include <string>

namespace vorlesk {

// Throws std::runtime_error when libsodium cannot start or runs out of memory.
std::string hashPassword(const std::string &password);
// Constant-time check of a stored hash. An empty or unknown hash still costs
// one full verification, so a missing user takes as long as a wrong password.
bool verifyPassword(const std::string &storedHash, const std::string &password);

} // namespace vorlesk
