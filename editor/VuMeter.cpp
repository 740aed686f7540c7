/*
 * Draws one channel's level meter by showing the bottom part of a bitmap, as tall as the level.
 * The meters sit on a three-by-three grid of editor positions, and the output configuration's
 * meter table picks a cell for each channel. meteredChannels counts the places that meterPlaces
 * marks as used.
 */
#include "editor/VuMeter.h"

#include <BinaryData.h>

#include "instrument/OutputConfigs.h"

namespace kivander {

VuMeter::VuMeter(std::function<float()> readLevel_, int ch)
    : readLevel(std::move(readLevel_)),
      picture(juce::ImageCache::getFromMemory(BinaryData::vuMeter_png, BinaryData::vuMeter_pngSize)),
      channel(ch) {
    setSize(4, 35);
}

void VuMeter::paint(juce::Graphics& g) {
    if (!picture.isValid()) return;
    const float level = readLevel();
    const float h = static_cast<float>(getHeight());
    const float ph = static_cast<float>(picture.getHeight());
    // The same fraction is taken from the bottom of both the component and the picture. For
    // example, level 0.5 on the 35-pixel meter starts at y 17 and is 17 pixels tall.
    const int destHeight = static_cast<int>(h * level);
    const int sourceHeight = static_cast<int>(ph * level);
    // A level of 0, or one too small to cover a whole pixel, draws nothing.
    if (destHeight <= 0 || sourceHeight <= 0) return;
    g.drawImage(picture, 0, static_cast<int>(h * (1.0f - level)), 4, destHeight, 0,
                static_cast<int>(ph * (1.0f - level)), picture.getWidth(), sourceHeight);
}

namespace {

constexpr int kColumnX[3] = {268, 318, 369};
constexpr int kRowY[3] = {107, 157, 207};

} // namespace

std::array<MeterPlace, 8> meterPlaces(int outputConfig) {
    std::array<MeterPlace, 8> places{};
    for (int ch = 0; ch < 8; ++ch) {
        // A negative cell means the channel has no meter. Otherwise cells count row by row, so
        // cell 4 gives column 1 and row 1, which is (318, 157).
        const int cell = static_cast<int>(outputConfigFacts(outputConfig).meters[ch]);
        places[static_cast<std::size_t>(ch)] =
            cell < 0 ? MeterPlace{false, {}} : MeterPlace{true, {kColumnX[cell % 3], kRowY[cell / 3]}};
    }
    return places;
}

int meteredChannels(int outputConfig) {
    int count = 0;
    for (const MeterPlace& place : meterPlaces(outputConfig)) count += place.used ? 1 : 0;
    return count;
}

} // namespace kivander
