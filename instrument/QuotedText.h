#pragma once
// Text from files in messages: UTF-8 checks and a quoting that never puts
// raw binary or terminal controls on the screen.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kivander {

// Length of the well-formed UTF-8 sequence of two to four bytes at pos, or 0.
std::size_t utf8SequenceLength(const std::string& s, std::size_t pos);

// Appends a code point (up to U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, std::uint32_t code);

// True when bytes are well-formed UTF-8, as a JSON string must be.
bool isUtf8(const std::string& bytes);

// bytes in double quotes for a message: printable text as it is, '"' and '\\'
// after a backslash, and every other byte (control characters, bytes that
// are not UTF-8) as \xNN.
std::string quoted(const std::string& bytes);

} // namespace kivander
