#pragma once
// The embedded factory preset images, in program order (the program table,
// instrument/Programs.h, names them). Their readable source is
// resources/presets/.
#include "preset/PresetImage.h"

namespace kivander::data {

constexpr int kFactoryPresetCount = 9;

// Generated from the preset files by makers/make_factory_presets.cpp.
extern const unsigned char factoryPresetImages[kFactoryPresetCount][kPresetImageSize];

// Factory preset image 0..8 (one preset image), or nullptr for
// any other index.
const unsigned char* factoryPreset(int index);

} // namespace kivander::data
