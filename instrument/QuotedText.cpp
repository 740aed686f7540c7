/*
 * Checks, quotes and encodes UTF-8 text for messages. utf8SequenceLength decodes one multi-byte
 * sequence and refuses overlong, surrogate and out-of-range forms; isUtf8 and quoted walk strings
 * with it, and appendUtf8 encodes one code point.
 */
#include "instrument/QuotedText.h"

#include <cstdio>

namespace kivander {

std::size_t utf8SequenceLength(const std::string& s, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    std::size_t extra;
    unsigned code;
    // ASCII, stray continuation bytes, the overlong leads C0 and C1, and F5..FF all fall through
    // and return 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= extra; ++i) {
        // A position past the end reads as 0, which fails the continuation test, so a cut-off
        // sequence gives 0 without reading out of bounds.
        const auto c = pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0u;
        if ((c & 0xC0u) != 0x80u) return 0;
        code = (code << 6) | (c & 0x3Fu);
    }
    // The smallest code point for each length refuses overlong forms: E0 80 80 decodes to 0, below
    // 0x800, so it gives 0.
    const unsigned smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return extra + 1;
}

bool isUtf8(const std::string& bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t length = utf8SequenceLength(bytes, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string quoted(const std::string& bytes) {
    std::string out = "\"";
    const auto escape = [&out](unsigned char c) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
        out += buffer;
    };
    for (std::size_t pos = 0; pos < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[pos]);
        // Quote and backslash are escaped so that the closing quote cannot be mistaken.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++pos;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++pos;
        } else if (c < 0x80) {
            escape(c); // control characters, DEL
            ++pos;
        } else if (const std::size_t length = utf8SequenceLength(bytes, pos);
                   length > 0 && !(c == 0xC2 && static_cast<unsigned char>(bytes[pos + 1]) < 0xA0)) {
            out.append(bytes, pos, length); // text, but not the C1 controls U+0080..U+009F
            pos += length;
        } else {
            escape(c);
            ++pos;
        }
    }
    return out + '"';
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // For U+00E9: 0xC0 | (0xE9 >> 6) gives 0xC3, and 0x80 | (0xE9 & 0x3F) gives 0xA9.
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

} // namespace kivander
