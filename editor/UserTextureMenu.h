#pragma once
// The User category's menu: "User" and "Load...", then the textures lying in
// the user preset folder itself, then one submenu per family folder of the
// texture folders (the user's, then the system library), listing the textures
// found in it. The folders are read again every time the menu
// opens, so textures installed or removed while the window is open show up at
// the next click.
#include <juce_gui_basics/juce_gui_basics.h>
#include <string>
#include <vector>

namespace kivander {

class UserTextureMenu {
public:
    // Item indices of the two fixed entries; the textures follow them.
    static constexpr int kUserItem = 0, kLoadItem = 1;

    // Rebuilds the list's items from folders (earliest first, as
    // textureFolders() gives them; the first is the user's), with nothing
    // selected. The textures lying in the first folder itself come first; a
    // family gathers its textures from every folder, and of two of the same
    // name the earlier folder's is listed. Loose textures, families and the
    // textures of a family are sorted by name; a file that is not exactly one
    // preset long is left out, and so is a family folder that holds no texture.
    void fill(juce::ComboBox& list, const std::vector<std::string>& folders);

    // The texture file of item index i; an empty File for the fixed entries
    // and for indices the menu does not hold.
    juce::File fileAt(int index) const;

    // The item id of a texture the menu lists, 0 for any other file.
    int itemIdOf(const juce::File& texture) const;

private:
    void addTexture(juce::PopupMenu& menu, const juce::File& file);

    juce::Array<juce::File> textures; // by item index - 2
};

} // namespace kivander
