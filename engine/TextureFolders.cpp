/*
 * Lists and finds texture files named "Family/Name" across an ordered list of folders: the user
 * preset folder, then a kivander/presets/ folder under each XDG data directory. listTextures walks
 * two directory levels of every folder and keeps the first path seen for each name. findTexture
 * checks a validated name against each folder in turn. Both follow the order textureFolders gives,
 * so an earlier folder always wins.
 */
#include "engine/TextureFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "engine/FilePaths.h"
#include "engine/LoopFolder.h"

namespace kivander {

namespace fs = std::filesystem;

namespace {

const std::string kExtension = ".texture";

bool isHidden(const fs::path& path) { return utf8Name(path.filename())[0] == '.'; }

// Refuses parts that name the folder itself, its parent, or a deeper path.
bool isFamilyOrName(const std::string& part) {
    return !part.empty() && part != "." && part != ".." && part.find_first_of("/\\") == std::string::npos;
}

} // namespace

std::vector<std::string> textureFolders() {
    std::vector<std::string> folders{presetFolder()};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // An unset or empty variable falls back to the XDG default list.
    const std::string list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // Using start <= size lets a trailing or doubled ':' yield an empty entry, which is then
    // skipped; "/a::/b" gives "/a", "" and "/b".
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        // Relative entries are invalid by the XDG rules and ignored.
        if (!dir.empty() && dir[0] == '/') {
            if (dir.back() != '/') dir += '/';
            const std::string folder = dir + "kivander/presets/";
            // An entry already listed is not added again, so no folder is searched twice.
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
        }
        start = end + 1;
    }
    return folders;
}

std::vector<LibraryTexture> listTextures(const std::vector<std::string>& folders) {
    std::map<std::string, std::string> found; // name -> path, first folder wins
    for (const std::string& folder : folders) {
        std::error_code error;
        // With an error code, a missing or unreadable folder yields no entries and the next folder
        // is tried.
        for (const fs::directory_entry& family : fs::directory_iterator(fsPath(folder), error)) {
            if (isHidden(family.path()) || !family.is_directory(error)) continue;
            std::error_code inner;
            for (const fs::directory_entry& file : fs::directory_iterator(family.path(), inner)) {
                const fs::path& path = file.path();
                if (isHidden(path) || path.extension() != kExtension || !file.is_regular_file(inner)) continue;
                const std::string name = utf8Name(family.path().filename()) + "/" + utf8Name(path.stem());
                // emplace leaves an existing name untouched, so the earliest folder's file is
                // kept, and the map sorts the result by name.
                found.emplace(name, utf8Name(path));
            }
        }
    }
    std::vector<LibraryTexture> textures;
    for (const auto& [name, path] : found) textures.push_back({name, path});
    return textures;
}

std::string findTexture(const std::string& name, const std::vector<std::string>& folders) {
    std::string relative = name;
#ifdef _WIN32
    std::replace(relative.begin(), relative.end(), '\\', '/'); // "Wind\Gale" as Windows users spell it
#endif
    // Strips one trailing ".texture" only when something precedes it, so "Wind/Gale.texture" and
    // "Wind/Gale" match alike.
    if (relative.size() > kExtension.size() &&
        relative.compare(relative.size() - kExtension.size(), kExtension.size(), kExtension) == 0)
        relative.resize(relative.size() - kExtension.size());
    // Only the first slash splits; in "A/B/C" the name part "B/C" is refused by isFamilyOrName.
    const std::size_t slash = relative.find('/');
    if (slash == std::string::npos || !isFamilyOrName(relative.substr(0, slash)) ||
        !isFamilyOrName(relative.substr(slash + 1)))
        return "";
    for (const std::string& folder : folders) {
        const std::string path = folder + relative + kExtension;
        std::error_code error;
        // A missing file and an error both mean the texture is not in this folder.
        if (fs::is_regular_file(fsPath(path), error)) return path;
    }
    return "";
}

} // namespace kivander
