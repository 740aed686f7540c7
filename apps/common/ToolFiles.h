#pragma once
// Files as the command-line tools read and write them: every failure names
// the system's reason, and an output appears whole or not at all. Names are
// UTF-8; on Windows '\' separates folders as '/' does.
#include <cstddef>
#include <string>
#include <vector>

namespace kivander::tools {

// Reads the whole file into bytes; returns "" or the reason it cannot
// ("No such file or directory", "Is a directory", ...).
std::string readFile(const std::string& path, std::string& bytes);

// Bytes the file system holding `folder` can still take; -1 when unknown.
long long folderFreeSpace(const std::string& folder);

// Texture files by name, as the window lists them. The folders are those of
// textureFolders() (the user's first), with, for a tool run from a build
// tree, the build's texture library and its clone's presets/ after the
// user's, so that a clone finds "Wind/Gale" before anything is installed.
std::vector<std::string> toolTextureFolders();

struct NamedTexture {
    std::string name; // "Family/Name", or "Name" for a loose file of the user's folder
    std::string path;
};

// Every texture of the folders: the user folder's loose <Name>.texture files
// first, then the library's, each name once (the earliest folder wins).
std::vector<NamedTexture> listToolTextures(const std::vector<std::string>& folders);

// A command line's texture: the file when `arg` names one, else the texture
// of that name ("Wind/Gale", or "mine" for the user's loose mine.texture,
// ".texture" optional), else `arg` as given, for the reader to refuse.
std::string texturePath(const std::string& arg, const std::vector<std::string>& folders);

// A file a tool reads or writes, named as the command line gives it; "-" is
// standard output.
struct NamedFile {
    std::string label; // how messages name it: "--out", "input", ...
    std::string path;
    bool output = false;
};

// What no tool may do with these files, checked before any work: write an
// output that is the same file as an input or as another output (however
// spelt: through links, "./" or "..", "-" and /dev/stdout; on Windows also
// in another case or with the other separator), or write into
// anything but a regular file, a character device or a FIFO. Returns "" or
// the first problem, naming both files.
std::string checkFiles(const std::vector<NamedFile>& files);

// "" or why an existing output may not be replaced, as cp would refuse it:
// the user may not write the file (read-only, or someone else's), also
// through a link; or, for a user other than root, the file belongs to
// someone else, whose file a replacement would take over. Checked by
// OutputFile::open and, for a batch, before any work.
std::string outputProblem(const std::string& path);

// True for "-" and for an existing character device or FIFO (/dev/null, a
// pipe, a terminal), and on Windows for a device's name ("NUL", "nul.wav"):
// an output written in place, front to back.
bool isStream(const std::string& path);

// The folder part of a path: "." for a bare name.
std::string folderOf(const std::string& path);

// "" or why new files cannot be made in the folder ("No such file or
// directory", "Permission denied", ...).
std::string folderProblem(const std::string& folder);

// Text written to standard error when a stop signal removes the outputs'
// temporaries (an interrupted render's last word); at most 255 bytes.
void setInterruptNote(const std::string& text);

// An output. A regular file (or a new one) is written to a temporary file
// beside it and renamed over it by commit(), through a link onto the file it
// names; a replaced file keeps its mode, owner and group. Until then the final path is untouched; the temporary is removed
// when the object goes away uncommitted, and also when the program is ended
// by SIGINT, SIGTERM or SIGHUP. A stream (see isStream) is written in place
// and cannot seek. A write beyond the file size limit (ulimit -f) fails with
// its reason instead of ending the program. Threads may each write their own
// output files at the same time.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the path (not a folder) and creates the temporary, or opens the
    // stream; returns "" or the reason, e.g. "No such file or directory" for
    // a missing folder.
    std::string open(const std::string& path);

    // Each returns false on failure, leaving the reason in error().
    bool write(const void* data, std::size_t size);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    bool seek(long long position);
    // Flushes to disk and closes, leaving the final path untouched: a run
    // with several outputs completes them all before it commits any.
    bool complete();
    bool commit(); // completes, if not done yet, and renames into place

    bool seekable() const { return !stream; }
    long long position() const { return at; }
    // Bytes the file system can still take for this file; -1 when unknown or
    // a stream.
    long long freeSpace() const;
    const std::string& error() const { return reason; }
    const std::string& path() const { return finalPath; }

private:
    bool fail();

    int fd = -1;
    int slot = -1; // in the table the signal handler removes
    long long at = 0;
    bool stream = false;
    bool completed = false;
    std::string finalPath; // as given
    std::string target;    // where commit() renames to: the file behind any link
    std::string reason;
};

} // namespace kivander::tools
