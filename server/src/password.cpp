/*
 * Hashes passwords for storage and checks them against stored hashes. Both ways start libsodium
 * first, and a check without a usable stored hash is run against a random one made in this
 * process.
 */
#include "password.h"

#include "sodiumstart.h"

#include <mutex>
#include <sodium.h>
#include <stdexcept>

namespace vorlesk {

std::string hashPassword(const std::string &password)
{
    startSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

// Made by the first check that needs it; call_once lets threads arriving together share one hash,
// and lets a later call try again if hashing threw.
static const std::string &dummyHash()
{
    static std::once_flag once;
    static std::string hash;
    std::call_once(once, [] {
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        hash = hashPassword(std::string(reinterpret_cast<char *>(random), sizeof random));
    });
    return hash;
}

bool verifyPassword(const std::string &storedHash, const std::string &password)
{
    startSodium();
    bool usable = !storedHash.empty() && storedHash.size() < crypto_pwhash_STRBYTES;
    const std::string &h = usable ? storedHash : dummyHash();
    bool match = crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
    // A match against the dummy hash must not count, hence both conditions.
    return usable && match;
}

} // namespace vorlesk
