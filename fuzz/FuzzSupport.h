#pragma once
// Helpers the harnesses share: a hard check that stops the fuzzer on a broken
// invariant, and files of this process's own for loaders that take a path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kivander::fuzz {

// A failed check must stop the run in the replay build too, where no
// sanitizer watches: trap rather than assert, which NDEBUG removes.
inline void require(bool condition) {
    if (!condition) __builtin_trap();
}

// A fresh folder under the system's temporary folder, removed at exit, so
// parallel fuzzers and replays never share files.
inline const std::string& scratchFolder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivander-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratchFolder(), ignored);
    }) == 0;
    require(removedAtExit);
    return folder;
}

inline void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr);
    require(size == 0 || std::fwrite(data, 1, size, file) == size);
    require(std::fclose(file) == 0);
}

// Writes the input to scratchFolder()/name and returns the path.
inline std::string writeInput(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::string path = scratchFolder() + "/" + name;
    writeFile(path, data, size);
    return path;
}

} // namespace kivander::fuzz
