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
    for (const auto &[name, data] : files) {
        if (data.size() > 0x7fffffff || name.size() > 0xffff || out.size() > 0x7fffffff)
            throw std::runtime_error("a file too large for the archive");
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
        const uint32_t offset = uint32_t(out.size());
        // Local header: version 2.0, UTF-8 names (bit 11), stored, 1980-01-01.
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, uint32_t(data.size()));
        put32(out, uint32_t(data.size()));
        put16(out, unsigned(name.size()));
        put16(out, 0);
        out += name;
        out += data;
        put32(directory, 0x02014b50);
        put16(directory, 0x0314); // made on Unix
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, uint32_t(data.size()));
        put32(directory, uint32_t(data.size()));
        put16(directory, unsigned(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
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
