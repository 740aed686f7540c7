#pragma once
// The renderer's one contact with the plug-in: an instance set up from the
// options as a host would, then played block by block.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <juce_audio_basics/juce_audio_basics.h>

#include "apps/render/RenderOptions.h"

namespace kivander {

// What the instance reads from files before it plays: checked for every file
// of a batch before any rendering. "" or the option, file and reason.
std::string checkInputs(const RenderOptions& o);

// One block: planar samples (which the sink may change), and the pad
// position after it. Returns "" or why the block could not be used.
using BlockSink = std::function<std::string(float* const* channels, int frames, float padX, float padY)>;

// Renders `frames` frames through a new instance seeded with `seed`, with the
// options and the timed MIDI events, handing every block to `sink`. Stops
// early, with "interrupted", once `cancel` is set. Returns "" or the error.
std::string renderHosted(const RenderOptions& o, std::uint32_t seed, const juce::MidiMessageSequence& events,
                         std::int64_t frames, const BlockSink& sink, const std::atomic<bool>& cancel);

} // namespace kivander
