#pragma once
// A small strict JSON reader and writer (RFC 8259): the readable form of a
// preset. Numbers keep their source text so the caller decides how to read
// them; every value remembers the line it starts on for error messages.
#include <string>

#include "instrument/QuotedText.h"
#include <utility>
#include <vector>

namespace kivander::presettool {

struct JsonValue {
    enum class Type { null, boolean, number, string, array, object };

    Type type = Type::null;
    bool boolean = false;
    std::string text; // a number's token, or a string's bytes (UTF-8)
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members; // in source order, keys unique
    int line = 0;

    static JsonValue number(std::string token);
    static JsonValue stringValue(std::string bytes);
    static JsonValue array();
    static JsonValue object();
    void add(JsonValue item) { items.push_back(std::move(item)); }
    void add(std::string key, JsonValue value) { members.emplace_back(std::move(key), std::move(value)); }
};

struct JsonParseResult {
    JsonValue value;
    std::string error; // empty on success
    int errorLine = 0;
};

// Parses one JSON document: exactly one value with only whitespace around it,
// UTF-8 strings, no duplicate keys, nesting at most 64 deep.
JsonParseResult parseJson(const std::string& text);

// Writes indented JSON with a final newline: a container that fits in
// 120 columns stays on one line, long arrays of numbers wrap.
std::string writeJson(const JsonValue& value);

using kivander::isUtf8;
using kivander::quoted;

} // namespace kivander::presettool
