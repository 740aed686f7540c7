/*
 * Converts between UTF-8 text and what each system's file and environment calls take. On Windows,
 * names go to wide characters through MultiByteToWideChar and come back through
 * WideCharToMultiByte, and files open with _wfopen. Elsewhere the UTF-8 bytes pass unchanged to
 * the narrow C calls.
 */
#include "engine/FilePaths.h"

#include <cstdlib>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace kivander {

std::string fileNameOf(const std::string& path) {
    // A path with no separator is returned whole. On Windows, "a/b\c" gives "c".
    const std::size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

#ifdef _WIN32

std::wstring widen(const std::string& utf8) {
    const int size = static_cast<int>(utf8.size());
    // The first call, with no buffer, returns the length needed; the second fills the string. The
    // length is passed explicitly, so no terminating null is counted or written.
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

std::string narrow(const std::wstring& wide) {
    const int size = static_cast<int>(wide.size());
    std::string utf8(
        static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)),
        '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    return utf8;
}

std::FILE* openFile(const char* utf8Path, const char* mode) {
    // On the stack: no allocation. A name longer than this cannot be opened
    // by a narrow call either.
    wchar_t name[4096], wideMode[8];
    // Length -1 includes the terminator. A result of 0 means the conversion failed, which includes
    // a name too long for the 4096-character buffer.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8Path, -1, name, 4096);
    if (length == 0 || MultiByteToWideChar(CP_UTF8, 0, mode, -1, wideMode, 8) == 0) return nullptr;
    return _wfopen(name, wideMode);
}

std::filesystem::path fsPath(const std::string& utf8Path) { return std::filesystem::path(widen(utf8Path)); }

std::string utf8Name(const std::filesystem::path& path) { return narrow(path.wstring()); }

std::string environmentText(const char* name) {
    // From the process's own wide block: the C library's copy may have
    // passed through the ANSI code page.
    const std::wstring wideName = widen(name);
    // The first call returns the size needed including the terminator, or 0 when the variable is
    // unset. The second returns the length without it, so the resize drops the terminator.
    std::wstring value(GetEnvironmentVariableW(wideName.c_str(), nullptr, 0), L'\0');
    if (value.empty()) return {};
    value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size())));
    return narrow(value);
}

#else

std::FILE* openFile(const char* utf8Path, const char* mode) { return std::fopen(utf8Path, mode); }

std::filesystem::path fsPath(const std::string& utf8Path) { return std::filesystem::path(utf8Path); }

// Here the path's bytes are taken to be UTF-8 already.
std::string utf8Name(const std::filesystem::path& path) { return path.string(); }

std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : std::string();
}

#endif

} // namespace kivander
