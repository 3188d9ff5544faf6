// libsodium, started once per process for every user of it.
#pragma once

namespace vorlesk {

// Later calls cost no lock; throws std::runtime_error when it cannot start.
void startSodium();

} // namespace vorlesk
