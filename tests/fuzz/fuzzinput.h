// Shared by the fuzz targets: the input cut into arguments at zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QString>
#include <QStringList>
#endif

namespace Fuzz {

// Up to max parts; the last one keeps any further zero bytes.
inline std::vector<std::string> parts(const uint8_t *data, size_t size, size_t max)
{
    std::vector<std::string> out;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && out.size() + 1 < max) {
            out.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    out.push_back(current);
    while (out.size() < max)
        out.emplace_back();
    return out;
}

// A property the target checks failed: report it as a crash with the reason.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

#ifdef QT_CORE_LIB
inline QString text(const std::string &bytes) { return QString::fromUtf8(bytes.data(), int(bytes.size())); }

inline QStringList texts(const uint8_t *data, size_t size, size_t max)
{
    QStringList out;
    for (const std::string &p : parts(data, size, max))
        out << text(p);
    return out;
}
#endif

} // namespace Fuzz
