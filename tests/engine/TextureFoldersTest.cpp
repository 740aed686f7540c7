/*
 * Tests how texture folders are found from the XDG environment variables and how textures are
 * listed and looked up across them. `ScopedEnv` sets or unsets one variable for a scope and
 * restores it afterwards, so each case sees exactly the environment it declares. The
 * `TextureLibrary` fixture builds a user root and a system root in a temporary folder, fills them
 * with `touch` and removes everything after each test. Listing and lookup take the folders in
 * priority order, user first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/LoopFolder.h"
#include "engine/TextureFolders.h"

using namespace kivander;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope, putting the old value back.
class ScopedEnv {
public:
    // A null value unsets the variable; any other value overwrites it. The previous value is
    // copied, since the environment's storage may change.
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) saved = old;
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { saved.empty() ? unsetenv(name) : setenv(name, saved.c_str(), 1); }

private:
    // Stored as a pointer, so the name passed in must outlive this object; the tests pass string
    // literals.
    const char* name;
    std::string saved;
};

// Two library roots in a folder of the test process's own.
class TextureLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, and the removal clears leftovers
        // from an earlier run with the same id.
        base = fs::path(::testing::TempDir()) / ("kivander-folders-" + std::to_string(::getpid()));
        fs::remove_all(base);
        // Both roots end in a slash because the tests append relative paths to them directly.
        user = (base / "user").string() + "/";
        system = (base / "system").string() + "/";
    }
    void TearDown() override { fs::remove_all(base); }

    static void touch(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        // Each file's content is its own path, giving every file a nonzero size.
        std::ofstream(path) << path;
    }

    fs::path base;
    std::string user, system;
};

} // namespace

// The user preset folder comes first, then each absolute entry of XDG_DATA_DIRS with the program's
// subfolder added; an unset or empty variable falls back to the two standard data folders.
TEST(TextureFolders, UserFolderFirstThenEachAbsoluteDataDir) {
    const ScopedEnv home("XDG_DATA_HOME", "/home/u/data");
    const struct {
        const char* dataDirs;
        std::vector<std::string> system;
    } cases[] = {
        {nullptr, {"/usr/local/share/kivander/presets/", "/usr/share/kivander/presets/"}},
        {"", {"/usr/local/share/kivander/presets/", "/usr/share/kivander/presets/"}},
        {"/opt/share/:relative::/usr/share", {"/opt/share/kivander/presets/", "/usr/share/kivander/presets/"}},
        {"/usr/share:/usr/share/", {"/usr/share/kivander/presets/"}},
    };
    for (const auto& c : cases) {
        const ScopedEnv dirs("XDG_DATA_DIRS", c.dataDirs);
        std::vector<std::string> expected{presetFolder()};
        expected.insert(expected.end(), c.system.begin(), c.system.end());
        EXPECT_EQ(textureFolders(), expected) << (c.dataDirs ? c.dataDirs : "(unset)");
    }
    EXPECT_EQ(presetFolder(), "/home/u/data/KIVA/Presets/");
}

// Only files ending in `.texture` exactly one folder deep count, named family/name; hidden folders
// and files, loose files and missing roots are ignored. The same name in an earlier folder wins.
TEST_F(TextureLibrary, UserTextureHidesTheLibraryTextureOfTheSameName) {
    touch(system + "Fire/Campfire.texture");
    touch(system + "Fire/Candle.texture");
    touch(system + "Fire/notes.txt");
    touch(system + "loose.texture"); // not in a family
    touch(system + ".hidden/Stray.texture");
    touch(system + "Fire/.Backup.texture");
    touch(user + "Fire/Campfire.texture");
    touch(user + "Mine/Kettle.texture");
    const std::vector<std::string> folders{user, base.string() + "/missing/", system};

    const std::vector<LibraryTexture> textures = listTextures(folders);
    // Results come sorted by name rather than by folder: the user's Mine/Kettle follows the
    // system's Fire/Candle.
    ASSERT_EQ(textures.size(), 3u);
    EXPECT_EQ(textures[0].name, "Fire/Campfire");
    EXPECT_EQ(textures[0].path, user + "Fire/Campfire.texture");
    EXPECT_EQ(textures[1].name, "Fire/Candle");
    EXPECT_EQ(textures[1].path, system + "Fire/Candle.texture");
    EXPECT_EQ(textures[2].name, "Mine/Kettle");

    EXPECT_EQ(findTexture("Fire/Campfire", folders), user + "Fire/Campfire.texture");
    // Lookup accepts the name with or without the `.texture` suffix and returns the full path from
    // the first folder holding it.
    EXPECT_EQ(findTexture("Fire/Candle.texture", folders), system + "Fire/Candle.texture");
}

// Lookup only finds one family and one texture name: no missing parts, no dot segments, no deeper
// nesting and no path that leaves the roots.
TEST_F(TextureLibrary, NamesThatAreNotFamilyAndTextureFindNothing) {
    touch(system + "Fire/Campfire.texture");
    touch(base.string() + "/secret.texture");
    touch(system + "Fire/deep/Inner.texture");
    const std::vector<std::string> folders{user, system};
    for (const char* name : {"Campfire", "Fire/", "/Campfire", "Fire/Torch", "../secret", "Fire/../../secret",
                             "Fire/deep/Inner", "./Campfire", ""})
        EXPECT_EQ(findTexture(name, folders), "") << name;
}
