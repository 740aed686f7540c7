/*
 * Text the command-line tools share: the version and licence lines that --version prints, and a
 * program looked up by its name in any case or by its decimal number.
 */
#include "apps/common/ToolText.h"

#include <KivanderVersion.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "instrument/Programs.h"

namespace kivander::tools {

std::string versionText(const std::string& tool) {
    return tool + " " KIVANDER_VERSION_TEXT "\n"
                  "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                  "This is free software: you are free to change and redistribute it.\n"
                  "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::optional<int> parseProgram(const std::string& text) {
    std::string name = text;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < kNumPrograms; ++i)
        if (name == programName(i)) return i;
    // Names are tried first; only text that starts with a digit is read as a base-ten number, so
    // "3x", "-1", an overflowing value or kNumPrograms or more gives nullopt.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long index = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || index >= kNumPrograms) return std::nullopt;
    return static_cast<int>(index);
}

} // namespace kivander::tools
