#pragma once
// Command line of kivander-render.
#include <optional>
#include <string>
#include <vector>

#include "apps/common/ToolText.h"

namespace kivander {

enum class SampleFormat { pcm16, pcm24, float32 };

// The kind of file, chosen by the output's extension: .wav, .flac, .ogg or
// .oga; a name without one (/dev/null, "-") is WAV.
enum class Container { wav, flac, ogg };

// A MIDI message at a time in the render: a controller or a program change.
struct TimedEvent {
    enum class Kind { controller, programChange } kind;
    double seconds;
    int channel; // 1..16
    int number;  // controller number or program
    int value;   // controller value; unused for program changes
};

// Where X, Y and Angle sit in RenderOptions::parameters.
constexpr int kOptionX = 0, kOptionY = 1, kOptionAngle = 3;
constexpr int kMaxJobs = 128;

struct RenderOptions {
    std::optional<int> program;         // 0..9; with no program, preset or state, 0 plays as on a new instance
    std::string presetFile;             // a .texture file, played as program "user"
    std::string stateFile;              // a saved plug-in state to restore first
    std::optional<float> parameters[7]; // X, Y, Tune, Angle, Width, Gain, On as the host sees them, 0..1
    std::optional<int> outputConfig;    // an index into kOutputConfigs
    double sampleRate = 48000.0;        // a whole number of hertz
    int blockSize = 512;
    double seconds = 10.0;
    std::optional<unsigned> seed;
    SampleFormat format = SampleFormat::pcm24;
    std::optional<float> walkType;  // random walk: 0 brownian, 1 mixed, 2 linear
    int walkSpeed = 5;              // 1..10
    std::string midiFile;           // a standard MIDI file to play into the plug-in
    std::vector<TimedEvent> events; // --cc and --program-change, in the order given
    std::string padTrace;           // CSV of the pad position after every block
    std::string outPath;            // a file, or a name pattern for a batch
    bool help = false;
    bool version = false;

    // Delivery of each file.
    bool loop = false;                  // fold the tail into the head so the file loops seamlessly
    std::optional<double> crossfade;    // seconds of the loop's fold (default: 2, at most half the file)
    std::optional<double> loudness;     // target integrated loudness, LUFS
    double peakCeiling = -1.0;          // true-peak ceiling of the loudness gain, dBTP
    double fadeIn = 0.0, fadeOut = 0.0; // seconds
    int quality = 6;                    // Ogg Vorbis quality, 0..10

    // A batch: variations of the options, or the rows of a manifest.
    int variations = 0;       // 0: no variations
    double jitter = 0.0;      // radius of the pad position's spread, 0..1
    double jitterAngle = 0.0; // spread of Angle either side, 0..1
    std::string manifest;
    int shardIndex = 1, shardCount = 1; // render only the shardIndex-th of shardCount slices
    int jobs = 0;                       // worker threads; 0: one per core
    std::string report;                 // default: report.json beside the first file

    bool isBatch() const { return variations > 0 || !manifest.empty(); }
};

// The options a manifest row may set: those of one file.
bool isPerFileOption(const std::string& name);

// Sets one option from its name ("--x") and text, as on the command line;
// flags take yes/no, true/false or 1/0 (empty: unchanged). Returns "" or
// what is wrong, naming the option and value.
std::string applyOption(RenderOptions& o, const std::string& name, const std::string& value);

// What single options cannot judge alone about one file: "" or the problem.
std::string checkFile(const RenderOptions& o);

// The size the file will have, in bytes: exact for WAV; for FLAC and Ogg
// Vorbis a bound on what a texture takes (a share of the PCM size, Vorbis's
// nominal bit rate at the quality), which a disk must hold before the render
// starts.
double expectedBytes(const RenderOptions& o);

// A size as people read it: "769 kB", "1.4 MB", "10.4 GB".
std::string sizeText(double bytes);

// Nothing for an extension that names none of them.
std::optional<Container> containerOf(const std::string& path);

struct ParseResult {
    RenderOptions options;
    std::string error; // empty when the command line is valid
};

ParseResult parseRenderOptions(const std::vector<std::string>& args);

std::string renderUsage();

// Output configuration by label in any case ("Mono", "stereo", "L R C LFE Lsr Rs", ...),
// by index, or as "5.1" or "7.1": the first configuration of 6 or 8 channels.
std::optional<int> parseOutputConfig(const std::string& text);

using tools::parseProgram;

} // namespace kivander
