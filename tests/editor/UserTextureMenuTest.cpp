// The User category's menu of installed textures: what it lists for what the
// user preset folder holds, and what choosing a texture does.
#include "EditorFixture.h"

#include <cstdlib>

namespace kivander::test {
namespace {

using UserTextureMenuTest = EditorFixture;

// Sets an environment variable for one scope, putting the old value back.
struct ScopedEnv {
    // The pointer is kept, not copied, so it must outlive the object; the tests pass string
    // literals.
    const char* name;
    juce::String saved;
    bool had;
    // had is recorded before the variable is overwritten, so the destructor knows whether to
    // restore saved or remove the variable; setenv's last argument 1 replaces any existing value.
    ScopedEnv(const char* name, const juce::String& value) : name(name), had(std::getenv(name) != nullptr) {
        if (had) saved = std::getenv(name);
        setenv(name, value.toRawUTF8(), 1);
    }
    // Restores the earlier value when there was one, else unsets the variable, so no test leaves
    // it behind for the next.
    ~ScopedEnv() { had ? setenv(name, saved.toRawUTF8(), 1) : unsetenv(name); }
};

// A user data folder ($XDG_DATA_HOME) and a system one ($XDG_DATA_DIRS) of
// its own for one test.
struct DataFolder {
    juce::TemporaryFile root;
    // Members are built in declaration order, so root exists before home and dirs read its path;
    // on destruction the body deletes the folder first, then dirs and home restore the
    // environment.
    ScopedEnv home{"XDG_DATA_HOME", root.getFile().getFullPathName()};
    // The system data folder is a "share" folder inside the same temporary root, so library files
    // are removed with it.
    ScopedEnv dirs{"XDG_DATA_DIRS", root.getFile().getChildFile("share").getFullPathName()};
    ~DataFolder() { root.getFile().deleteRecursively(); }
    // The user preset folder the menu reads; nothing creates it until a file is added or a case
    // creates it.
    juce::File presets() const { return root.getFile().getChildFile("KIVA/Presets"); }
    juce::File library() const { return root.getFile().getChildFile("share/kivander/presets"); }
    juce::File add(const juce::String& relativePath, std::size_t bytes) const {
        return addTo(presets(), relativePath, bytes);
    }
    // Creates any missing parent folders, writes the file over any existing one, and returns it so
    // tests can compare or delete it.
    juce::File addTo(const juce::File& folder, const juce::String& relativePath, std::size_t bytes) const {
        const juce::File file = folder.getChildFile(relativePath);
        file.getParentDirectory().createDirectory();
        // A preset's size holds a valid preset (liquid's); other sizes are zeros.
        juce::MemoryBlock data(bytes, true);
        // Copying factoryPreset(0) makes a file of the preset size hold a real preset rather than
        // zeros.
        if (bytes == static_cast<std::size_t>(kPresetImageSize)) data.copyFrom(data::factoryPreset(0), 0, bytes);
        file.replaceWithData(data.getData(), data.getSize());
        return file;
    }
};

// The menu as text: top-level entries, a submenu as "Name[item|item]".
juce::String describe(const juce::PopupMenu& menu) {
    juce::StringArray entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const auto& item = it.getItem();
        // Recurses into submenus with the same "|" separator, so a family's items appear inside
        // brackets after its name, as in "Fire[Candle]".
        entries.add(item.subMenu != nullptr ? item.text + "[" + describe(*item.subMenu) + "]" : item.text);
    }
    return entries.joinIntoString("|");
}

// Clicks the User button as the user does and closes the menu it opens.
void openUserMenu(SylvixAudioProcessorEditor& editor) {
    // The click rebuilds the menu from the folders as they are now; the tests depend on this by
    // changing files between calls.
    editor.buttonClicked(&editor.imageButtonUser);
    // Pumping the message loop before and after dismissing lets the menu open and then close
    // before the next check.
    pumpMessages();
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages();
}

TEST_F(UserTextureMenuTest, ListsOneSubmenuPerFamilyWithTheTexturesItHolds) {
    const juce::String accented = juce::String(juce::CharPointer_UTF8("Pluie d\xc3\xa9j\xc3\xa0 d'\xc3\xa9t\xc3\xa9"));
    struct Case {
        const char* what;
        std::function<void(const DataFolder&)> make;
        const char* menu;
    };
    // Every expected menu starts with the fixed "User" and "Load..." entries, so the first texture
    // sits at index 2.
    const Case cases[] = {
        {"no preset folder", [](const DataFolder&) {}, "User|Load..."},
        {"an empty preset folder", [](const DataFolder& d) { d.presets().createDirectory(); }, "User|Load..."},
        {"families sorted, bad files left out",
         [&](const DataFolder& d) {
             // Expected: loose textures come before families and sort without regard to case
             // ("amber" before "Loose"); numbers sort by value ("Rain 2" before "Rain 10"); only
             // the 8660-byte ".texture" files show, so the "Empty" family, whose only file is 8661
             // bytes, and the hidden folder get no submenu.
             d.add("Water/Light Rain.texture", 8660);
             d.add("Water/" + accented + ".texture", 8660);
             d.add("Water/Rain 10.texture", 8660);
             d.add("Water/Rain 2.texture", 8660);
             d.add("Fire/Candle.texture", 8660);
             d.add("Fire/Short.texture", 8659); // not a preset
             d.add("Fire/Candle.png", 8660);    // its picture
             d.add("Fire/Notes.txt", 8660);
             d.add("Empty/Long.texture", 8661); // a family with no preset in it
             d.add("Loose.texture", 8660);      // in the preset folder itself
             d.add("amber.texture", 8660);
             d.add("Cut.texture", 8000);           // not a preset
             d.add(".hidden/Stray.texture", 8660); // a hidden folder
         },
         "User|Load...|amber|Loose|Fire[Candle]|Water[Light Rain|Pluie d\xc3\xa9j\xc3\xa0 d'\xc3\xa9t\xc3\xa9|Rain "
         "2|Rain "
         "10]"},
        {"the system library merged into the user's families",
         [](const DataFolder& d) {
             // The Candle present in both folders is listed once, and the library's Torch and its
             // Scenes family join the user's families.
             d.add("Fire/Candle.texture", 8660);
             d.addTo(d.library(), "Fire/Candle.texture", 8660);
             d.addTo(d.library(), "Fire/Torch.texture", 8660);
             d.addTo(d.library(), "Scenes/Storm at Sea.texture", 8660);
         },
         "User|Load...|Fire[Candle|Torch]|Scenes[Storm at Sea]"},
    };
    for (const Case& c : cases) {
        // A fresh DataFolder per case, destroyed at the end of the iteration, so no case sees
        // another's files or environment.
        DataFolder data;
        c.make(data);
        openUserMenu(*editor);
        EXPECT_EQ(describe(*editor->userPresetList.getRootMenu()), juce::String(juce::CharPointer_UTF8(c.menu)))
            << c.what;
    }
}

TEST_F(UserTextureMenuTest, UserTextureComesBeforeTheLibrarysOfTheSameName) {
    DataFolder data;
    const juce::File mine = data.add("Fire/Candle.texture", 8660);
    const juce::File library = data.addTo(data.library(), "Fire/Candle.texture", 8660);
    openUserMenu(*editor);
    // With both Candles present the user's file fills the slot; once it is deleted the reopened
    // menu falls back to the library's file.
    EXPECT_EQ(editor->userTextureMenu.fileAt(2), mine);
    mine.deleteFile();
    openUserMenu(*editor);
    EXPECT_EQ(editor->userTextureMenu.fileAt(2), library);
}

// The name shows as the file spells it, and the menu ticks what plays.
TEST_F(UserTextureMenuTest, ChoosingATextureLoadsItAsTheUserProgramWithItsPicture) {
    DataFolder data;
    // A non-ASCII file name checks that the menu text and the program name keep the file's
    // spelling.
    const juce::File texture =
        data.add(juce::String(juce::CharPointer_UTF8("Wind/stormy \xc3\x89t\xc3\xa9.texture")), 8660);
    juce::Image picture(juce::Image::RGB, 250, 250, true);
    picture.clear(picture.getBounds(), juce::Colours::orange);
    {
        // The picture sits next to the texture with a .png extension; the inner scope closes the
        // stream so the file is complete before the menu reads it.
        juce::FileOutputStream out(texture.withFileExtension("png"));
        juce::PNGImageFormat().writeImageToStream(picture, out);
    }
    // A factory wind program is selected first so the later check can show that choosing a texture
    // clears it.
    editor->windPresetList.setSelectedItemIndex(0, juce::sendNotificationSync);
    openUserMenu(*editor);
    ASSERT_EQ(editor->userPresetList.getNumItems(), 3);
    EXPECT_EQ(editor->userPresetList.getItemText(2), texture.getFileNameWithoutExtension());

    // Running one block clears any reblend already pending, so the flag seen afterwards comes from
    // choosing the texture.
    processBlock();
    ASSERT_FALSE(processor.isPadReblendPending());
    editor->userPresetList.setSelectedItemIndex(2, juce::sendNotificationSync);
    EXPECT_EQ(processor.getOtherPresetName(), texture.getFullPathName());
    EXPECT_EQ(processor.getCurrentProgram(), kUserProgram);
    EXPECT_TRUE(processor.isPadReblendPending());
    EXPECT_EQ(editor->pad.getBackground().getPixelAt(100, 100), juce::Colours::orange);
    EXPECT_EQ(editor->windPresetList.getSelectedItemIndex(), -1);
    EXPECT_GT(maxAlpha(editor->imageButtonUser), 240);
    // The shown program and its name update only on the editor's tick, not at the moment of
    // choosing.
    tick();
    EXPECT_EQ(editor->shownProgram, kUserProgram);
    EXPECT_EQ(editor->programName.getText(), texture.getFileNameWithoutExtension());
    EXPECT_EQ(editor->userPresetList.getSelectedItemIndex(), 2);
    // Reopening rebuilds the menu, and the tick stays on the texture that is still playing.
    openUserMenu(*editor);
    EXPECT_EQ(editor->userPresetList.getSelectedItemIndex(), 2);

    // Choosing a factory wind program replaces the user program, so after the tick the reopened
    // menu ticks nothing.
    editor->windPresetList.setSelectedItemIndex(1, juce::sendNotificationSync);
    tick();
    openUserMenu(*editor);
    EXPECT_EQ(editor->userPresetList.getSelectedItemIndex(), -1) << "a factory program plays";
}

} // namespace
} // namespace kivander::test
