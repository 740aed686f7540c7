// The tools' shared file rules: an output is never an input or another
// output however it is spelt, and only files, devices and FIFOs take output.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "apps/common/ToolFiles.h"

using namespace kivander::tools;
namespace fs = std::filesystem;

TEST(ToolFiles, OutputsThatAreInputsOrNoFileAreRefused) {
    // The directory is wiped and rebuilt on every run, because the symlink, FIFO and socket made
    // below fail to be created if an earlier run left them behind.
    const fs::path dir = fs::path(KIVANDER_TOOL_TEST_DIR) / "ToolFiles";
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    const std::string d = dir.string();
    std::ofstream(dir / "in.texture") << "preset";
    // The link is relative and names in.texture beside it, so an output given as link.json is the
    // input under another name and extension.
    fs::create_symlink("in.texture", dir / "link.json");
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0644), 0);
    // A bound Unix socket leaves a filesystem entry that is neither a regular file, a device nor a
    // FIFO, which is the kind of output that must be refused.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = d + "/socket";
    // sun_path must also hold a terminating zero, which the zero-initialised address supplies
    // after the copy.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::vector<NamedFile> files;
        std::string problem; // "" when allowed
    };
    // Files are checked in the order listed. A non-empty expected problem only has to appear
    // within checkFiles's message, and the messages quote each path as it was given, such as
    // "d/./in.texture" against "d/in.texture".
    const Case cases[] = {
        {{{"input", d + "/in.texture"}, {"output", d + "/./in.texture", true}},
         "output " + d + "/./in.texture: the same file as input " + d + "/in.texture"},
        {{{"input", d + "/in.texture"}, {"output", d + "/link.json", true}}, "the same file as input"},
        {{{"input", d + "/in.texture"}, {"output", d + "/sub/../in.texture", true}}, "the same file as input"},
        {{{"--out", d + "/new.wav", true}, {"--pad-trace", d + "/sub/../new.wav", true}},
         "--pad-trace " + d + "/sub/../new.wav: the same file as --out " + d + "/new.wav"},
        {{{"--out", "-", true}, {"--pad-trace", "/dev/stdout", true}}, "the same file as --out -"},
        {{{"--out", "/dev/null", true}, {"--pad-trace", "/dev/null", true}}, "the same file as --out /dev/null"},
        {{{"--out", d + "/sub", true}}, "--out " + d + "/sub: Is a directory"},
        {{{"--out", socketPath, true}}, "--out " + socketPath + ": not a regular file, a character device or a FIFO"},
        {{{"input", d + "/in.texture"}, {"input", d + "/link.json"}, {"output", d + "/out.json", true}}, ""},
        {{{"--out", "/dev/null", true}, {"--pad-trace", d + "/fifo", true}, {"--report", d + "/in.json", true}}, ""},
        {{{"input", d + "/in.texture"}, {"output", "-", true}}, ""},
    };
    for (const Case& c : cases) {
        // The last file's path names the case in any failure.
        SCOPED_TRACE(c.files.back().path);
        const std::string problem = checkFiles(c.files);
        if (c.problem.empty())
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    close(listener);

    // "-", a character device and a FIFO count as streams; a regular file and a path that does not
    // exist do not.
    EXPECT_TRUE(isStream("-"));
    EXPECT_TRUE(isStream("/dev/null"));
    EXPECT_TRUE(isStream(d + "/fifo"));
    EXPECT_FALSE(isStream(d + "/in.texture"));
    EXPECT_FALSE(isStream(d + "/absent.wav"));

    // Written through a link, the file it names is replaced and the link stays.
    OutputFile linked;
    ASSERT_EQ(linked.open(d + "/link.json"), "");
    ASSERT_TRUE(linked.write(std::string("replaced")) && linked.commit()) << linked.error();
    // The link must still exist after commit, and the file it names must hold the new text.
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    std::ifstream replaced(dir / "in.texture");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "replaced");

    // A device is written in place and cannot seek.
    OutputFile device;
    ASSERT_EQ(device.open("/dev/null"), "");
    EXPECT_FALSE(device.seekable());
    // A device reports no free space, so freeSpace gives -1.
    EXPECT_EQ(device.freeSpace(), -1);
    EXPECT_TRUE(device.write(std::string("data")));
    EXPECT_FALSE(device.seek(0));
    EXPECT_TRUE(device.commit());
    struct stat info {};
    // After commit, /dev/null must still be a character device, which shows the device was written
    // in place and not swapped for a regular file.
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}
