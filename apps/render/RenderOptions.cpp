/*
 * Turns the kivander-render command line into a RenderOptions, estimates the output's size and
 * builds the help text. makeHandlers maps each option name to a lambda that checks one value,
 * stores it into the options it captured by reference, and returns "" or what is wrong.
 * parseRenderOptions walks the arguments through that map and stops at the first error, at --help
 * or at --version. It then runs checkTogether, which applies the batch rules or checkFile's
 * single-file rules. applyOption uses the same handlers for one name and value at a time. A
 * handler map is only usable while the RenderOptions it was made from is alive.
 */
#include "apps/render/RenderOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "apps/common/ToolFiles.h"
#include "engine/FilePaths.h"
#include "instrument/OutputConfigs.h"
#include "instrument/Programs.h"

namespace kivander {

namespace {

// The plug-in's parameters as the host sees them, all normalised to 0..1,
// in the order of RenderOptions::parameters.
const char* const kParameterOptions[] = {"--x", "--y", "--tune", "--angle", "--width", "--gain", "--on"};

// Shorthands for a kind of configuration: the first one listed with that
// many channels.
struct ConfigShorthand {
    const char* name;
    int channels;
};
// A shorthand is matched exactly, with case, and resolves to the first configuration in
// kOutputConfigs with its channel count, so of two configurations with equal counts the earlier
// wins.
constexpr ConfigShorthand kConfigShorthands[] = {{"5.1", 6}, {"7.1", 8}, {"ambix1", 4}, {"ambix2", 9}, {"ambix3", 16}};

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole text that is a number: no spaces, no trailing characters.
std::optional<double> parseNumber(const std::string& text) {
    // The empty test matters: strtod on "" leaves end at the terminator, which would pass as 0.
    // Leading space is refused here because strtod would skip it, and trailing text is caught by
    // *end below.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    // errno is cleared first so that an ERANGE from this call alone (overflow or underflow)
    // rejects the text; isfinite also rejects "inf" and "nan".
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The same rules as parseNumber, in base 10; a value outside long's range sets ERANGE and is
// refused, and a sign is accepted and left to the caller's range.
std::optional<long> parseInteger(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return v;
}

// "SECONDS:a:b..." with exactly `count` whole numbers after the time.
std::optional<std::vector<double>> parseTimedFields(const std::string& text, std::size_t count) {
    // Splits at every colon, and "<=" lets a trailing colon yield one more, empty field, which
    // parseNumber refuses; "1.5:1:7:" therefore fails while "1.5:1:7:64" gives {1.5, 1, 7, 64}.
    std::vector<double> fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        const auto v = parseNumber(text.substr(start, end - start));
        if (!v) return std::nullopt;
        fields.push_back(*v);
        start = end + 1;
    }
    // The time may be fractional but not negative; the later fields must be whole ("7.0" passes as
    // 7), and their ranges are left to the caller.
    if (fields.size() != count + 1 || fields[0] < 0.0) return std::nullopt;
    for (std::size_t i = 1; i < fields.size(); ++i)
        if (fields[i] != std::floor(fields[i])) return std::nullopt;
    return fields;
}

// Each handler reads an option's value into the options and returns "" or
// what is wrong with the value.
using Handler = std::function<std::string(const std::string&)>;
using Handlers = std::map<std::string, Handler>;

// Stores the value even when it is empty, then reports the empty name; the lambda holds a
// reference to target.
Handler fileName(std::string& target) {
    return [&target](const std::string& v) {
        target = v;
        return v.empty() ? "empty file name" : "";
    };
}

// A number within [low, high], stored through `store`.
template <typename Parse, typename Store>
Handler ranged(Parse parse, double low, double high, const std::string& expected, Store store) {
    // parse and store are copied into the lambda; parse's result (long or double) is compared with
    // the double bounds, so "--block 0" fails the low bound of 1 and the store is never called.
    return [=](const std::string& v) -> std::string {
        const auto n = parse(v);
        if (!n || *n < low || *n > high) return "expected " + expected;
        store(*n);
        return "";
    };
}

void addParameterOptions(Handlers& h, RenderOptions& o) {
    // p walks kParameterOptions and RenderOptions::parameters together, so the two must list the
    // same seven parameters in the same order; each value is narrowed to float.
    for (int p = 0; p < 7; ++p)
        h[kParameterOptions[p]] = ranged(parseNumber, 0.0, 1.0, "a number from 0 to 1",
                                         [&o, p](double v) { o.parameters[p] = static_cast<float>(v); });
}

void addShapeOptions(Handlers& h, RenderOptions& o) {
    // A failed lookup assigns an empty optional, wiping any earlier --config, before the error is
    // returned.
    h["--config"] = [&o](const std::string& v) {
        return (o.outputConfig = parseOutputConfig(v)) ? "" : "unknown output configuration";
    };
    h["--rate"] = [&o](const std::string& v) -> std::string {
        const auto r = parseInteger(v);
        // Only whole hertz are taken, and the value is stored as a double.
        if (!r || *r < 8000 || *r > 384000) return "expected a whole number of hertz from 8000 to 384000";
        o.sampleRate = static_cast<double>(*r);
        return "";
    };
    h["--block"] = ranged(parseInteger, 1, 1048576, "a block size from 1 to 1048576",
                          [&o](long v) { o.blockSize = static_cast<int>(v); });
    h["--seconds"] = [&o](const std::string& v) -> std::string {
        const auto s = parseNumber(v);
        if (!s || *s <= 0.0 || *s > 86400.0) return "expected a duration above 0 and at most 86400 seconds";
        o.seconds = *s;
        return "";
    };
    // The value is stored as unsigned; the bounds fit 32 bits.
    h["--seed"] = ranged(parseInteger, 0, 4294967295.0, "a whole number from 0 to 4294967295",
                         [&o](long v) { o.seed = static_cast<unsigned>(v); });
    // The names are matched exactly, with case.
    h["--format"] = [&o](const std::string& v) -> std::string {
        if (v == "pcm16")
            o.format = SampleFormat::pcm16;
        else if (v == "pcm24")
            o.format = SampleFormat::pcm24;
        else if (v == "float")
            o.format = SampleFormat::float32;
        else
            return "expected pcm16, pcm24 or float";
        return "";
    };
}

void addSourceOptions(Handlers& h, RenderOptions& o) {
    // The optional from parseProgram is stored whether or not it holds a program; an empty one is
    // the error.
    h["--program"] = [&o](const std::string& v) { return (o.program = parseProgram(v)) ? "" : "unknown program"; };
    // A file as given, else a texture by name ("Wind/Gale", or a loose "mine").
    h["--preset"] = [&o](const std::string& v) {
        // Resolution is left to texturePath and the tool's texture folders; the emptiness check
        // runs on the text as given.
        o.presetFile = tools::texturePath(v, tools::toolTextureFolders());
        return v.empty() ? "empty file name" : "";
    };
    h["--state"] = fileName(o.stateFile);
    h["--midi"] = fileName(o.midiFile);
    h["--walk"] = [&o](const std::string& v) {
        // The kind's index, 0 for brownian to 2 for linear, is what is stored, as a float; the
        // match ignores case.
        const char* kinds[] = {"brownian", "mixed", "linear"};
        for (int k = 0; k < 3; ++k)
            if (lower(v) == kinds[k]) o.walkType = static_cast<float>(k);
        return o.walkType ? "" : "expected brownian, mixed or linear";
    };
    h["--walk-speed"] =
        ranged(parseInteger, 1, 10, "a speed from 1 to 10", [&o](long v) { o.walkSpeed = static_cast<int>(v); });
    h["--cc"] = [&o](const std::string& v) {
        const auto f = parseTimedFields(v, 3);
        // Channel 1..16, controller and value 0..127; the event keeps the channel as given, not
        // counted from 0.
        if (!f || (*f)[1] < 1 || (*f)[1] > 16 || (*f)[2] < 0 || (*f)[2] > 127 || (*f)[3] < 0 || (*f)[3] > 127)
            return "expected SECONDS:CHANNEL(1-16):CONTROLLER(0-127):VALUE(0-127)";
        o.events.push_back({TimedEvent::Kind::controller, (*f)[0], static_cast<int>((*f)[1]), static_cast<int>((*f)[2]),
                            static_cast<int>((*f)[3])});
        return "";
    };
    h["--program-change"] = [&o](const std::string& v) {
        const auto f = parseTimedFields(v, 1);
        if (!f || (*f)[1] < 0 || (*f)[1] > 127) return "expected SECONDS:PROGRAM(0-127)";
        // A program change always goes on channel 1, with the program in the event's fourth field
        // and 0 in the last.
        o.events.push_back({TimedEvent::Kind::programChange, (*f)[0], 1, static_cast<int>((*f)[1]), 0});
        return "";
    };
}

void addDeliveryOptions(Handlers& h, RenderOptions& o) {
    // The lower bound 0.001 keeps a crossfade above zero.
    h["--crossfade"] =
        ranged(parseNumber, 0.001, 3600.0, "seconds above 0, up to 3600", [&o](double v) { o.crossfade = v; });
    h["--loudness"] =
        ranged(parseNumber, -70.0, 0.0, "a loudness from -70 to 0 LUFS", [&o](double v) { o.loudness = v; });
    h["--peak"] = ranged(parseNumber, -30.0, 0.0, "a true-peak ceiling from -30 to 0 dBTP",
                         [&o](double v) { o.peakCeiling = v; });
    h["--fade-in"] = ranged(parseNumber, 0.0, 86400.0, "seconds from 0 to 86400", [&o](double v) { o.fadeIn = v; });
    h["--fade-out"] = ranged(parseNumber, 0.0, 86400.0, "seconds from 0 to 86400", [&o](double v) { o.fadeOut = v; });
    h["--quality"] =
        ranged(parseInteger, 0, 10, "a whole number from 0 to 10", [&o](long v) { o.quality = static_cast<int>(v); });
}

// "K/N" with 1 <= K <= N.
std::optional<std::pair<long, long>> parseShard(const std::string& text) {
    // Splits at the first slash, so "2/3/4" fails because "3/4" is no integer; "3/2" fails K <= N,
    // and N is capped at 1000000.
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto k = parseInteger(text.substr(0, slash));
    const auto n = parseInteger(text.substr(slash + 1));
    if (!k || !n || *k < 1 || *k > *n || *n > 1000000) return std::nullopt;
    return std::make_pair(*k, *n);
}

void addBatchOptions(Handlers& h, RenderOptions& o) {
    h["--variations"] = ranged(parseInteger, 1, 1000000, "a count from 1 to 1000000",
                               [&o](long v) { o.variations = static_cast<int>(v); });
    h["--jitter"] = ranged(parseNumber, 0.0, 1.0, "a radius from 0 to 1", [&o](double v) { o.jitter = v; });
    h["--jitter-angle"] = ranged(parseNumber, 0.0, 0.5, "a spread from 0 to 0.5 (180 degrees either side)",
                                 [&o](double v) { o.jitterAngle = v; });
    h["--manifest"] = fileName(o.manifest);
    h["--shard"] = [&o](const std::string& v) -> std::string {
        const auto shard = parseShard(v);
        if (!shard) return "expected K/N, whole numbers with 1 <= K <= N";
        o.shardIndex = static_cast<int>(shard->first);
        o.shardCount = static_cast<int>(shard->second);
        return "";
    };
    // The message is built once, from kMaxJobs, when the handler is made.
    h["--jobs"] = ranged(parseInteger, 1, kMaxJobs, "a count from 1 to " + std::to_string(kMaxJobs),
                         [&o](long v) { o.jobs = static_cast<int>(v); });
    // The name is stored before its extension is judged; the extension comes from the last dot of
    // the whole text, in any case, so "Report.JSON" passes.
    h["--report"] = [&o](const std::string& v) -> std::string {
        o.report = v;
        const std::size_t dot = v.rfind('.');
        const std::string extension = dot == std::string::npos ? "" : lower(v.substr(dot));
        return extension == ".json" || extension == ".csv" ? "" : "expected a .json or .csv file name";
    };
}

// A new map is built on each call, every handler bound to this o; --loop is absent because isFlag
// handles it apart.
Handlers makeHandlers(RenderOptions& o) {
    Handlers handlers{{"--out", fileName(o.outPath)}, {"--pad-trace", fileName(o.padTrace)}};
    addParameterOptions(handlers, o);
    addShapeOptions(handlers, o);
    addSourceOptions(handlers, o);
    addDeliveryOptions(handlers, o);
    addBatchOptions(handlers, o);
    return handlers;
}

// The one option that takes no value on the command line.
bool isFlag(const std::string& name) { return name == "--loop"; }

// %g keeps six significant digits: 2.5 prints as "2.5", 1234567 as "1.23457e+06".
std::string shortNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// What the batch options need from the rest of the command line.
std::string checkBatch(const RenderOptions& o) {
    // The checks run in order and only the first failing one is reported.
    if (o.variations > 0 && !o.manifest.empty()) return "--variations: not together with --manifest";
    if (!o.padTrace.empty()) return "--pad-trace: only for a single file, not a batch";
    if (o.jitter > 0.0 && o.variations == 0) return "--jitter: only with --variations";
    // Jitter spreads around a position, so both --x and --y must have been given, not just left at
    // a default.
    if (o.jitter > 0.0 && (!o.parameters[kOptionX] || !o.parameters[kOptionY]))
        return "--jitter: give --x and --y, the position to spread around";
    if (o.jitterAngle > 0.0 && (o.variations == 0 || !o.parameters[kOptionAngle]))
        return "--jitter-angle: only with --variations and --angle, the direction to spread around";
    // Every shard must plan the same batch, which needs a seed given on the command line.
    if (o.shardCount > 1 && !o.seed) return "--shard: give --seed, so that every shard plans the same batch";
    if (o.variations > 0 && o.outPath.empty()) return "--out: give a name pattern such as 'fire_{n:03}.wav'";
    return {};
}

// What single options cannot judge alone.
std::string checkTogether(const RenderOptions& o) {
    // A batch gets only the batch checks here; checkFile is not run for it at this point.
    if (o.isBatch()) return checkBatch(o);
    if (o.shardCount > 1) return "--shard: only for a batch (--variations or --manifest)";
    if (!o.report.empty()) return "--report: only for a batch (--variations or --manifest)";
    if (o.jitter > 0.0 || o.jitterAngle > 0.0) return "--jitter: only with --variations";
    return checkFile(o);
}

} // namespace

// Only the file name's extension counts, so a dot in a folder name does not; no extension means
// WAV: "take" is WAV, "take.FLAC" FLAC, "take.mp3" none.
std::optional<Container> containerOf(const std::string& path) {
    std::string name = fileNameOf(path);
#ifdef _WIN32
    // Windows drops a name's trailing dots and spaces: "gale." is "gale".
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
#endif
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : lower(name.substr(dot));
    if (extension.empty() || extension == ".wav") return Container::wav;
    if (extension == ".flac") return Container::flac;
    if (extension == ".ogg" || extension == ".oga") return Container::ogg;
    return std::nullopt;
}

// Without --config, configuration 1 is assumed. At 10 s, 48000 Hz, stereo pcm24: 480000 frames,
// pcm 2880000 bytes; WAV 2880104, FLAC 8192 + 0.65 × pcm = 1880192, Ogg at quality 6 (192 kbit/s)
// 8192 + 1.25 × 10 × 24000 = 308192.
double expectedBytes(const RenderOptions& o) {
    const int channels = kOutputConfigs[o.outputConfig.value_or(1)].channels;
    const double frames = std::round(o.seconds * o.sampleRate);
    const int bits = o.format == SampleFormat::pcm16 ? 16 : o.format == SampleFormat::pcm24 ? 24 : 32;
    const double pcm = frames * channels * bits / 8;
    switch (containerOf(o.outPath).value_or(Container::wav)) {
    // fmod adds the one pad byte that RIFF needs after an odd-sized data chunk.
    case Container::wav: return 104.0 + pcm + std::fmod(pcm, 2.0); // the header, the samples, a pad byte
    case Container::flac:
        // Textures are noise-like: their lowest bits do not compress. The
        // factory programs take 51-60 % of the PCM size at 24 bits, 31-41 %
        // at 16 bits; a texture louder than they are takes more, and a disk
        // it fills after all fails the render cleanly.
        return 8192.0 + pcm * (bits == 16 ? 0.5 : 0.65);
    case Container::ogg: {
        // Nominal stereo kbit/s of each quality, and a margin for dense noise
        // (the factory programs take 145-160 kbit/s at quality 6).
        static const double kKbps[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};
        // kKbps is indexed by the quality, which the --quality handler keeps in 0..10; the rate is
        // for stereo and scales with channels / 2.
        return 8192.0 + 1.25 * o.seconds * kKbps[o.quality] * 1000.0 / 8.0 * channels / 2.0;
    }
    }
    // Reached only for a Container value the switch does not name.
    return pcm;
}

// Decimal units; under 1e6 bytes the kB figure is rounded up, so 1 byte shows as "1 kB" and
// 2880104 bytes as "2.9 MB".
std::string sizeText(double bytes) {
    char text[32];
    if (bytes < 1e6)
        std::snprintf(text, sizeof text, "%.0f kB", std::ceil(bytes / 1e3));
    else if (bytes < 1e9)
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

// Checks run in order and the first failing one is returned, so a missing --out hides every other
// fault.
std::string checkFile(const RenderOptions& o) {
    if (o.outPath.empty()) return "--out: an output file is required";
    if (!containerOf(o.outPath))
        return "--out " + o.outPath + ": expected a .wav, .flac, .ogg or .oga file (WAV without an extension)";
    if (o.program && *o.program == kUserProgram && o.presetFile.empty() && o.stateFile.empty())
        return "--program user: give the preset with --preset FILE";
    // The duration must round to at least one frame: 0.00005 s at 8000 Hz is 0.4 frames, rounding
    // to 0, and is refused.
    if (std::llround(o.seconds * o.sampleRate) < 1) return "--seconds: shorter than one sample at the sample rate";
    if (o.loop && (o.fadeIn > 0.0 || o.fadeOut > 0.0)) return "--loop: a loop has no start or end to fade";
    // The crossfade limit is judged only for a loop and only when --crossfade was given.
    if (o.loop && o.crossfade && *o.crossfade > o.seconds / 2)
        return "--crossfade " + shortNumber(*o.crossfade) + ": at most half of --seconds";
    if (o.fadeIn + o.fadeOut > o.seconds) return "--fade-in, --fade-out: longer together than --seconds";
    if (containerOf(o.outPath) == Container::flac && o.format == SampleFormat::float32)
        return "--format float: FLAC holds pcm16 or pcm24";
    if (containerOf(o.outPath) == Container::flac && kOutputConfigs[o.outputConfig.value_or(1)].channels > 8)
        return "--config: FLAC holds at most 8 channels; write WAV or Ogg Vorbis";
    return {};
}

// The options a single file of a batch may set for itself; --loop is included though it has no
// handler, because applyOption treats it as a flag. The batch options, --midi, --cc,
// --program-change and --pad-trace are not in the set.
bool isPerFileOption(const std::string& name) {
    static const std::set<std::string> perFile = {
        "--program", "--preset",  "--state",    "--x",          "--y",    "--tune",      "--angle",
        "--width",   "--gain",    "--on",       "--config",     "--rate", "--block",     "--seconds",
        "--seed",    "--format",  "--walk",     "--walk-speed", "--loop", "--crossfade", "--loudness",
        "--peak",    "--fade-in", "--fade-out", "--quality",    "--out"};
    return perFile.count(name) > 0;
}

// For the flag, yes/true/1 and no/false/0 are taken in any case, and an empty value leaves loop as
// it was.
std::string applyOption(RenderOptions& o, const std::string& name, const std::string& value) {
    if (isFlag(name)) {
        const std::string v = lower(value);
        if (v == "yes" || v == "true" || v == "1")
            o.loop = true;
        else if (v == "no" || v == "false" || v == "0")
            o.loop = false;
        else if (!v.empty())
            return name + " " + value + ": expected yes or no";
        return "";
    }
    // A fresh handler map is built on every call, bound to this o.
    Handlers handlers = makeHandlers(o);
    const auto handler = handlers.find(name);
    if (handler == handlers.end()) return "unknown option " + name;
    // An error is prefixed with the option and its value, as parseRenderOptions does.
    if (const std::string error = handler->second(value); !error.empty()) return name + " " + value + ": " + error;
    return "";
}

// Tried in order: a label in any case, then a shorthand with exact case, then an index. "5.1"
// becomes the first 6-channel configuration, "3" index 3 when it is in range, and "AMBIX1" fails
// unless some label matches.
std::optional<int> parseOutputConfig(const std::string& text) {
    for (int i = 0; i < kNumOutputConfigs; ++i)
        if (lower(text) == lower(kOutputConfigs[i].label)) return i;
    for (const ConfigShorthand& s : kConfigShorthands)
        if (text == s.name)
            for (int i = 0; i < kNumOutputConfigs; ++i)
                if (kOutputConfigs[i].channels == s.channels) return i;
    if (const auto index = parseInteger(text); index && *index >= 0 && *index < kNumOutputConfigs)
        return static_cast<int>(*index);
    return std::nullopt;
}

namespace {

// The few words of the help that differ where cmd and PowerShell take the
// examples: no single quotes, no line continuation that both understand, no
// /dev/null and no aplay.
#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
constexpr const char* kStreamExample = "--out NUL"; // renders and discards: a check of the options
constexpr const char* kLineGoesOn = " ";
constexpr const char* kBatchPattern = "\"bonfire\\bonfire_{n:02}.ogg\"";
#else
constexpr const char* kNullDevice = "/dev/null";
constexpr const char* kStreamExample = "--out - | aplay";
// A backslash-newline plus indent continues the shell line, so the last example wraps.
constexpr const char* kLineGoesOn = " \\\n      ";
constexpr const char* kBatchPattern = "'bonfire/bonfire_{n:02}.ogg'";
#endif

} // namespace

// Each index is padded to line up labels for indexes up to 99. The shorthand shown beside a
// configuration is found by running parseOutputConfig on each shorthand, so the help follows the
// parser; if two resolve to one index, the later is shown.
std::string renderUsage() {
    std::string configs;
    for (int i = 0; i < kNumOutputConfigs; ++i) {
        std::string also;
        for (const ConfigShorthand& s : kConfigShorthands)
            if (parseOutputConfig(s.name) == i) also = ", or " + std::string(s.name);
        configs += (i < 10 ? "                       " : "                      ") + std::to_string(i) + "  " +
                   kOutputConfigs[i].label + " (" + std::to_string(kOutputConfigs[i].channels) +
                   (kOutputConfigs[i].channels == 1 ? " channel" : " channels") + also + ")\n";
    }
    // The text is one literal joined with the configuration list, kMaxJobs and the platform's
    // example words.
    return "kivander-render - render Kivander textures to audio files\n"
           "\n"
           "Usage: kivander-render [OPTION]... --out FILE\n"
           "  or:  kivander-render [OPTION]... --variations N --out PATTERN\n"
           "  or:  kivander-render [OPTION]... --manifest JOBS.csv [--out PATTERN]\n"
           "Render Kivander textures to WAV, FLAC or Ogg Vorbis files, hosting the plug-in\n"
           "as a DAW does: one file, or a batch of variations or manifest rows.\n"
           "\n"
           "Sound:\n"
           "  --program NAME|N   liquid bubbles river flame bonfire fireball wind breeze\n"
           "                     tornado user, in any case, or 0..9 (default: liquid, as a\n"
           "                     new instance plays)\n"
           "  --preset FILE|NAME load a .texture preset file, or a texture by name: \"Wind/Gale\"\n"
           "                     of the library, \"mine\" for the user's loose mine.texture\n"
           "                     (kivander-preset list names them all); played as program \"user\"\n"
           "  --state FILE       restore a saved plug-in state before everything else\n"
           "  --x V, --y V       pad position, 0..1\n"
           "  --tune V           pitch, 0..1 (0.33333 = original, 0 = octave down, 1 = octave up)\n"
           "  --angle V          direction of the field, 0..1 = 0..360 degrees\n"
           "  --width V          spread of the field, 0..1\n"
           "  --gain V           output level, 0..1 (0.9 = 0 dB, 1 = +10 dB)\n"
           "  --on V             1 plays, 0 is silent\n"
           "  --config C         output configuration (default Stereo) by number, by name in any case,\n"
           "                     or as mono, stereo, 5.1, 7.1, octagon, ambix1, ambix2 or ambix3:\n" +
           configs +
           "  --walk KIND        run the pad's random walk: brownian, mixed or linear\n"
           "  --walk-speed N     speed of the walk, 1..10 (default 5)\n"
           "  --midi FILE        play a standard MIDI file's controllers and program changes\n"
           "  --cc T:CH:CC:V     controller CC (0..127) on channel CH (1..16) to value V at T s\n"
           "  --program-change T:N\n"
           "                     program change N (0..127) at T seconds\n"
           "\n"
           "Output:\n"
           "  --out FILE         the file to write; its extension chooses the kind: .wav, .flac,\n"
           "                     .ogg or .oga; WAV without an extension. \"-\", a FIFO or a\n"
           "                     device such as " +
           kNullDevice +
           " is written in place (one file only)\n"
           "  --rate HZ          sample rate, 8000..384000 (default 48000)\n"
           "  --block N          block size in samples, 1..1048576 (default 512)\n"
           "  --seconds S        duration, up to 86400 (default 10)\n"
           "  --seed N           random seed, for a reproducible render (default: the time)\n"
           "  --format F         pcm16, pcm24 (default) or float (WAV only); Ogg Vorbis ignores it\n"
           "  --quality Q        Ogg Vorbis quality, 0..10 (default 6)\n"
           "  --pad-trace FILE   write the pad position after every block as CSV (seconds,x,y)\n"
           "  --loop             a file that loops seamlessly: the tail of a longer take is\n"
           "                     crossfaded into its head\n"
           "  --crossfade S      length of that crossfade (default 2 s, at most half of --seconds)\n"
           "  --loudness LUFS    gain to this integrated loudness, -70..0 (no limiter: see --peak)\n"
           "  --peak DBTP        true-peak ceiling the gain keeps under, -30..0 (default -1)\n"
           "  --fade-in S, --fade-out S\n"
           "                     half-cosine fades at the start and the end\n"
           "\n"
           "Batches (each file gets its own seed, counting up from --seed):\n"
           "  --variations N     render N files; --out is a name pattern with {n} (or {n:03},\n"
           "                     zero-padded), {seed}, {program}, {x} and {y}\n"
           "  --jitter R         each variation's pad position at random within R of --x/--y (0..1)\n"
           "  --jitter-angle A   and its Angle within A of --angle, either side (0..0.5)\n"
           "  --manifest FILE    render one file per row of a CSV file; its header names options\n"
           "                     without the dashes (program, preset, x, y, tune, angle, width,\n"
           "                     gain, config, rate, seconds, seed, loop, loudness, out, ...); an\n"
           "                     empty cell keeps the command line's value, a row without seed\n"
           "                     gets --seed plus its row index\n"
           "  --shard K/N        render only slice K of N of the batch (job i goes to slice i mod\n"
           "                     N), so that N machines or processes share it; needs --seed\n"
           "  --jobs J           worker threads, 1.." +
           std::to_string(kMaxJobs) +
           " (default: one per core)\n"
           "  --report FILE      the batch's report, .json or .csv (default report.json, or\n"
           "                     report-K-of-N.json for a shard, beside the first file): every\n"
           "                     file's options, seed, integrated loudness, true peak, duration\n"
           "\n"
           "  -h, --help         print this help and exit\n"
           "  --version          print the version and exit\n"
           "\n"
           "Every option and input is checked before rendering, and the output folders are checked\n"
           "for room. No output may be an input or another output, however it is spelt, and an\n"
           "output the user may not write (read-only, or someone else's) is refused; a replaced\n"
           "file keeps its mode. A file appears only when complete: it is written under a temporary\n"
           "name beside its place and renamed over it once all of the run's files are complete, so\n"
           "a failed or interrupted render leaves nothing. A batch, a loop and a loudness target\n"
           "hold each take in memory until it is written. WAV files of more than 2 channels or 16\n"
           "bits are WAVE_FORMAT_EXTENSIBLE, with the speakers' channel mask where the layout is in\n"
           "WAV's order (none for AmbiX). A progress bar with the expected size and the time left\n"
           "shows on a terminal; one summary line goes to standard error at the end. A file of a\n"
           "batch that fails is named and the others are written; an interrupted batch writes its\n"
           "report of the files it finished and names those it did not write.\n"
           "\n"
           "Exit status:\n"
           "  0  done\n"
           "  1  the render or a file could not be written\n"
           "  2  a wrong option or value, an input file that cannot be read, or an output that\n"
           "     is an input, another output or no file to write\n"
           "\n"
           "Examples:\n"
           "  kivander-render --program bonfire --seconds 10 --seed 7 --out bonfire.wav\n"
           "\n"
           "  kivander-render --program river --config 5.1 --loop --loudness -23 --out river.flac\n"
           "\n"
           "  kivander-render --program wind --seconds 5 " +
           kStreamExample +
           "\n"
           "\n"
           "  kivander-render --program bonfire --jitter 0.15 --x 0.5 --y 0.5" +
           kLineGoesOn + "--variations 50 --seed 1 --out " + kBatchPattern + "\n";
}

// --help or --version returns at once, ignoring the arguments after it; those before have already
// passed or ended the parse.
ParseResult parseRenderOptions(const std::vector<std::string>& args) {
    ParseResult result;
    RenderOptions& o = result.options;
    Handlers handlers = makeHandlers(o);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return result;
        }
        if (arg == "--version") {
            o.version = true;
            return result;
        }
        // The handler is looked up before the flag test, but --loop is never in the map, so the
        // order does not matter.
        const auto handler = handlers.find(arg);
        if (isFlag(arg))
            o.loop = true;
        else if (handler == handlers.end())
            result.error = "unknown option " + arg;
        else if (i + 1 >= args.size())
            result.error = arg + ": missing value";
        else if (const std::string error = handler->second(args[++i]); !error.empty())
            result.error = arg + " " + args[i] + ": " + error;
        // The first error ends the parse; RenderOptions keeps what was stored up to then.
        if (!result.error.empty()) return result;
    }
    // The combination checks run only after every argument has passed alone.
    result.error = checkTogether(o);
    return result;
}

} // namespace kivander
