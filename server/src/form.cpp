/*
 * Decodes form bodies into an ordered list of name and value pairs, and encodes single strings for
 * such bodies. Form::parse cuts the raw body first and decodes each piece afterwards, so an
 * encoded "&" or "=" stays part of its text. One bad item refuses the whole body, so a caller gets
 * either every pair or no form.
 */
#include "form.h"

#include "text.h"

namespace vorlesk {

// The value of each byte as a hex digit, -1 for the others.
static const signed char *hexDigits()
{
    // Built once, on the first call; the pointer handed out stays valid because the table is
    // static.
    static const auto table = [] {
        struct Table
        {
            signed char v[256];
        } t;
        for (int c = 0; c < 256; ++c)
            t.v[c] = c >= '0' && c <= '9' ? char(c - '0')
                : c >= 'a' && c <= 'f'    ? char(c - 'a' + 10)
                : c >= 'A' && c <= 'F'    ? char(c - 'A' + 10)
                                          : -1;
        return t;
    }();
    return table.v;
}

std::string percentDecode(std::string_view s)
{
    const signed char *hex = hexDigits();
    // Decoding never makes a text longer, so the input's size is room enough; the unused tail is
    // cut off at the end.
    std::string out(s.size(), '\0');
    char *o = out.data();
    const char *p = s.data();
    const char *const end = p + s.size();
    while (p < end) {
        const char c = *p++;
        int hi, lo;
        // p is already past the "%", so two more bytes must remain. "%41" gives 4 * 16 + 1 = 65,
        // "A". Decoded bytes are not looked at again: "%2B" stays a "+".
        if (c == '+') {
            *o++ = ' ';
        } else if (c == '%' && end - p >= 2 && (hi = hex[static_cast<unsigned char>(p[0])]) >= 0
                   && (lo = hex[static_cast<unsigned char>(p[1])]) >= 0) {
            *o++ = char(hi * 16 + lo);
            p += 2;
        } else {
            // A "%" without two hex digits stays as it is.
            *o++ = c;
        }
    }
    out.resize(size_t(o - out.data()));
    return out;
}

std::string percentEncode(std::string_view s)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 127. A blank becomes "%20",
    // not "+".
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<Form> Form::parse(std::string_view body)
{
    Form f;
    size_t pos = 0;
    // pos may equal the size, after a final "&" or for an empty body; the item is then empty and
    // is skipped. An empty body gives a form without pairs.
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        std::string_view item =
            body.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!item.empty()) {
            // Checked before decoding, so the 257th item that is not empty ends the work at once.
            if (f.m_pairs.size() == maxFields)
                return std::nullopt;
            size_t eq = item.find('=');
            std::string name = percentDecode(item.substr(0, eq));
            std::string value =
                eq == std::string_view::npos ? std::string() : percentDecode(item.substr(eq + 1));
            // Checked after decoding, since %XX can produce any byte.
            if (!validUtf8(name) || !validUtf8(value))
                return std::nullopt;
            f.m_pairs.emplace_back(std::move(name), std::move(value));
        }
        if (amp == std::string_view::npos)
            break;
        pos = amp + 1;
    }
    return f;
}

std::optional<std::string> Form::find(std::string_view name) const
{
    for (const auto &p : m_pairs)
        if (p.first == name)
            return p.second;
    return std::nullopt;
}

} // namespace vorlesk
