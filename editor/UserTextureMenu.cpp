#include "editor/UserTextureMenu.h"

#include <algorithm>
#include <map>

#include "engine/TextureFolders.h"
#include "preset/PresetImage.h"

namespace kivander {

namespace {

// Natural order, ignoring case: "Rain 2" before "Rain 10".
bool naturalLess(const juce::String& a, const juce::String& b) { return a.compareNatural(b) < 0; }

// A texture item's id follows the two fixed entries' ids (1 and 2).
constexpr int kFirstTextureId = UserTextureMenu::kLoadItem + 2;

} // namespace

void UserTextureMenu::addTexture(juce::PopupMenu& menu, const juce::File& file) {
    if (file.getSize() != kPresetImageSize) return;
    menu.addItem(kFirstTextureId + textures.size(), file.getFileNameWithoutExtension());
    textures.add(file);
}

void UserTextureMenu::fill(juce::ComboBox& list, const std::vector<std::string>& folders) {
    list.clear(juce::dontSendNotification);
    list.addItem("User", kUserItem + 1);
    list.addItem("Load...", kLoadItem + 1);
    textures.clearQuick();
    // Loose textures of the user's folder first, in the list's own menu, so
    // that item indices run in the order the menu shows them.
    if (!folders.empty()) {
        juce::Array<juce::File> loose =
            juce::File(juce::String::fromUTF8(folders.front().c_str()))
                .findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.texture");
        std::sort(loose.begin(), loose.end(), [](const juce::File& a, const juce::File& b) {
            return naturalLess(a.getFileName(), b.getFileName());
        });
        for (const juce::File& file : loose) addTexture(*list.getRootMenu(), file);
    }
    std::map<juce::String, juce::Array<juce::File>, decltype(&naturalLess)> families(&naturalLess);
    for (const LibraryTexture& texture : listTextures(folders)) {
        const juce::File file(juce::String::fromUTF8(texture.path.c_str()));
        families[file.getParentDirectory().getFileName()].add(file);
    }
    for (auto& [family, files] : families) {
        std::sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
            return naturalLess(a.getFileName(), b.getFileName());
        });
        juce::PopupMenu submenu;
        for (const juce::File& file : files) addTexture(submenu, file);
        if (submenu.getNumItems() > 0) list.getRootMenu()->addSubMenu(family, submenu);
    }
}

juce::File UserTextureMenu::fileAt(int index) const {
    return textures[index - kLoadItem - 1]; // out of range gives an empty File
}

int UserTextureMenu::itemIdOf(const juce::File& texture) const {
    const int i = textures.indexOf(texture);
    return i < 0 ? 0 : kFirstTextureId + i;
}

} // namespace kivander
