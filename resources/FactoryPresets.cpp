/*
 * Bounds-checked lookup into the generated preset image table; any index outside 0..8 gives
 * nullptr.
 */
#include "resources/FactoryPresets.h"

namespace kivander::data {

const unsigned char* factoryPreset(int index) {
    return index >= 0 && index < kFactoryPresetCount ? factoryPresetImages[index] : nullptr;
}

} // namespace kivander::data
