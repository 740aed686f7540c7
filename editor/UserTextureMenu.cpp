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

} // namespace

juce::File userTextureFolder() { return juce::File(juce::String::fromUTF8(presetFolder().c_str())); }

void UserTextureMenu::fill(juce::ComboBox& list, const juce::File& folder) {
    const int selected = list.getSelectedId();
    list.clear(juce::dontSendNotification);
    list.addItem("User", kUserItem + 1);
    list.addItem("Load...", kLoadItem + 1);
    textures.clearQuick();
    if (folder.isDirectory()) {
        for (const juce::File& family : sortedChildren(folder, juce::File::findDirectories, "*")) {
            juce::PopupMenu submenu;
            for (const juce::File& file : sortedChildren(family, juce::File::findFiles, "*.texture")) {
                if (file.getSize() != kPresetImageSize) continue;
                textures.add(file);
                submenu.addItem(kLoadItem + 1 + textures.size(), file.getFileNameWithoutExtension());
            }
            if (submenu.getNumItems() > 0) list.getRootMenu()->addSubMenu(family.getFileName(), submenu);
        }
    }
    if (selected != 0) list.setSelectedId(selected, juce::dontSendNotification);
}

juce::File UserTextureMenu::fileAt(int index) const {
    return textures[index - kLoadItem - 1]; // out of range gives an empty File
}

} // namespace kivander
