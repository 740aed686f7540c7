#pragma once
// Where user loops and presets live, and how a loop name from a preset file
// becomes a path.
#include <string>

namespace kivander {

// The user loop folder, ending in '/': %APPDATA%/KIVA/Loops/ on Windows
// ("C:/Program Files/KIVA/Loops/" when APPDATA is unset), $XDG_DATA_HOME/KIVA/Loops/
// (default ~/.local/share/KIVA/Loops/) elsewhere.
std::string loopFolder();

// The user preset folder, ending in '/': beside the loop folder.
std::string presetFolder();

// Rewrites one loop-name slot of a user preset in place. Empty and "none"
// stay; any other name is put behind the loop folder. A preset file is
// outside input, so a name that could reach outside the folder (absolute, or
// with a ".." component) or that no longer fits the slot becomes "none".
void resolveUserLoopName(char* slot, int slotSize, const std::string& folder);

} // namespace kivander
