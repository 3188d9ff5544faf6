// Supervisor passwords: Argon2id hashes from libsodium, never the clear text.
#pragma once
#include <string>

namespace vorlesk {

// Starts libsodium once per process (later calls cost no lock); throws
// std::runtime_error when it cannot.
void startSodium();
// Throws std::runtime_error when libsodium cannot start or runs out of memory.
std::string hashPassword(const std::string &password);
// Constant-time check of a stored hash. An empty or unknown hash still costs
// one full verification, so a missing user takes as long as a wrong password.
bool verifyPassword(const std::string &storedHash, const std::string &password);

} // namespace vorlesk
