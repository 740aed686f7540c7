#pragma once
// Judges a .texture file as a user preset: what would keep it from loading
// or from sounding as its author meant.
#include <string>
#include <vector>

namespace kivander::presettool {

struct CheckReport {
    std::vector<std::string> problems; // each one line; none for a clean preset
    std::vector<std::string> notes;    // worth knowing, not wrong
};

// bytes: the whole file. loopFolder: where user loops are read from, ending
// in '/' (see engine/LoopFolder.h); long names must fit behind it.
CheckReport checkPreset(const std::string& bytes, const std::string& loopFolder);

} // namespace kivander::presettool
