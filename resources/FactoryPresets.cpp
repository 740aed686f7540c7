#include "resources/FactoryPresets.h"

namespace kivander::data {

const unsigned char* factoryPreset(int) { return nullptr; }

} // namespace kivander::data
