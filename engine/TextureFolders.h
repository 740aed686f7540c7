#pragma once
// Where textures are looked up: the user preset folder first, then the
// system-wide library a package installs. Shared by the editor's menus and
// the command-line tools, so both find the same texture for the same name.
#include <string>
#include <vector>

namespace kivander {

// The folders to search, in order, each ending in '/': presetFolder(), then
// <dir>/kivander/presets/ for every absolute entry of $XDG_DATA_DIRS
// (default /usr/local/share:/usr/share). Folders need not exist.
std::vector<std::string> textureFolders();

struct LibraryTexture {
    std::string name; // "Family/Name"
    std::string path;
};

// Every <Family>/<Name>.texture in the folders, sorted by name, leaving out
// hidden folders and files (a leading '.'). Of textures with the same name
// only the one in the earliest folder is listed, so a user's texture hides a
// library texture of the same name.
std::vector<LibraryTexture> listTextures(const std::vector<std::string>& folders);

// The file of the texture called name ("Family/Name", on Windows also
// "Family\Name"; ".texture" optional) in the earliest folder that has it;
// "" when none does, or when the name is not of that form (no folder outside
// the library can be reached).
std::string findTexture(const std::string& name, const std::vector<std::string>& folders);

} // namespace kivander
