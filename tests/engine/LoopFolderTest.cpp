/*
 * Checks that resolveUserLoopName rewrites a loop name in its fixed slot, in place. Relative names
 * get the loop folder put in front, and empty names and "none" pass through unchanged. Absolute
 * paths, drive letters, ".." steps with either separator, and names too long for the slot once
 * prefixed all become "none".
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/LoopFolder.h"
#include "preset/PresetImage.h"

using namespace kivander;

TEST(LoopFolder, UserLoopNamesStayInsideTheLoopFolder) {
    const std::string folder = "/home/u/.local/share/KIVA/Loops/";
    struct Case {
        const char* name;
        std::string expected;
    };
    // Only a whole ".." component is refused: "my..loop.wav" keeps its name.
    const Case cases[] = {
        {"", ""},
        {"none", "none"},
        {"Fire/Flame.wav", folder + "Fire/Flame.wav"},
        {"my..loop.wav", folder + "my..loop.wav"},
        {"/etc/passwd", "none"},
        {"../../secret.wav", "none"},
        {"Fire/../../x.wav", "none"},
        {"Fire\\..\\x.wav", "none"},
        {"C:/x.wav", "none"},
    };
    for (const Case& c : cases) {
        char slot[kLoopNameSize] = {};
        // Each name goes into a zeroed slot of kLoopNameSize bytes, the size of a preset's
        // loop-name slot.
        std::strcpy(slot, c.name);
        resolveUserLoopName(slot, kLoopNameSize, folder);
        EXPECT_EQ(std::string(slot), c.expected) << c.name;
    }
}

TEST(LoopFolder, NameThatNoLongerFitsItsSlotIsDropped) {
    const std::string folder = "/loops/";
    char slot[kLoopNameSize] = {};
    // Once prefixed, fits is kLoopNameSize - 1 characters long, which leaves exactly the
    // terminator's byte. tooLong below is one character longer, so it is dropped.
    const std::string fits(kLoopNameSize - 1 - folder.size(), 'a');
    std::strcpy(slot, fits.c_str());
    resolveUserLoopName(slot, kLoopNameSize, folder);
    EXPECT_EQ(std::string(slot), folder + fits);

    const std::string tooLong(kLoopNameSize - folder.size(), 'a');
    std::strcpy(slot, tooLong.c_str());
    resolveUserLoopName(slot, kLoopNameSize, folder);
    EXPECT_EQ(std::string(slot), "none");
}
