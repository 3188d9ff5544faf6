#include "zip.h"

#include <cstdint>
#include <stdexcept>
#include <zlib.h>

namespace vorlesk {
namespace {

void put16(std::string &out, unsigned v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

void put32(std::string &out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

} // namespace

std::string zipArchive(const std::vector<std::pair<std::string, std::string>> &files)
{
    std::string out, directory;
    // No zip64: far beyond what a class's settings files need.
    if (files.size() > 0xfff0)
        throw std::runtime_error("too many files for one archive");
    for (const auto &file : files) {
        const std::string &name = file.first, &data = file.second;
        if (data.size() > 0x7fffffff || name.size() > 0xffff || out.size() > 0x7fffffff)
            throw std::runtime_error("a file too large for the archive");
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
        const uint32_t offset = uint32_t(out.size());
        // What the local header and the directory entry share: version
        // 2.0 needed, UTF-8 names (bit 11), stored, 1980-01-01, no extra field.
        auto common = [&](std::string &to) {
            put16(to, 20);
            put16(to, 0x0800);
            put16(to, 0);
            put16(to, 0);
            put16(to, 0x21);
            put32(to, crc);
            put32(to, uint32_t(data.size()));
            put32(to, uint32_t(data.size()));
            put16(to, unsigned(name.size()));
            put16(to, 0);
        };
        put32(out, 0x04034b50);
        common(out);
        out += name;
        out += data;
        put32(directory, 0x02014b50);
        put16(directory, 0x0314); // made on Unix
        common(directory);
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0100600u << 16); // a file for its owner only: it holds a key
        put32(directory, offset);
        directory += name;
    }
    const uint32_t start = uint32_t(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, unsigned(files.size()));
    put16(out, unsigned(files.size()));
    put32(out, uint32_t(directory.size()));
    put32(out, start);
    put16(out, 0);
    return out;
}

} // namespace vorlesk
