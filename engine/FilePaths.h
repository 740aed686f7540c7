#pragma once
// File names as UTF-8 text on every system. Windows reads a narrow name in
// the ANSI code page, which cannot spell most names ("José" under another
// code page, "Звуки" under any Western one), so there every name goes
// through the wide-character calls; elsewhere the bytes pass as they are.
// Everything that opens or lists files goes through here.
#include <cstdio>
#include <filesystem>
#include <string>

namespace kivander {

// The characters that end a folder's name: '/', and on Windows also '\'.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "/\\";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

// The last part of a path, after its last separator ("Gale.texture").
std::string fileNameOf(const std::string& path);

// std::fopen for a UTF-8 name. Allocates nothing, so the audio thread may
// load a loop with it.
std::FILE* openFile(const char* utf8Path, const char* mode);

// A UTF-8 name as std::filesystem takes it, and back.
std::filesystem::path fsPath(const std::string& utf8Path);
std::string utf8Name(const std::filesystem::path& path);

// An environment variable's value as UTF-8; "" when unset.
std::string environmentText(const char* name);

#ifdef _WIN32
// UTF-8 to and from the wide characters of Windows' own calls; invalid
// UTF-8 becomes U+FFFD.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);
#endif

} // namespace kivander
