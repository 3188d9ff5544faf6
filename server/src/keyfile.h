// Issuing computer keys and the keys file that vorlesk-provision reads
// (kind,for,name,email,user_type,key): one way for the admin tool and the
// console.
#pragma once
#include <string>
#include <vector>

#include "store.h"

namespace vorlesk {

// Stores the keys (each created now, with a new secret); their secrets, in order.
std::vector<std::string> issueKeys(Store &store, std::vector<ComputerKey> &keys, const std::string &now);
std::string keysCsv(const std::vector<ComputerKey> &keys, const std::vector<std::string> &secrets,
                    Store &store);

} // namespace vorlesk
