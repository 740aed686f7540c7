#pragma once
// Command line of kivander-render.
#include <optional>
#include <string>
#include <vector>

namespace kivander {

enum class SampleFormat { pcm16, pcm24, float32 };

// A MIDI message at a time in the render: a controller or a program change.
struct TimedEvent {
    enum class Kind { controller, programChange } kind;
    double seconds;
    int channel;    // 1..16
    int number;     // controller number or program
    int value;      // controller value; unused for program changes
};

struct RenderOptions {
    std::optional<int> program;           // 0..9; with no program, preset or state, 0 plays as on a new instance
    std::string presetFile;               // a .texture file, played as program "user"
    std::string stateFile;                // a saved plug-in state to restore first
    std::optional<float> parameters[7];   // X, Y, Tune, Angle, Width, Gain, On as the host sees them, 0..1
    std::optional<int> outputConfig;      // 0..10
    double sampleRate = 48000.0;          // a whole number of hertz
    int blockSize = 512;
    double seconds = 10.0;
    std::optional<unsigned> seed;
    SampleFormat format = SampleFormat::pcm24;
    std::optional<float> walkType;        // random walk: 0 brownian, 1 mixed, 2 linear
    int walkSpeed = 5;                    // 1..10
    std::string midiFile;                 // a standard MIDI file to play into the plug-in
    std::vector<TimedEvent> events;       // --cc and --program-change, in the order given
    std::string padTrace;                 // CSV of the pad position after every block
    std::string outPath;
    bool help = false;
};

struct ParseResult {
    RenderOptions options;
    std::string error; // empty when the command line is valid
};

ParseResult parseRenderOptions(const std::vector<std::string>& args);

std::string renderUsage();

// Output configuration by label in any case ("Mono", "stereo", "L R C LFE Lsr Rs", ...),
// by index, or as "5.1" or "7.1": the first configuration of 6 or 8 channels.
std::optional<int> parseOutputConfig(const std::string& text);

// Program by name ("bonfire") or number 0..9.
std::optional<int> parseProgram(const std::string& text);

} // namespace kivander
