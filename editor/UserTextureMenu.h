#pragma once
// The User category's menu: "User" and "Load...", then the textures lying in
// the user preset folder itself, then one submenu per family folder of it,
// listing the textures found in that family. The folder is read again every
// time the menu opens, so textures installed or removed while the window is
// open show up at the next click.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kivander {

class UserTextureMenu {
public:
    // Item indices of the two fixed entries; the textures follow them.
    static constexpr int kUserItem = 0, kLoadItem = 1;

    // Rebuilds the list's items from folder, with nothing selected. Loose
    // textures, families and the textures of a family are sorted by name; a
    // file that is not exactly one preset long is left out, and so is a
    // family folder that holds no texture.
    void fill(juce::ComboBox& list, const juce::File& folder);

    // The texture file of item index i; an empty File for the fixed entries
    // and for indices the menu does not hold.
    juce::File fileAt(int index) const;

    // The item id of a texture the menu lists, 0 for any other file.
    int itemIdOf(const juce::File& texture) const;

private:
    void addTexture(juce::PopupMenu& menu, const juce::File& file);

    juce::Array<juce::File> textures; // by item index - 2
};

// The user preset folder as a juce::File, whether it exists or not.
juce::File userTextureFolder();

} // namespace kivander
