// application/x-www-form-urlencoded bodies, decoded the standard way:
// pairs split at "&", name and value at the first "=", "+" is a blank,
// %XX is a byte. The client's first item (its own server URL, no value)
// is kept like any other pair and simply never looked up.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlesk {

class Form
{
public:
    // Nothing when a name or value is not valid UTF-8 or holds a NUL byte,
    // or when there are more than maxFields fields.
    static std::optional<Form> parse(std::string_view body);
    // The client sends at most 14 fields; decoded, each costs some 64 bytes
    // besides its text, so "a&a&a&…" must not become millions of them.
    static constexpr size_t maxFields = 256;

    // First value of the field, or nothing when it is absent.
    std::optional<std::string> find(std::string_view name) const;
    // First value of the field, empty when absent.
    std::string get(std::string_view name) const { return find(name).value_or(std::string()); }
    bool has(std::string_view name) const { return find(name).has_value(); }
    const std::vector<std::pair<std::string, std::string>> &pairs() const { return m_pairs; }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

std::string percentDecode(std::string_view s);
// Encodes every byte but unreserved ones; used by the tests and the demo.
std::string percentEncode(std::string_view s);

} // namespace vorlesk
