#pragma once
// Judges a .texture file as a user preset: what would keep it from loading
// or from sounding as its author meant.
#include <cstddef>
#include <string>
#include <vector>

namespace kivander {

struct CheckReport {
    std::vector<std::string> problems; // each one line; none for a clean preset
    std::vector<std::string> notes;    // worth knowing, not wrong
};

// bytes: the whole file. loopFolder: where user loops are read from, ending
// in '/' (see engine/LoopFolder.h); long names must fit behind it.
CheckReport checkPreset(const std::string& bytes, const std::string& loopFolder);

// The one gate every front end puts a preset through before playing it: ""
// when the bytes play as their author meant (checked against the user loop
// folder), else the problems, "; "-separated.
std::string presetProblem(const void* bytes, std::size_t size);

} // namespace kivander
