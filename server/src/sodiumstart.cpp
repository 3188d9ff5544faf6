/*
 * Initialises libsodium once; a failed start throws on every call.
 */
#include "sodiumstart.h"

#include <mutex>
#include <sodium.h>
#include <stdexcept>

namespace vorlesk {

void startSodium()
{
    static std::once_flag once;
    static bool ok = false;
    // A result of 1 means already initialised, also a success.
    std::call_once(once, [] { ok = sodium_init() >= 0; });
    if (!ok)
        throw std::runtime_error("libsodium could not start");
}

} // namespace vorlesk
