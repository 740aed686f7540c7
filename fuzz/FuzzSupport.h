#pragma once
// Helpers the harnesses share: a hard check that stops the fuzzer on a broken
// invariant, files of this process's own for loaders that take a path, and
// the list of a corpus's inputs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The inputs of a corpus: each source is a file, or a folder whose regular
// files all count; sorted, so every machine runs them in the same order.
inline std::vector<std::filesystem::path> corpusFiles(const std::vector<std::filesystem::path>& sources) {
    std::vector<std::filesystem::path> files;
    for (const auto& source : sources) {
        if (!std::filesystem::is_directory(source)) {
            files.push_back(source);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(source))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace kivander::fuzz
