#include "apps/common/ToolFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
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
// no mkostemp; files are opened as bytes, not text.
constexpr int kOpenFlags = O_BINARY | O_NOINHERIT;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM};

int makeTemporary(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(pattern + length - 6, "XXXXXX", 6);
        if (_mktemp_s(pattern, length + 1) != 0) return -1;
        const int fd = ::_open(pattern, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}
#else
constexpr int kOpenFlags = O_CLOEXEC;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

int makeTemporary(char* pattern) { return mkostemp(pattern, O_CLOEXEC); }
#endif

// Temporaries the signal handler removes: fixed storage, since a handler may
// only touch what needs no allocation. Enough for a batch renderer's
// workers (up to 128), its report and a spare few.
constexpr int kSlots = 136;
constexpr std::size_t kPathMax = 4096;
char temporaries[kSlots][kPathMax];
volatile std::sig_atomic_t inUse[kSlots];
// Threads take and give back slots one at a time (the handler needs no lock:
// it runs while they are held off by SignalsHeld or ends the program).
std::mutex slotsLock;

extern "C" void removeTemporariesAndDie(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (inUse[i]) unlink(temporaries[i]);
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

} // namespace

std::string readFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
    if (fd < 0) return std::strerror(errno);
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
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
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) return -1;
    return static_cast<long long>(available.QuadPart);
#else
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
#endif
}

OutputFile::~OutputFile() {
    if (fd >= 0) close(fd);
    if (slot < 0) return;
    const std::lock_guard<std::mutex> lock(slotsLock);
    const SignalsHeld held;
    unlink(temporaries[slot]);
    inUse[slot] = 0;
}

std::string OutputFile::open(const std::string& path) {
    finalPath = path;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return reason = std::strerror(EISDIR);
    const std::string pattern = path + ".XXXXXX";
    if (pattern.size() >= kPathMax) return reason = std::strerror(ENAMETOOLONG);
    const std::lock_guard<std::mutex> lock(slotsLock); // also over the umask's brief change below
    installHandlerOnce();
    const SignalsHeld held;
    for (int i = 0; i < kSlots && slot < 0; ++i)
        if (!inUse[i]) slot = i;
    if (slot < 0) return reason = "too many output files at once";
    std::memcpy(temporaries[slot], pattern.c_str(), pattern.size() + 1);
    fd = makeTemporary(temporaries[slot]);
    if (fd < 0) {
        const int error = errno;
        slot = -1;
        return reason = std::strerror(error);
    }
    inUse[slot] = 1;
#ifndef _WIN32
    // mkstemp makes the file private; an output gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return reason = std::strerror(errno);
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
    const std::size_t slash = finalPath.find_last_of("/\\");
    return folderFreeSpace(slash == std::string::npos ? "." : finalPath.substr(0, slash + 1));
#else
    struct statvfs info {};
    if (fstatvfs(fd, &info) != 0) return -1;
    return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
#endif
}

bool OutputFile::commit() {
#ifdef _WIN32
    if (_commit(fd) != 0) return fail();
#else
    if (fsync(fd) != 0) return fail();
#endif
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) return fail();
    const std::lock_guard<std::mutex> lock(slotsLock);
    const SignalsHeld held;
#ifdef _WIN32
    // Windows renames over an existing file only when asked to.
    if (!MoveFileExA(temporaries[slot], finalPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
        return fail();
    }
#else
    if (std::rename(temporaries[slot], finalPath.c_str()) != 0) return fail();
#endif
    inUse[slot] = 0;
    slot = -1;
    return true;
}

} // namespace kivander::tools
