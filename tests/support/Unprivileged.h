#pragma once
// Runs the tools as a user without privileges, as people run them: as root
// (CI's case) every file is writable, so a refusal could not show. When the
// tests run as root, commands go through setpriv as nobody; otherwise they
// run as the user the tests run as.
#include <cstdlib>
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

// Gives the unprivileged user a file or folder (as root; else it is theirs).
inline bool give(const std::string& path) {
    if (!asRoot()) return true;
    const passwd* user = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    return user != nullptr &&
           chown(path.c_str(), user->pw_uid, nogroup != nullptr ? nogroup->gr_gid : user->pw_gid) == 0;
}

} // namespace kivander::unprivileged
