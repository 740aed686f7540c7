#include "apps/common/ToolFiles.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <unordered_map>
#include <sys/stat.h>

#include "engine/FilePaths.h"
#include "engine/TextureFolders.h"
#include <unistd.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <sys/statvfs.h>
#endif

namespace kivander::tools {

namespace {

#ifdef _WIN32
// Windows has no signal masks, no hang-up signal, no file size signal and
// no mkostemp; files are opened as bytes, not text. Names are UTF-8, which
// only the wide-character calls take: the temporaries' names are kept wide.
constexpr int kOpenFlags = O_BINARY | O_NOINHERIT;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM};
using PathChar = wchar_t;
using FileInfo = struct _stat64;

std::wstring nativeName(const std::string& path) { return widen(path); }
int statPath(const std::string& path, FileInfo& info) { return _wstat64(widen(path).c_str(), &info); }
int statOpen(int fd, FileInfo& info) { return _fstat64(fd, &info); }
int openPath(const std::string& path, int flags) { return _wopen(widen(path).c_str(), flags); }
int removePath(const wchar_t* path) { return _wunlink(path); }
int writableProblem(const std::string& path) { return _waccess(widen(path).c_str(), 2) == 0 ? 0 : errno; }

// The full path with '.', '..' and the separators resolved; Windows has no
// links to follow.
std::string fullPath(const std::string& path) {
    wchar_t* full = _wfullpath(nullptr, widen(path).c_str(), 0);
    if (full == nullptr) return path;
    std::string text = narrow(full);
    std::free(full);
    return text;
}

int duplicateStandardOutput() {
    const int fd = _dup(1);
    if (fd >= 0) _setmode(fd, O_BINARY);
    return fd;
}
constexpr int kDeviceFlags = O_BINARY | O_NOINHERIT;

int makeTemporary(wchar_t* pattern) {
    const std::size_t length = std::wcslen(pattern);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wmemcpy(pattern + length - 6, L"XXXXXX", 6);
        if (_wmktemp_s(pattern, length + 1) != 0) return -1;
        const int fd = ::_wopen(pattern, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The names Windows keeps for its devices, in any folder, in any case and
// with any extension ("NUL", "nul.wav"): writing there writes to the device.
bool isDeviceName(const std::string& path) {
    std::string name = fileNameOf(path);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX" || name == "CONIN$" || name == "CONOUT$")
        return true;
    return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) && name[3] >= '1' &&
           name[3] <= '9';
}
#else
constexpr int kOpenFlags = O_CLOEXEC;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
using PathChar = char;
using FileInfo = struct stat;

std::string nativeName(const std::string& path) { return path; }
int statPath(const std::string& path, FileInfo& info) { return stat(path.c_str(), &info); }
int statOpen(int fd, FileInfo& info) { return fstat(fd, &info); }
int openPath(const std::string& path, int flags) { return ::open(path.c_str(), flags); }
int removePath(const char* path) { return unlink(path); }
int writableProblem(const std::string& path) { return access(path.c_str(), W_OK) == 0 ? 0 : errno; }

// The path with links, '.' and '..' resolved; the path itself when that fails.
std::string fullPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string text = real;
    std::free(real);
    return text;
}

int makeTemporary(char* pattern) { return mkostemp(pattern, O_CLOEXEC); }
int duplicateStandardOutput() { return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0); }
constexpr int kDeviceFlags = O_CLOEXEC | O_NOCTTY;

bool isDeviceName(const std::string&) { return false; } // a device is a file like any other
#endif

// Written in place rather than replaced: a character device or a FIFO, and
// on Windows a device's reserved name.
bool isDevice(const std::string& path, const FileInfo* info) {
    return isDeviceName(path) || (info != nullptr && (S_ISCHR(info->st_mode) || S_ISFIFO(info->st_mode)));
}

// Temporaries the signal handler removes: fixed storage, since a handler may
// only touch what needs no allocation. Enough for a batch renderer's
// workers (up to 128), its report and a spare few.
constexpr int kSlots = 136;
constexpr std::size_t kPathMax = 4096;
PathChar temporaries[kSlots][kPathMax];
volatile std::sig_atomic_t inUse[kSlots];
// Threads take and give back slots one at a time (the handler needs no lock:
// it runs while they are held off by SignalsHeld or ends the program).
std::mutex slotsLock;

char interruptNote[256];
volatile std::sig_atomic_t interruptNoteLength = 0;

extern "C" void removeTemporariesAndDie(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (inUse[i]) removePath(temporaries[i]);
    if (interruptNoteLength > 0) {
        const auto written = ::write(2, interruptNote, static_cast<unsigned>(interruptNoteLength)); // standard error
        (void)written; // nothing to do if it fails
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal); // ends the program as the signal would have
}

void installHandlerOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
#ifdef _WIN32
    for (const int s : kCleanupSignals) std::signal(s, removeTemporariesAndDie);
#else
    // Past the file size limit a write then fails with EFBIG, which is
    // reported and cleaned up, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int s : kCleanupSignals) {
        struct sigaction previous {};
        sigaction(s, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue; // as under nohup: stay ignored
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
#endif
}

// Blocks the cleanup signals for its lifetime, so that a temporary never
// exists without its slot.
#ifdef _WIN32
struct SignalsHeld {
    SignalsHeld() {}
};
#else
struct SignalsHeld {
    sigset_t previous;
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : kCleanupSignals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &previous);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
};
#endif

const char* const kNotWritable = "not a regular file, a character device or a FIFO";

#ifdef _WIN32
// One text for every spelling of a file. stat() gives Windows files no
// inode: an existing file is its volume's serial number and its index on
// the volume (which also sees through links); a file yet to be made, its
// full path in capitals, as the file system compares names.
class Identities {
public:
    std::string of(const std::string& path) {
        const bool standardOutput = path == "-";
        const HANDLE file =
            standardOutput ? GetStdHandle(STD_OUTPUT_HANDLE)
                           : CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = file != INVALID_HANDLE_VALUE && file != nullptr && GetFileInformationByHandle(file, &info);
        if (!standardOutput && file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (known)
            return "i" + std::to_string(info.dwVolumeSerialNumber) + ":" +
                   std::to_string((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
        if (standardOutput) return "-"; // a console or a pipe
        std::wstring full = widen(fullPath(path));
        CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
        return "p" + narrow(full);
    }
};
#else
// One text for every spelling of a file: its device and inode when it
// exists, else the real path of its folder and its name. Folders' real paths
// are kept, since a batch names many files in few folders.
class Identities {
public:
    std::string of(const std::string& path) {
        struct stat info {};
        if (path == "-" ? fstat(STDOUT_FILENO, &info) == 0 : stat(path.c_str(), &info) == 0)
            return "i" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
        const std::string folder = folderOf(path);
        auto known = realFolders.find(folder);
        if (known == realFolders.end()) known = realFolders.emplace(folder, fullPath(folder)).first;
        const std::size_t slash = path.find_last_of('/');
        return "p" + known->second + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
    }

private:
    std::map<std::string, std::string> realFolders;
};
#endif

// "" or why an output may not be written there.
std::string unwritableKind(const std::string& path) {
    FileInfo info{};
    if (path == "-" || isDeviceName(path) || statPath(path, info) != 0) return {};
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    if (S_ISREG(info.st_mode) || isDevice(path, &info)) return {};
    return kNotWritable;
}

} // namespace

void setInterruptNote(const std::string& text) {
    interruptNoteLength = 0;
    const std::size_t length = std::min(text.size(), sizeof interruptNote - 1);
    std::memcpy(interruptNote, text.data(), length);
    interruptNoteLength = static_cast<std::sig_atomic_t>(length);
}

std::string checkFiles(const std::vector<NamedFile>& files) {
    Identities identities;
    std::unordered_map<std::string, const NamedFile*> seen;
    for (const NamedFile& file : files) {
        if (file.output)
            if (const std::string problem = unwritableKind(file.path); !problem.empty())
                return file.label + " " + file.path + ": " + problem;
        const auto [other, fresh] = seen.emplace(identities.of(file.path), &file);
        if (fresh) continue;
        if (!file.output && !other->second->output) continue; // reading one file twice is harmless
        return file.label + " " + file.path + ": the same file as " + other->second->label + " " + other->second->path;
    }
    return {};
}

std::string outputProblem(const std::string& path) {
    FileInfo info{};
    if (path == "-" || isDeviceName(path) || statPath(path, info) != 0 || !S_ISREG(info.st_mode)) return {};
    if (const int error = writableProblem(path); error != 0) return std::strerror(error);
#ifndef _WIN32
    // Root may give the replacement the file's owner; anyone else would
    // take the file over.
    if (geteuid() != 0 && info.st_uid != geteuid())
        return "belongs to another user (uid " + std::to_string(info.st_uid) + "); a replacement would be yours";
#endif
    return {};
}

bool isStream(const std::string& path) {
    FileInfo info{};
    return path == "-" || isDevice(path, statPath(path, info) == 0 ? &info : nullptr);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparators);
    if (slash == std::string::npos) return ".";
#ifdef _WIN32
    if (slash == 2 && path[1] == ':') return path.substr(0, 3); // "C:\", not the drive's current folder "C:"
#endif
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string folderProblem(const std::string& folder) {
    const int error = writableProblem(folder);
    return error == 0 ? std::string() : std::strerror(error);
}

std::string readFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = openPath(path, O_RDONLY | kOpenFlags);
    if (fd < 0) return std::strerror(errno);
    FileInfo info{};
    if (statOpen(fd, info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        return std::strerror(EISDIR);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return std::strerror(error);
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return {};
}

long long folderFreeSpace(const std::string& folder) {
#ifdef _WIN32
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(widen(folder).c_str(), &available, nullptr, nullptr)) return -1;
    return static_cast<long long>(available.QuadPart);
#else
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
#endif
}

OutputFile::~OutputFile() {
    if (fd >= 0) close(fd);
    if (slot < 0) return; // nothing of ours to remove: never a stream
    const std::lock_guard<std::mutex> lock(slotsLock);
    const SignalsHeld held;
    removePath(temporaries[slot]);
    inUse[slot] = 0;
}

std::string OutputFile::open(const std::string& path) {
    finalPath = target = path;
    if (path == "-") {
        stream = true;
        fd = duplicateStandardOutput();
        return fd < 0 ? reason = std::strerror(errno) : std::string();
    }
    FileInfo info{};
    const bool exists = statPath(path, info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return reason = std::strerror(EISDIR);
    if (isDevice(path, exists ? &info : nullptr)) {
        stream = true; // a device or a pipe is written, never replaced
        fd = openPath(path, O_WRONLY | kDeviceFlags);
        return fd < 0 ? reason = std::strerror(errno) : std::string();
    }
    const bool replaced = exists;
    if (exists) {
        if (!S_ISREG(info.st_mode)) return reason = kNotWritable;
        if (const std::string problem = outputProblem(path); !problem.empty()) return reason = problem;
        target = fullPath(path); // a link stays a link: the file it names is replaced
    }
    const std::basic_string<PathChar> pattern = nativeName(target + ".XXXXXX");
    if (pattern.size() >= kPathMax) return reason = std::strerror(ENAMETOOLONG);
    const std::lock_guard<std::mutex> lock(slotsLock); // also over the umask's brief change below
    installHandlerOnce();
    const SignalsHeld held;
    for (int i = 0; i < kSlots && slot < 0; ++i)
        if (!inUse[i]) slot = i;
    if (slot < 0) return reason = "too many output files at once";
    std::copy(pattern.c_str(), pattern.c_str() + pattern.size() + 1, temporaries[slot]);
    fd = makeTemporary(temporaries[slot]);
    if (fd < 0) {
        const int error = errno;
        slot = -1;
        return reason = std::strerror(error);
    }
    inUse[slot] = 1;
#ifndef _WIN32
    if (replaced) {
        // The replacement is the same file to everyone else: its mode, owner
        // and group. A group the user is not in cannot be given.
        if (info.st_uid != geteuid() || info.st_gid != getegid())
            if (fchown(fd, info.st_uid == geteuid() ? static_cast<uid_t>(-1) : info.st_uid, info.st_gid) != 0)
                return reason = "belongs to group " + std::to_string(info.st_gid) +
                                ", which a replacement cannot keep (" + std::strerror(errno) + ")";
        if (fchmod(fd, info.st_mode & 0777) != 0) return reason = std::strerror(errno);
    } else {
        // mkstemp makes the file private; a new output gets the usual permissions.
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(fd, 0666 & ~mask) != 0) return reason = std::strerror(errno);
    }
#else
    (void)replaced; // Windows files have no owner or mode bits to keep
#endif
    return {};
}

bool OutputFile::fail() {
    reason = std::strerror(errno);
    return false;
}

bool OutputFile::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail();
        done += static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

bool OutputFile::seek(long long position) {
    if (stream) {
        errno = ESPIPE;
        return fail();
    }
#ifdef _WIN32
    if (_lseeki64(fd, position, SEEK_SET) < 0) return fail();
#else
    if (lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) return fail();
#endif
    at = position;
    return true;
}

long long OutputFile::freeSpace() const {
#ifdef _WIN32
    return stream ? -1 : folderFreeSpace(folderOf(target));
#else
    struct statvfs info {};
    if (stream || fstatvfs(fd, &info) != 0) return -1;
    return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
#endif
}

bool OutputFile::complete() {
    if (completed) return true;
#ifdef _WIN32
    if (!stream && _commit(fd) != 0) return fail();
#else
    if (!stream && fsync(fd) != 0) return fail();
#endif
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) return fail();
    completed = true;
    return true;
}

bool OutputFile::commit() {
    if (!complete()) return false;
    if (stream) return true;
    const std::lock_guard<std::mutex> lock(slotsLock);
    const SignalsHeld held;
#ifdef _WIN32
    // Windows renames over an existing file only when asked to.
    if (!MoveFileExW(temporaries[slot], widen(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
        return fail();
    }
#else
    if (std::rename(temporaries[slot], target.c_str()) != 0) return fail();
#endif
    inUse[slot] = 0;
    slot = -1;
    return true;
}

namespace {

// The value of `key` in a CMake cache, or "".
std::string cacheValue(const std::string& cache, const std::string& key) {
    std::ifstream in(cache);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0)
            if (const std::size_t equals = line.find('='); equals != std::string::npos) return line.substr(equals + 1);
    return {};
}

// The build tree holding the running program: its folder or the one above
// (build/apps/kivander-render) when it has a CMakeCache.txt of this
// project; "" for an installed or copied program.
std::string buildTree() {
#ifdef _WIN32
    return {};
#else
    std::error_code error;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (int depth = 0; !error && depth < 2 && !folder.empty(); ++depth, folder = folder.parent_path()) {
        const std::string cache = (folder / "CMakeCache.txt").string();
        if (!cacheValue(cache, "Kivander_SOURCE_DIR").empty()) return cache;
        if (folder == folder.root_path()) break;
    }
    return {};
#endif
}

bool isLooseName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find_first_of("/\\") == std::string::npos;
}

constexpr const char* kTextureExtension = ".texture";

} // namespace

std::vector<std::string> toolTextureFolders() {
    // Read once: a manifest may name a texture on every row.
    static const std::vector<std::string> clone = [] {
        std::vector<std::string> found;
        if (const std::string cache = buildTree(); !cache.empty()) {
            if (std::string library = cacheValue(cache, "KIVANDER_LIBRARY_DIR"); !library.empty())
                found.push_back(library + "/");
            found.push_back(cacheValue(cache, "Kivander_SOURCE_DIR") + "/presets/");
        }
        return found;
    }();
    std::vector<std::string> folders = textureFolders();
    folders.insert(folders.begin() + 1, clone.begin(), clone.end());
    return folders;
}

std::vector<NamedTexture> listToolTextures(const std::vector<std::string>& folders) {
    std::vector<NamedTexture> textures;
    if (folders.empty()) return textures;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(folders.front()), error)) {
        const std::filesystem::path& path = entry.path();
        std::error_code inner;
        if (path.extension() == kTextureExtension && isLooseName(utf8Name(path.filename())) &&
            entry.is_regular_file(inner))
            textures.push_back({utf8Name(path.stem()), utf8Name(path)});
    }
    std::sort(textures.begin(), textures.end(),
              [](const NamedTexture& a, const NamedTexture& b) { return a.name < b.name; });
    for (const LibraryTexture& texture : listTextures(folders)) textures.push_back({texture.name, texture.path});
    return textures;
}

std::string texturePath(const std::string& arg, const std::vector<std::string>& folders) {
    std::error_code error;
    if (arg.empty() || std::filesystem::exists(fsPath(arg), error)) return arg;
    if (const std::string library = findTexture(arg, folders); !library.empty()) return library;
    if (folders.empty() || !isLooseName(arg)) return arg;
    const std::string ext = kTextureExtension;
    const bool hasExtension = arg.size() > ext.size() && arg.compare(arg.size() - ext.size(), ext.size(), ext) == 0;
    const std::string loose = folders.front() + arg + (hasExtension ? "" : ext);
    return std::filesystem::is_regular_file(fsPath(loose), error) ? loose : arg;
}

} // namespace kivander::tools
