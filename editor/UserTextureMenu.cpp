#include "editor/UserTextureMenu.h"

#include <algorithm>

#include "engine/LoopFolder.h"
#include "preset/PresetImage.h"

namespace kivander {

namespace {

juce::Array<juce::File> sortedChildren(const juce::File& folder, int what, const juce::String& pattern) {
    juce::Array<juce::File> found = folder.findChildFiles(what | juce::File::ignoreHiddenFiles, false, pattern);
    // Natural order, ignoring case: "Rain 2" before "Rain 10".
    std::sort(found.begin(), found.end(), [](const juce::File& a, const juce::File& b) {
        return a.getFileName().compareNatural(b.getFileName()) < 0;
    });
    return found;
}

// A texture item's id follows the two fixed entries' ids (1 and 2).
constexpr int kFirstTextureId = UserTextureMenu::kLoadItem + 2;

} // namespace

juce::File userTextureFolder() { return juce::File(juce::String::fromUTF8(presetFolder().c_str())); }

void UserTextureMenu::addTexture(juce::PopupMenu& menu, const juce::File& file) {
    if (file.getSize() != kPresetImageSize) return;
    menu.addItem(kFirstTextureId + textures.size(), file.getFileNameWithoutExtension());
    textures.add(file);
}

void UserTextureMenu::fill(juce::ComboBox& list, const juce::File& folder) {
    list.clear(juce::dontSendNotification);
    list.addItem("User", kUserItem + 1);
    list.addItem("Load...", kLoadItem + 1);
    textures.clearQuick();
    if (!folder.isDirectory()) return;
    // Loose textures first, in the list's own menu, so that item indices
    // run in the order the menu shows them.
    for (const juce::File& file : sortedChildren(folder, juce::File::findFiles, "*.texture"))
        addTexture(*list.getRootMenu(), file);
    for (const juce::File& family : sortedChildren(folder, juce::File::findDirectories, "*")) {
        juce::PopupMenu submenu;
        for (const juce::File& file : sortedChildren(family, juce::File::findFiles, "*.texture"))
            addTexture(submenu, file);
        if (submenu.getNumItems() > 0) list.getRootMenu()->addSubMenu(family.getFileName(), submenu);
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
