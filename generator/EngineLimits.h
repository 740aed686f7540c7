#pragma once
// Sizes every part of the engine shares.

namespace kivander {

// The generator's decorrelated sources, and the most outputs any layout has.
constexpr int kSourceChannels = 8;
// The most samples one render call produces; buffers are sized for it.
constexpr int kMaxBlock = 8192;

} // namespace kivander
