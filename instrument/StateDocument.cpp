/*
 * Writes and reads the saved-state container: a little-endian magic, a little-endian length, an
 * XML document and a zero byte. writeStateBlock builds a flat Root document, escaping each
 * element's text. readStateBlock checks the header, cuts the text at its first zero byte and hands
 * it to Reader. Reader parses strictly and gathers each root child's name and its whole text.
 * Reader keeps one position into a borrowed string, and every method advances it.
 */
#include "instrument/StateDocument.h"

#include <cstdint>
#include <cstring>

#include "instrument/QuotedText.h"

namespace kivander {

namespace {

// Written and read as the first four bytes of every block.
constexpr std::uint32_t kStateMagic = 0x21324356;

void appendLittleEndian(std::string& out, std::uint32_t v) {
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xffu);
}

std::uint32_t readLittleEndian(const unsigned char* p) {
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}

// The code point of the character at pos, moving pos past it; a byte that
// starts no valid UTF-8 sequence stands for itself.
std::uint32_t nextCodePoint(const std::string& s, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    // A byte that starts no valid sequence has length 0, and ASCII has length 1; both consume one
    // byte.
    const std::size_t length = lead < 0x80 ? 1 : utf8SequenceLength(s, pos);
    if (length <= 1) {
        ++pos;
        return lead;
    }
    // The mask keeps the lead's payload bits: 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
    std::uint32_t code = lead & (0x7fu >> length);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3fu);
    pos += length;
    return code;
}

bool writtenAsIs(std::uint32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the string's own terminator when c is 0, hence c != 0, so a NUL is written
    // as "&#0;".
    return c < 0x80 && std::strchr(" .,;:-()_+=?!$#@[]/|*%~{}'\\\n\r", static_cast<int>(c)) != nullptr && c != 0;
}

// Text as the framework's writer escapes it, so states stay byte for byte
// what earlier versions wrote.
void appendEscaped(std::string& out, const std::string& text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::uint32_t c = nextCodePoint(text, pos);
        // Anything outside the as-is set becomes a reference: a tab becomes "&#9;", é becomes
        // "&#233;", and a stray byte 0xFF becomes "&#255;".
        if (writtenAsIs(c))
            out += static_cast<char>(c);
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '<')
            out += "&lt;";
        else
            out += "&#" + std::to_string(c) + ";";
    }
}

// A reader for the flat documents states hold. It takes what a well-formed
// XML writer may put around them (a declaration, comments, a doctype,
// attributes, CDATA, character references) and refuses anything malformed.
class Reader {
public:
    explicit Reader(const std::string& text) : s(text) {}

    // Appends as it parses, so a failed parse can leave some elements behind; readStateBlock
    // passes a scratch vector. Text directly inside the root is read and dropped.
    bool document(std::vector<StateElement>& elements) {
        skipMisc();
        if (!startsWith("<")) return false;
        std::string rootName;
        bool empty = false;
        if (!startTag(rootName, empty)) return false;
        if (!empty) {
            for (;;) {
                std::string ignored;
                if (!text(ignored)) return false;
                // text stops at any '<'; "</" here closes the root, and anything else opens a
                // child.
                if (startsWith("</")) break;
                std::string name, content;
                if (!element(name, content, 0)) return false;
                elements.emplace_back(std::move(name), std::move(content));
            }
            if (!endTag(rootName)) return false;
        }
        skipMisc();
        return pos == s.size();
    }

private:
    bool startsWith(const char* p) const { return s.compare(pos, std::strlen(p), p) == 0; }
    bool atEnd() const { return pos >= s.size(); }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipSpace() {
        while (!atEnd() && isSpace(s[pos])) ++pos;
    }
    bool skipPast(const char* end) {
        const std::size_t at = s.find(end, pos);
        if (at == std::string::npos) return false;
        pos = at + std::strlen(end);
        return true;
    }

    // Declarations, processing instructions, comments and a doctype around the root.
    void skipMisc() {
        for (;;) {
            skipSpace();
            // When a closing marker is missing, skipPast leaves pos where it was, so the loop
            // returns and the caller's next test fails.
            if (startsWith("<?") && skipPast("?>")) continue;
            if (startsWith("<!--") && skipPast("-->")) continue;
            if (startsWith("<!DOCTYPE") && skipPast(">")) continue;
            return;
        }
    }

    bool name(std::string& out) {
        const std::size_t start = pos;
        while (!atEnd() && !isSpace(s[pos]) && s[pos] != '>' && s[pos] != '/' && s[pos] != '=' && s[pos] != '<') ++pos;
        out = s.substr(start, pos - start);
        return !out.empty();
    }

    bool startTag(std::string& tag, bool& empty) {
        // Called only with pos on '<'.
        ++pos; // '<'
        if (!name(tag)) return false;
        for (;;) {
            skipSpace();
            if (atEnd()) return false;
            if (startsWith("/>")) {
                pos += 2;
                empty = true;
                return true;
            }
            if (s[pos] == '>') {
                ++pos;
                empty = false;
                return true;
            }
            std::string attribute, value;
            if (!name(attribute)) return false;
            skipSpace();
            if (atEnd() || s[pos] != '=') return false;
            ++pos;
            skipSpace();
            // Attribute values are skipped unread; only a matching closing quote is required, so
            // 'x' may hold double quotes.
            if (atEnd() || (s[pos] != '"' && s[pos] != '\'')) return false;
            const char quote = s[pos++];
            const std::size_t close = s.find(quote, pos);
            if (close == std::string::npos) return false;
            pos = close + 1;
        }
    }

    bool endTag(const std::string& tag) {
        if (!startsWith("</")) return false;
        pos += 2;
        std::string closing;
        // An empty name fails here, and the closing name must equal the opening one exactly.
        if (!name(closing) || closing != tag) return false;
        skipSpace();
        if (atEnd() || s[pos] != '>') return false;
        ++pos;
        return true;
    }

    bool reference(std::string& out) {
        const std::size_t semicolon = s.find(';', pos);
        // At most 11 characters between '&' and ';', which is room for "#x10FFFF"; anything longer
        // fails.
        if (semicolon == std::string::npos || semicolon - pos > 12) return false;
        const std::string entity = s.substr(pos + 1, semicolon - pos - 1);
        pos = semicolon + 1;
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string digits = entity.substr(hex ? 2 : 1);
            // Seven digits cannot overflow 32 bits: 9999999 and 0xFFFFFFF both fit.
            if (digits.empty() || digits.size() > 7) return false;
            std::uint32_t code = 0;
            for (char c : digits) {
                int d = c >= '0' && c <= '9' ? c - '0' : -1;
                if (hex && d < 0 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) d = (c | 0x20) - 'a' + 10;
                if (d < 0) return false;
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
            }
            // Zero, surrogates and values past U+10FFFF are refused, so appendUtf8 only ever gets
            // valid code points.
            if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
            appendUtf8(out, code);
        } else {
            return false;
        }
        return true;
    }

    // Character data up to the next tag, comments left out; text that is
    // only white space counts as none.
    bool text(std::string& out) {
        std::string run;
        for (;;) {
            if (atEnd()) return false;
            if (startsWith("<!--")) {
                if (!skipPast("-->")) return false;
            } else if (startsWith("<![CDATA[")) {
                const std::size_t end = s.find("]]>", pos);
                if (end == std::string::npos) return false;
                // CDATA contents are taken verbatim; 9 is the length of "<![CDATA[".
                run.append(s, pos + 9, end - pos - 9);
                pos = end + 3;
            } else if (startsWith("<?")) {
                return false; // no processing instructions inside a state
            } else if (s[pos] == '<') {
                break;
            } else if (s[pos] == '&') {
                if (!reference(run)) return false;
            } else {
                run += s[pos++];
            }
        }
        // A run made only of spaces, tabs and line breaks is dropped, so indentation between
        // elements adds nothing.
        bool blank = true;
        for (char c : run) blank = blank && isSpace(c);
        if (!blank) out += run;
        return true;
    }

    // An element and all the text inside it, nested elements' text included.
    bool element(std::string& tag, std::string& content, int depth) {
        // Bounds the recursion: nesting deeper than 65 levels below a root child fails instead of
        // growing the stack.
        if (depth > 64) return false;
        bool empty = false;
        if (!startTag(tag, empty)) return false;
        if (empty) return true;
        for (;;) {
            if (!text(content)) return false;
            if (startsWith("</")) return endTag(tag);
            std::string inner;
            // The nested element's name is dropped and its text joins the same content, so
            // <A>1<B>2</B>3</A> gives A the text "123".
            if (!element(inner, content, depth + 1)) return false;
        }
    }

    const std::string& s;
    std::size_t pos = 0;
};

} // namespace

std::string writeStateBlock(const std::vector<StateElement>& elements) {
    // Element names go in as they are; only the text passes through appendEscaped.
    std::string document = "<Root>";
    for (const auto& [name, text] : elements) {
        document += "<" + name + ">";
        appendEscaped(document, text);
        document += "</" + name + ">";
    }
    document += "</Root>";
    std::string block;
    appendLittleEndian(block, kStateMagic);
    // The length counts the document without the zero byte appended after it.
    appendLittleEndian(block, static_cast<std::uint32_t>(document.size()));
    block += document;
    block += '\0';
    return block;
}

bool readStateBlock(const void* data, std::size_t size, std::vector<StateElement>& elements) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // At least one byte must follow the 8-byte header.
    if (bytes == nullptr || size <= 8 || readLittleEndian(bytes) != kStateMagic) return false;
    // Read as signed, so a stored length with the top bit set counts as non-positive and is
    // refused.
    const auto stored = static_cast<std::int32_t>(readLittleEndian(bytes + 4));
    if (stored <= 0) return false;
    // A stored length beyond the bytes given is cut to what is there, so a shortened block is
    // still parsed as far as it goes.
    std::size_t length = std::min(size - 8, static_cast<std::size_t>(stored));
    // The text ends at its first zero byte, as a C string would.
    const void* zero = std::memchr(bytes + 8, 0, length);
    if (zero != nullptr) length = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - (bytes + 8));
    const std::string text(reinterpret_cast<const char*>(bytes + 8), length);
    std::vector<StateElement> read;
    // elements is replaced only on success, so a failure leaves the caller's vector as it was.
    if (!Reader(text).document(read)) return false;
    elements = std::move(read);
    return true;
}

} // namespace kivander
