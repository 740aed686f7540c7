#pragma once
// Files as the command-line tools read and write them: every failure names
// the system's reason, and an output appears whole or not at all.
#include <cstddef>
#include <string>

namespace kivander::tools {

// Reads the whole file into bytes; returns "" or the reason it cannot
// ("No such file or directory", "Is a directory", ...).
std::string readFile(const std::string& path, std::string& bytes);

// Bytes the file system holding `folder` can still take; -1 when unknown.
long long folderFreeSpace(const std::string& folder);

// An output written to a temporary file beside its final path and renamed
// over it by commit(). Until then the final path is untouched; the temporary
// is removed when the object goes away uncommitted, and also when the
// program is ended by SIGINT, SIGTERM or SIGHUP. A write beyond the file size
// limit (ulimit -f) fails with its reason instead of ending the program.
// Threads may each write their own output files at the same time.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the path (not a folder) and creates the temporary; returns "" or
    // the reason, e.g. "No such file or directory" for a missing folder.
    std::string open(const std::string& path);

    // Each returns false on failure, leaving the reason in error().
    bool write(const void* data, std::size_t size);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    bool seek(long long position);
    bool commit(); // flushes to disk and renames into place

    long long position() const { return at; }
    // Bytes the file system can still take for this file; -1 when unknown.
    long long freeSpace() const;
    const std::string& error() const { return reason; }
    const std::string& path() const { return finalPath; }

private:
    bool fail();

    int fd = -1;
    int slot = -1; // in the table the signal handler removes
    long long at = 0;
    std::string finalPath;
    std::string reason;
};

} // namespace kivander::tools
