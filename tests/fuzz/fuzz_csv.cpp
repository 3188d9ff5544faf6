// The CSV reader of the admin tool's imports and of the keys files that
// vorlesk-provision reads: whatever it reads, written back it reads the same.
#include "csv.h"
#include "fuzzinput.h"

using namespace vorlesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto rows = parseCsv(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!rows)
        return 0;
    std::string written;
    CsvRows kept;
    for (const auto &row : *rows) {
        Fuzz::check(!row.empty(), "a row has a field");
        if (row.size() == 1 && row[0].empty())
            continue; // a blank line, which reading skips
        std::vector<std::string> fields;
        for (const std::string &f : row)
            fields.push_back(csvField(f));
        written += csvLine(fields);
        kept.push_back(row);
    }
    const auto again = parseCsv(written);
    Fuzz::check(again && *again == kept, "written back, the rows read the same");
    return 0;
}
