#pragma once
// What the command-line tools say alike: their version, and the programs by
// name or number.
#include <optional>
#include <string>

namespace kivander::tools {

// "kivander-render 1.6.0" and the licence, as --version prints them.
std::string versionText(const std::string& tool);

// A program by name in any case ("bonfire", "BONFIRE") or number 0..9.
std::optional<int> parseProgram(const std::string& text);

} // namespace kivander::tools
