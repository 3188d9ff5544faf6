// The server's body decoding and its small text readers.
#include "form.h"
#include "fuzzinput.h"
#include "text.h"

using namespace vorlesk;

// Runs one input through the percent coding, the form parser and the number reader, and each
// decoded value of an accepted form through the text readers. Calls whose result is dropped only
// have to survive the text; the others must keep a property, such as a round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    Fuzz::check(percentDecode(percentEncode(body)) == body, "percent coding is lossless");

    auto form = Form::parse(body);
    if (form) {
        for (const auto &p : form->pairs()) {
            Fuzz::check(validUtf8(p.first) && validUtf8(p.second), "decoded fields are UTF-8");
            Fuzz::check(form->has(p.first), "every decoded name is found");
            parseInt(p.second);
            if (auto t = normaliseDateTime(p.second))
                Fuzz::check(normaliseDateTime(*t) == t, "a normalised date-time stays as it is");
            const std::string stripped = stripReserved(p.second);
            Fuzz::check(!hasReserved(stripped), "nothing reserved left");
            trim(p.second);
            split(p.second, "<>");
            // In a reply list, an answers text keeps only its own "<:>".
            const std::string listed = listAnswers(p.second);
            Fuzz::check(listed.find('|') == std::string::npos, "no bar in a listed answer");
            // For "a<:>b" the "<" is at 1 and the three characters from there match; a "<" too
            // near the end gives a shorter piece and fails.
            for (size_t i = listed.find('<'); i != std::string::npos; i = listed.find('<', i + 1))
                Fuzz::check(listed.compare(i, 3, "<:>") == 0, "every listed \"<\" starts \"<:>\"");
            // The test i >= 2 must come first: i is unsigned, so i - 2 would wrap round and
            // compare would throw.
            for (size_t i = listed.find('>'); i != std::string::npos; i = listed.find('>', i + 1))
                Fuzz::check(i >= 2 && listed.compare(i - 2, 3, "<:>") == 0,
                            "every listed \">\" ends \"<:>\"");
            Fuzz::check(!hasReserved(listField(p.second)), "nothing reserved in a listed field");
            Fuzz::check(!hasControlCharacters(escapeText(p.second)),
                        "escaped text shows no control character");
        }
    }
    // Compares values, not spellings, and runs even when the form was refused.
    if (auto v = parseInt(body))
        Fuzz::check(parseInt(std::to_string(*v)) == v, "a number reads back");
    return 0;
}
