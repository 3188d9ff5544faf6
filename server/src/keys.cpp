/*
 * Creates, hashes and recognises computer keys. checkPathKey ties the steps together: keyFromPath
 * cuts the text out of the path, wellFormedKey turns away a wrong shape before any hashing or
 * look-up, and keyHash gives the form in which the store is asked. What newComputerKey makes
 * passes wellFormedKey, so alphabet and length must change in both together.
 */
#include "keys.h"

#include "sodiumstart.h"

#include <sodium.h>

namespace vorlesk {
namespace {

const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
const size_t kKeyLength = 32;

} // namespace

std::string newComputerKey()
{
    startSodium();
    unsigned char random[20]; // 160 bits: exactly 32 base32 characters
    randombytes_buf(random, sizeof random);
    std::string out;
    // At most 4 bits are left over between bytes, and older ones are masked off by & 31. A first
    // byte of 255 gives index 31, '7', and leaves 3 bits; with the next byte there are 11, enough
    // for two characters.
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char byte : random) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out += kAlphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    sodium_memzero(random, sizeof random);
    return out;
}

bool wellFormedKey(std::string_view key)
{
    if (key.size() != kKeyLength)
        return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7')))
            return false;
    return true;
}

std::string keyHash(std::string_view key)
{
    startSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(key.data()), key.size());
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::optional<std::string> keyFromPath(std::string_view path)
{
    // Segments between "/"; the key follows the first "k" segment.
    size_t pos = 0;
    bool next = false;
    // With <= the empty segment after a final slash counts too: "/k/" gives an empty key here, and
    // "/k" gives one at the last return. Both end up as "malformed", not "missing".
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view segment = path.substr(pos, end - pos);
        if (next)
            return std::string(segment);
        if (segment == "k")
            next = true;
        pos = end + 1;
    }
    return next ? std::optional<std::string>(std::string()) : std::nullopt;
}

PathKey checkPathKey(std::string_view path, const std::string &source, Store &store)
{
    PathKey out;
    out.problem = "missing";
    if (auto text = keyFromPath(path)) {
        if (!wellFormedKey(*text)) {
            out.problem = "malformed";
        } else if (auto k = store.keyByHash(keyHash(*text), source)) {
            // Set before the revoked test, so a revoked key can still be named while key stays
            // empty.
            out.id = k->id;
            if (k->revoked.empty()) {
                out.key = std::move(k);
                out.problem.clear();
            } else {
                out.problem = "revoked";
            }
        } else {
            out.problem = "unknown";
        }
    }
    return out;
}

} // namespace vorlesk
