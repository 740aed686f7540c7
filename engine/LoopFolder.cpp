/*
 * Finds the per-user data folder and its Loops/ and Presets/ subfolders, and turns a loop name
 * from a preset into a path inside a given folder. userDataFolder picks a platform root ending in
 * "/KIVA/", which the two folder functions extend. resolveUserLoopName asks escapesFolder whether
 * the name leaves the folder, and writes "none" when it does or when the path would not fit.
 */
#include "engine/LoopFolder.h"

#include <cstdlib>
#include <cstring>

#include "engine/FilePaths.h"

namespace kivander {

namespace {

std::string userDataFolder() {
#ifdef _WIN32
    // The roaming application data, which a user can write without rights
    // over Program Files; as UTF-8, since an account named "José" has it in
    // its path.
    if (const std::string appData = environmentText("APPDATA"); !appData.empty()) return appData + "/KIVA/";
    return "C:/Program Files/KIVA/";
#else
    // An empty or relative XDG_DATA_HOME is skipped.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/KIVA/";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/KIVA/";
#endif
}

} // namespace

std::string loopFolder() { return userDataFolder() + "Loops/"; }

std::string presetFolder() { return userDataFolder() + "Presets/"; }

namespace {

bool escapesFolder(const std::string& name) {
    // Callers pass only non-empty names; a colon second, as in "C:x", marks a drive.
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

void resolveUserLoopName(char* slot, int slotSize, const std::string& folder) {
    // Forces a terminator, so a slot filled to its end is read as at most slotSize - 1 characters.
    slot[slotSize - 1] = '\0';
    const std::string name(slot);
    if (name.empty() || name == "none") return;
    const std::string path = folder + name;
    // The path needs room for its terminator: with slotSize 64, a 64-character path becomes
    // "none".
    const bool safe = !escapesFolder(name) && path.size() < static_cast<std::size_t>(slotSize);
    std::strncpy(slot, safe ? path.c_str() : "none", static_cast<std::size_t>(slotSize));
}

} // namespace kivander
