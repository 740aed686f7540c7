#include "editor/UserTextureMenu.h"

#include <algorithm>
#include <map>

#include "engine/TextureFolders.h"
#include "preset/PresetImage.h"

namespace kivander {

namespace {

// Natural order, ignoring case: "Rain 2" before "Rain 10".
bool naturalLess(const juce::String& a, const juce::String& b) { return a.compareNatural(b) < 0; }

} // namespace

void UserTextureMenu::fill(juce::ComboBox& list, const std::vector<std::string>& folders) {
    const int selected = list.getSelectedId();
    list.clear(juce::dontSendNotification);
    list.addItem("User", kUserItem + 1);
    list.addItem("Load...", kLoadItem + 1);
    textures.clearQuick();
    std::map<juce::String, juce::Array<juce::File>, decltype(&naturalLess)> families(&naturalLess);
    for (const LibraryTexture& texture : listTextures(folders)) {
        const juce::File file(juce::String::fromUTF8(texture.path.c_str()));
        if (file.getSize() == kPresetImageSize) families[file.getParentDirectory().getFileName()].add(file);
    }
    for (auto& [family, files] : families) {
        std::sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
            return naturalLess(a.getFileName(), b.getFileName());
        });
        juce::PopupMenu submenu;
        for (const juce::File& file : files) {
            textures.add(file);
            submenu.addItem(kLoadItem + 1 + textures.size(), file.getFileNameWithoutExtension());
        }
        list.getRootMenu()->addSubMenu(family, submenu);
    }
    if (selected != 0) list.setSelectedId(selected, juce::dontSendNotification);
}

juce::File UserTextureMenu::fileAt(int index) const {
    return textures[index - kLoadItem - 1]; // out of range gives an empty File
}

} // namespace kivander
