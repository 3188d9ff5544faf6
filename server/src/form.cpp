#include "form.h"

#include "text.h"

namespace vorlesk {

static int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size()
                   && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            // A "%" without two hex digits stays as it is.
            out += c;
        }
    }
    return out;
}

std::string percentEncode(std::string_view s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~') {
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
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        std::string_view item = body.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!item.empty()) {
            if (f.m_pairs.size() == maxFields)
                return std::nullopt;
            size_t eq = item.find('=');
            std::string name = percentDecode(item.substr(0, eq));
            std::string value = eq == std::string_view::npos ? std::string() : percentDecode(item.substr(eq + 1));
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
    for (const auto& p : m_pairs)
        if (p.first == name)
            return p.second;
    return std::nullopt;
}

} // namespace vorlesk
