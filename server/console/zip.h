// A zip archive of a few small files, stored without compression (settings
// files of a class: a few kilobytes each).
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace vorlesk {

// Name and contents of each file, in order.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>> &files);

} // namespace vorlesk
