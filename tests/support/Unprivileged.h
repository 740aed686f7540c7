#pragma once
// Runs the tools as a user without privileges, as people run them: as root
// (CI's case) every file is writable, so a refusal could not show. When the
// tests run as root, commands go through setpriv as nobody; otherwise they
// run as the user the tests run as.
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kivander::unprivileged {

inline bool asRoot() { return geteuid() == 0; }

// Put in front of a command.
inline std::string prefix() { return asRoot() ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : ""; }

// Whether the unprivileged user can run `program` (setpriv present, the path
// open to others); "" or why not.
inline std::string unavailable(const std::string& program) {
    if (asRoot() && getpwnam("nobody") == nullptr) return "no user nobody";
    const std::string check = prefix() + "test -x '" + program + "' 2>/dev/null";
    return std::system(check.c_str()) == 0 ? "" : "the unprivileged user cannot run " + program;
}

// A folder of the system's temporary folder that others may enter, with a
// copy of `program` in it: the build tree may be closed to the unprivileged
// user (a clone in root's home). Removed with its contents when it goes.
struct Reachable {
    std::string folder, program;
    explicit Reachable(const std::string& original) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivander-user-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        chmod(folder.c_str(), 0755);
        program = folder + "/" + std::filesystem::path(original).filename().string();
        std::error_code error;
        std::filesystem::copy_file(original, program, error);
    }
    ~Reachable() {
        std::error_code error;
        if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
    Reachable(const Reachable&) = delete;
    Reachable& operator=(const Reachable&) = delete;
};

// Gives the unprivileged user a file or folder (as root; else it is theirs).
inline bool give(const std::string& path) {
    if (!asRoot()) return true;
    const passwd* user = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    return user != nullptr &&
           chown(path.c_str(), user->pw_uid, nogroup != nullptr ? nogroup->gr_gid : user->pw_gid) == 0;
}

} // namespace kivander::unprivileged
