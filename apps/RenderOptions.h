#pragma once
// Command line of kivander-render.
#include <optional>
#include <string>
#include <vector>

namespace kivander {

enum class SampleFormat { pcm16, pcm24, float32 };

struct RenderOptions {
    std::optional<int> program;           // 0..9
    std::string presetFile;               // a .texture file, played as program "user"
    std::string stateFile;                // a saved plug-in state to restore first
    std::optional<float> parameters[7];   // X, Y, Tune, Angle, Width, Gain, On as the host sees them
    std::optional<int> outputConfig;      // 0..10
    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = 10.0;
    std::optional<unsigned> seed;
    SampleFormat format = SampleFormat::pcm24;
    std::string outPath;
    bool help = false;
};

struct ParseResult {
    RenderOptions options;
    std::string error; // empty when the command line is valid
};

ParseResult parseRenderOptions(const std::vector<std::string>& args);

std::string renderUsage();

// Output configuration by label ("Mono", "stereo", "L R C LFE Lsr Rs", ...) or index.
std::optional<int> parseOutputConfig(const std::string& text);

// Program by name ("bonfire") or number 0..9.
std::optional<int> parseProgram(const std::string& text);

} // namespace kivander
