// Stand-in for the Argon2id hashing of the server, for the fuzz target only:
// the same contract (an empty or overlong stored hash never matches) at no cost.
#include "password.h"

namespace vorlesk {

std::string hashPassword(const std::string &password) { return "plain$" + password; }

bool verifyPassword(const std::string &storedHash, const std::string &password)
{
    const bool usable = !storedHash.empty() && storedHash.size() < 128;
    return usable && storedHash == hashPassword(password);
}

} // namespace vorlesk
