#pragma once
// Minimal WAV reader for the analyser: PCM 16/24/32-bit and 32-bit float,
// plain or WAVE_FORMAT_EXTENSIBLE, any channel count.
#include <string>
#include <vector>

namespace kivander::analyse {

struct Audio {
    double rate = 0.0;
    std::vector<std::vector<float>> channels; // one vector per channel, equal lengths
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Reads path into audio; returns an empty string or what is wrong with the file.
std::string readWav(const std::string& path, Audio& audio);

// Parses WAV bytes already in memory; same result as readWav.
std::string parseWav(const std::string& bytes, Audio& audio);

} // namespace kivander::analyse
