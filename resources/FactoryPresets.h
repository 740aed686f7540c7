#pragma once
// The nine embedded factory preset images.

namespace kivander::data {

// Factory preset image 0..8 (one preset image, 8660 bytes), or nullptr while
// the image is not built in.
const unsigned char* factoryPreset(int index);

} // namespace kivander::data
