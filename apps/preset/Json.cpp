/*
 * Parses JSON text into a JsonValue tree and writes a tree back out as indented text. Parsing is
 * done by a recursive-descent Parser that walks a referenced string with a byte position and a
 * line counter. Any error throws a SyntaxError carrying that line, and parseJson catches it into
 * its result. Strings are decoded to UTF-8 bytes, while numbers are checked but kept as their
 * source token, so writing reproduces them exactly. writeJson prints a value on one line when it
 * fits in 120 columns and otherwise breaks containers apart, packing arrays of numbers onto shared
 * lines.
 */
#include "apps/preset/Json.h"

#include <cstdio>

namespace kivander::presettool {

using kivander::appendUtf8;
using kivander::utf8SequenceLength;

// The token is stored unconverted, so precision and spelling such as "1.50" or "2E3" survive a
// round trip.
JsonValue JsonValue::number(std::string token) {
    JsonValue v;
    v.type = Type::number;
    v.text = std::move(token);
    return v;
}

JsonValue JsonValue::stringValue(std::string bytes) {
    JsonValue v;
    v.type = Type::string;
    v.text = std::move(bytes);
    return v;
}

JsonValue JsonValue::array() {
    JsonValue v;
    v.type = Type::array;
    return v;
}

JsonValue JsonValue::object() {
    JsonValue v;
    v.type = Type::object;
    return v;
}

namespace {

// The top-level value is depth 0 and each container adds one, so a value at depth 64 is accepted
// and one at 65 fails. This bounds the recursion of value, object and array.
constexpr int kMaxDepth = 64;
// A value is written compactly when its starting column plus its compact length is at most this.
constexpr std::size_t kLineWidth = 120;

// Thrown by fail and caught only in parseJson. The line is the counter at the moment scanning
// stopped.
struct SyntaxError {
    std::string message;
    int line;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Parser {
public:
    // Only a reference is kept, so the text must outlive the Parser, as it does for the temporary
    // in parseJson.
    explicit Parser(const std::string& text) : s(text) {}

    JsonValue document() {
        skipSpace();
        JsonValue v = value(0);
        skipSpace();
        if (pos != s.size()) fail("unexpected text after the JSON value");
        return v;
    }

private:
    const std::string& s;
    std::size_t pos = 0;
    // Only skipSpace advances this. Raw newlines inside strings are rejected, so every newline in
    // valid input is counted here.
    int line = 1;

    [[noreturn]] void fail(const std::string& message) const { throw SyntaxError{message, line}; }

    bool at(char c) const { return pos < s.size() && s[pos] == c; }

    void skipSpace() {
        while (pos < s.size()) {
            const char c = s[pos];
            if (c == '\n')
                ++line;
            else if (c != ' ' && c != '\t' && c != '\r')
                break;
            ++pos;
        }
    }

    // Printable ASCII other than space is shown quoted, and anything else as a hex byte, e.g. a
    // tab gives "byte 0x09".
    std::string describeNext() const {
        if (pos >= s.size()) return "the end of the input";
        const auto c = static_cast<unsigned char>(s[pos]);
        char buffer[16];
        if (c > 0x20 && c < 0x7F)
            std::snprintf(buffer, sizeof buffer, "'%c'", c);
        else
            std::snprintf(buffer, sizeof buffer, "byte 0x%02X", c);
        return buffer;
    }

    // The caller must already have skipped whitespace, since dispatch looks only at the byte at
    // pos. The value's line is the line where it starts.
    JsonValue value(int depth) {
        if (depth > kMaxDepth) fail("nesting deeper than 64 levels");
        const int start = line;
        JsonValue v;
        if (at('{'))
            v = object(depth);
        else if (at('['))
            v = array(depth);
        else if (at('"'))
            v = JsonValue::stringValue(quotedString());
        else if (at('-') || (pos < s.size() && isDigit(s[pos])))
            v = number();
        else if (literal("true")) {
            v.type = JsonValue::Type::boolean;
            v.boolean = true;
        } else if (literal("false"))
            v.type = JsonValue::Type::boolean;
        else if (!literal("null"))
            fail("expected a value, found " + describeNext());
        v.line = start;
        return v;
    }

    // No check follows the word, so "nullx" consumes "null" and the leftover 'x' is reported later
    // by the caller, e.g. as unexpected text after the value.
    bool literal(const char* word) {
        const std::string w(word);
        if (s.compare(pos, w.size(), w) != 0) return false;
        pos += w.size();
        return true;
    }

    // Entered with pos on '{'. Members keep source order, and duplicates are found by a linear
    // scan of the members so far, so large objects parse in quadratic time.
    JsonValue object(int depth) {
        JsonValue v = JsonValue::object();
        ++pos;
        skipSpace();
        if (at('}')) {
            ++pos;
            return v;
        }
        for (;;) {
            skipSpace();
            // After a comma a key is required, so a trailing comma as in {"a": 1,} fails here with
            // "found '}'".
            if (!at('"')) fail("expected a key in double quotes, found " + describeNext());
            std::string key = quotedString();
            for (const auto& member : v.members)
                if (member.first == key) fail("duplicate key " + quoted(key));
            skipSpace();
            if (!at(':')) fail("expected ':' after a key, found " + describeNext());
            ++pos;
            skipSpace();
            JsonValue item = value(depth + 1);
            v.add(std::move(key), std::move(item));
            skipSpace();
            if (at('}')) {
                ++pos;
                return v;
            }
            if (!at(',')) fail("expected ',' or '}', found " + describeNext());
            ++pos;
        }
    }

    JsonValue array(int depth) {
        JsonValue v = JsonValue::array();
        ++pos;
        skipSpace();
        if (at(']')) {
            ++pos;
            return v;
        }
        for (;;) {
            skipSpace();
            // A trailing comma as in [1,] reaches value with ']' next and fails with "expected a
            // value".
            v.add(value(depth + 1));
            skipSpace();
            if (at(']')) {
                ++pos;
                return v;
            }
            if (!at(',')) fail("expected ',' or ']', found " + describeNext());
            ++pos;
        }
    }

    // Follows the JSON number grammar. A leading zero ends the integer part, so "01" yields the
    // token "0" and leaves '1' for the caller to reject, and a bare "-" or "1." fails here.
    JsonValue number() {
        const std::size_t start = pos;
        if (at('-')) ++pos;
        if (at('0'))
            ++pos;
        else if (pos < s.size() && isDigit(s[pos]))
            while (pos < s.size() && isDigit(s[pos])) ++pos;
        else
            fail("malformed number");
        if (at('.')) {
            ++pos;
            if (!(pos < s.size() && isDigit(s[pos]))) fail("malformed number: digits must follow '.'");
            while (pos < s.size() && isDigit(s[pos])) ++pos;
        }
        if (at('e') || at('E')) {
            ++pos;
            if (at('+') || at('-')) ++pos;
            if (!(pos < s.size() && isDigit(s[pos]))) fail("malformed number: digits must follow the exponent");
            while (pos < s.size() && isDigit(s[pos])) ++pos;
        }
        return JsonValue::number(s.substr(start, pos - start));
    }

    // Reads exactly four hex digits, most significant first, e.g. "00e9" gives 0xE9.
    unsigned hex4() {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = pos < s.size() ? hexDigit(s[pos]) : -1;
            if (d < 0) fail("\\u must be followed by four hex digits");
            code = code * 16 + static_cast<unsigned>(d);
            ++pos;
        }
        return code;
    }

    void escape(std::string& out) {
        ++pos; // the backslash
        if (pos >= s.size()) fail("unterminated string");
        const char c = s[pos++];
        switch (c) {
        case '"': out += '"'; return;
        case '\\': out += '\\'; return;
        case '/': out += '/'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'u': break;
        // Stepping back makes describeNext name the byte after the backslash, e.g. \x gives
        // "unknown escape \'x'".
        default: --pos; fail("unknown escape \\" + describeNext());
        }
        unsigned code = hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) fail("\\u escape holds a lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (s.compare(pos, 2, "\\u") != 0) fail("\\u escape holds a lone high surrogate");
            pos += 2;
            const unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("\\u escape holds a lone high surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
    }

    void multibyte(std::string& out) {
        // A zero length marks an invalid sequence. Otherwise the whole sequence is copied
        // verbatim.
        const std::size_t length = utf8SequenceLength(s, pos);
        if (length == 0) fail("invalid UTF-8 in a string");
        out.append(s, pos, length);
        pos += length;
    }

    std::string quotedString() {
        ++pos; // the opening quote
        std::string out;
        for (;;) {
            if (pos >= s.size()) fail("unterminated string");
            const auto c = static_cast<unsigned char>(s[pos]);
            if (c == '"') {
                ++pos;
                return out;
            }
            // Raw bytes below 0x20, including newline and tab, must be escaped inside strings.
            if (c < 0x20) fail("control character in a string (write it as an escape such as \\n)");
            if (c == '\\')
                escape(out);
            else if (c < 0x80)
                out += s[pos++];
            else
                multibyte(out);
        }
    }
};

void writeString(const std::string& bytes, std::string& out) {
    out += '"';
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
                out += buffer;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

bool isContainer(const JsonValue& v) { return v.type == JsonValue::Type::array || v.type == JsonValue::Type::object; }

// Produces a single line with ", " and ": " separators. writePretty also uses this text to measure
// whether a value fits.
void writeCompact(const JsonValue& v, std::string& out) {
    switch (v.type) {
    case JsonValue::Type::null: out += "null"; break;
    case JsonValue::Type::boolean: out += v.boolean ? "true" : "false"; break;
    case JsonValue::Type::number: out += v.text; break;
    case JsonValue::Type::string: writeString(v.text, out); break;
    case JsonValue::Type::array:
        out += '[';
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            if (i > 0) out += ", ";
            writeCompact(v.items[i], out);
        }
        out += ']';
        break;
    case JsonValue::Type::object:
        out += '{';
        for (std::size_t i = 0; i < v.members.size(); ++i) {
            if (i > 0) out += ", ";
            writeString(v.members[i].first, out);
            out += ": ";
            writeCompact(v.members[i].second, out);
        }
        out += '}';
        break;
    }
}

// Writes v starting at `column`, with its inner lines indented by indent + 2.
void writePretty(const JsonValue& v, std::size_t indent, std::size_t column, std::string& out) {
    // Scalars and values that fit are written compactly. For example, at column 10 a 111-byte
    // compact form gives 121 > 120 and is broken up. The compact form is rebuilt at each nesting
    // level.
    std::string compact;
    writeCompact(v, compact);
    if (!isContainer(v) || column + compact.size() <= kLineWidth) {
        out += compact;
        return;
    }
    const std::string inner(indent + 2, ' ');
    if (v.type == JsonValue::Type::array) {
        // Numbers fill lines; anything else takes a line each.
        bool scalars = true;
        // Packing is used only when every item is a number. A single nested container or string
        // puts each item on its own line.
        for (const auto& item : v.items) scalars = scalars && item.type == JsonValue::Type::number;
        out += "[\n" + inner;
        std::size_t at = inner.size();
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            std::string item;
            writeCompact(v.items[i], item);
            if (i > 0) {
                // at tracks the current column. An item joins the line if ", " plus the item still
                // ends within the width, otherwise it starts a new line at the inner indent.
                if (scalars && at + 2 + item.size() <= kLineWidth) {
                    out += ", ";
                    at += 2;
                } else {
                    out += ",\n" + inner;
                    at = inner.size();
                }
            }
            if (scalars) {
                out += item;
                at += item.size();
            } else {
                // Each non-number item begins at the inner indent, so its own fit check starts
                // from that column.
                writePretty(v.items[i], indent + 2, inner.size(), out);
            }
        }
        out += "\n" + std::string(indent, ' ') + "]";
        return;
    }
    out += "{\n";
    for (std::size_t i = 0; i < v.members.size(); ++i) {
        std::string key;
        writeString(v.members[i].first, key);
        out += inner + key + ": ";
        // The column passed counts the indent, the quoted key and ": ", so the value's fit check
        // includes the key prefix on its line.
        writePretty(v.members[i].second, indent + 2, inner.size() + key.size() + 2, out);
        out += i + 1 < v.members.size() ? ",\n" : "\n";
    }
    out += std::string(indent, ' ') + "}";
}

} // namespace

// On failure the error message and line are filled in and value keeps its default. On success
// neither error field is assigned.
JsonParseResult parseJson(const std::string& text) {
    JsonParseResult result;
    try {
        result.value = Parser(text).document();
    } catch (const SyntaxError& e) {
        result.error = e.message;
        result.errorLine = e.line;
    }
    return result;
}

std::string writeJson(const JsonValue& value) {
    std::string out;
    // Writing starts at indent 0 and column 0, and the trailing newline ends the text.
    writePretty(value, 0, 0, out);
    out += '\n';
    return out;
}

} // namespace kivander::presettool
