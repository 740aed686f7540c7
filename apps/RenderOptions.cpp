/*
 * Parses the renderer's command line into RenderOptions. Each option takes exactly one value and
 * is looked up in a map of handlers that parse, range-check and store it. Parsing stops at the
 * first error, with a message naming the option and the value. Once every argument is read,
 * checkTogether judges the combinations no single handler can see. parseOutputConfig and
 * parseProgram accept a name or an index, and renderUsage uses the same output-configuration
 * lookup to list each configuration with its shorthand.
 */
#include "apps/RenderOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "processor/OutputConfigs.h"
#include "processor/Programs.h"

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
// Each shorthand resolves to the first output configuration with its channel count, because
// parseOutputConfig searches the configurations in order.
constexpr ConfigShorthand kConfigShorthands[] = {{"5.1", 6}, {"7.1", 8}};

std::string lower(std::string s) {
    // The cast to unsigned char keeps bytes above 127 within what tolower accepts.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole text that is a number: no spaces, no trailing characters.
std::optional<double> parseNumber(const std::string& text) {
    // strtod would skip leading spaces on its own, so they are refused here. With the end check
    // below, both " 1" and "1 " fail.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Rejects ERANGE from strtod, any trailing character, and the infinities and NaN that strtod
    // can read. For example, "1.5x" stops at 'x' and fails.
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long> parseInteger(const std::string& text) {
    // Same rules as parseNumber, but for a base-10 integer, so "12.5" fails at the '.'.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return v;
}

// "SECONDS:a:b..." with exactly `count` whole numbers after the time.
std::optional<std::vector<double>> parseTimedFields(const std::string& text, std::size_t count) {
    std::vector<double> fields;
    std::size_t start = 0;
    // The <= lets a trailing ':' produce a last, empty field, which parseNumber rejects. So "1:2:"
    // fails instead of reading as "1:2".
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        const auto v = parseNumber(text.substr(start, end - start));
        if (!v) return std::nullopt;
        fields.push_back(*v);
        start = end + 1;
    }
    // With count 3, "2.5:1:7:64" gives four fields and passes. The time may have a fraction but
    // must not be negative, and a later field such as 1.5 fails the whole-number check.
    if (fields.size() != count + 1 || fields[0] < 0.0) return std::nullopt;
    for (std::size_t i = 1; i < fields.size(); ++i)
        if (fields[i] != std::floor(fields[i])) return std::nullopt;
    return fields;
}

// Each handler reads an option's value into the options and returns "" or
// what is wrong with the value.
using Handler = std::function<std::string(const std::string&)>;
using Handlers = std::map<std::string, Handler>;

Handler fileName(std::string& target) {
    return [&target](const std::string& v) {
        target = v;
        // The value is stored even when it is empty, but the returned error then stops parsing.
        return v.empty() ? "empty file name" : "";
    };
}

// A number within [low, high], stored through `store`.
template <typename Parse, typename Store>
Handler ranged(Parse parse, double low, double high, const std::string& expected, Store store) {
    return [=](const std::string& v) -> std::string {
        const auto n = parse(v);
        // Both ends of the range are inclusive, and a parse failure gives the same message as an
        // out-of-range value.
        if (!n || *n < low || *n > high) return "expected " + expected;
        store(*n);
        return "";
    };
}

void addParameterOptions(Handlers& h, RenderOptions& o) {
    // There is one option per entry of kParameterOptions, and the same index p addresses
    // RenderOptions::parameters.
    for (int p = 0; p < 7; ++p)
        h[kParameterOptions[p]] = ranged(parseNumber, 0.0, 1.0, "a number from 0 to 1",
                                         [&o, p](double v) { o.parameters[p] = static_cast<float>(v); });
}

void addShapeOptions(Handlers& h, RenderOptions& o) {
    h["--config"] = [&o](const std::string& v) {
        return (o.outputConfig = parseOutputConfig(v)) ? "" : "unknown output configuration (--help lists them)";
    };
    h["--rate"] = [&o](const std::string& v) -> std::string {
        const auto r = parseInteger(v);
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
    // The upper bound is the largest value of a 32-bit unsigned, so the cast keeps every accepted
    // seed.
    h["--seed"] = ranged(parseInteger, 0, 4294967295.0, "a whole number from 0 to 4294967295",
                         [&o](long v) { o.seed = static_cast<unsigned>(v); });
    // These names must match exactly, in the given case, unlike --walk and --config.
    h["--format"] = [&o](const std::string& v) -> std::string {
        if (v == "pcm16") o.format = SampleFormat::pcm16;
        else if (v == "pcm24") o.format = SampleFormat::pcm24;
        else if (v == "float") o.format = SampleFormat::float32;
        else return "expected pcm16, pcm24 or float";
        return "";
    };
}

void addSourceOptions(Handlers& h, RenderOptions& o) {
    h["--program"] = [&o](const std::string& v) { return (o.program = parseProgram(v)) ? "" : "unknown program"; };
    h["--preset"] = fileName(o.presetFile);
    h["--state"] = fileName(o.stateFile);
    h["--midi"] = fileName(o.midiFile);
    h["--walk"] = [&o](const std::string& v) {
        const char* kinds[] = {"brownian", "mixed", "linear"};
        for (int k = 0; k < 3; ++k)
            if (lower(v) == kinds[k]) o.walkType = static_cast<float>(k);
        return o.walkType ? "" : "expected brownian, mixed or linear";
    };
    h["--walk-speed"] = ranged(parseInteger, 1, 10, "a speed from 1 to 10", [&o](long v) { o.walkSpeed = static_cast<int>(v); });
    h["--cc"] = [&o](const std::string& v) {
        const auto f = parseTimedFields(v, 3);
        // The fields are already whole numbers, so these checks only bound them: channel 1..16,
        // controller and value 0..127.
        if (!f || (*f)[1] < 1 || (*f)[1] > 16 || (*f)[2] < 0 || (*f)[2] > 127 || (*f)[3] < 0 || (*f)[3] > 127)
            return "expected SECONDS:CHANNEL(1-16):CONTROLLER(0-127):VALUE(0-127)";
        // Repeated --cc and --program-change options add up in the order given. Every other option
        // keeps only its last value.
        o.events.push_back({TimedEvent::Kind::controller, (*f)[0], static_cast<int>((*f)[1]), static_cast<int>((*f)[2]),
                            static_cast<int>((*f)[3])});
        return "";
    };
    h["--program-change"] = [&o](const std::string& v) {
        const auto f = parseTimedFields(v, 1);
        if (!f || (*f)[1] < 0 || (*f)[1] > 127) return "expected SECONDS:PROGRAM(0-127)";
        // Program changes go on channel 1, with an unused value of 0.
        o.events.push_back({TimedEvent::Kind::programChange, (*f)[0], 1, static_cast<int>((*f)[1]), 0});
        return "";
    };
}

// What single options cannot judge alone.
std::string checkTogether(const RenderOptions& o) {
    if (o.outPath.empty()) return "--out: an output file is required";
    // This line is reached only with a non-empty --out, so an absent --pad-trace never matches.
    // The two paths are compared as text.
    if (o.padTrace == o.outPath) return "--pad-trace " + o.padTrace + ": the same file as --out";
    // The user program needs a source: either a preset file or a saved state.
    if (o.program && *o.program == kUserProgram && o.presetFile.empty() && o.stateFile.empty())
        return "--program user: give the preset with --preset FILE";
    // The duration must round to at least one sample. For example, 0.00001 s at 48000 Hz is 0.48
    // samples, which rounds to 0 and is refused.
    if (std::llround(o.seconds * o.sampleRate) < 1) return "--seconds: shorter than one sample at the sample rate";
    return {};
}

} // namespace

std::optional<int> parseOutputConfig(const std::string& text) {
    // Tries labels first in any case, then the shorthands as exact text, then a plain index. For
    // example, "7.1" gives the first configuration with 8 channels, and "3" gives index 3 unless a
    // label or shorthand reads "3".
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

std::optional<int> parseProgram(const std::string& text) {
    // Only the input is lowered, so a name matches only if kProgramNames holds it in lower case.
    for (int i = 0; i < kNumPrograms; ++i)
        if (lower(text) == kProgramNames[i]) return i;
    if (const auto index = parseInteger(text); index && *index >= 0 && *index < kNumPrograms)
        return static_cast<int>(*index);
    return std::nullopt;
}

std::string renderUsage() {
    std::string configs;
    for (int i = 0; i < kNumOutputConfigs; ++i) {
        std::string also;
        // A shorthand is listed beside the configuration it resolves to, using the same lookup as
        // parsing.
        for (const ConfigShorthand& s : kConfigShorthands)
            if (parseOutputConfig(s.name) == i) also = ", or " + std::string(s.name);
        // One space fewer before two-digit indices keeps the labels in one column.
        configs += (i < 10 ? "                       " : "                      ") + std::to_string(i) + "  " +
                   kOutputConfigs[i].label + " (" + std::to_string(kOutputConfigs[i].channels) +
                   (kOutputConfigs[i].channels == 1 ? " channel" : " channels") + also + ")\n";
    }
    return "Usage: kivander-render [options] --out FILE.wav\n"
           "Renders a Kivander texture to a WAV file, hosting the plug-in as a DAW does.\n"
           "\n"
           "  --program NAME|N   liquid bubbles river flame bonfire fireball wind breeze tornado user, or 0..9\n"
           "                     (default: liquid, as a new instance plays)\n"
           "  --preset FILE      load a .texture preset file (played as program \"user\")\n"
           "  --state FILE       restore a saved plug-in state before everything else\n"
           "  --x V  --y V       pad position, 0..1\n"
           "  --tune V           pitch, 0..1 (0.33333 = original, 0 = octave down, 1 = octave up)\n"
           "  --angle V          direction of the field, 0..1 = 0..360 degrees\n"
           "  --width V          spread of the field, 0..1\n"
           "  --gain V           output level, 0..1 (0.9 = 0 dB, 1 = +10 dB)\n"
           "  --on V             1 plays, 0 is silent\n"
           "  --config C         output configuration (default Stereo) by number, by name in any case,\n"
           "                     or as mono, stereo, 5.1, 7.1 or octagon:\n" +
           configs +
           "  --rate HZ          sample rate, 8000..384000 (default 48000)\n"
           "  --block N          block size in samples, 1..1048576 (default 512)\n"
           "  --seconds S        duration, up to 86400 (default 10)\n"
           "  --seed N           random seed, for a reproducible render (default: the time)\n"
           "  --format F         pcm16, pcm24 (default) or float\n"
           "  --walk KIND        run the pad's random walk: brownian, mixed or linear\n"
           "  --walk-speed N     speed of the walk, 1..10 (default 5)\n"
           "  --midi FILE        play a standard MIDI file's controllers and program changes\n"
           "  --cc T:CH:CC:V     controller CC (0..127) on channel CH (1..16) to value V at T seconds\n"
           "  --program-change T:N  program change N (0..127) at T seconds\n"
           "  --pad-trace FILE   write the pad position after every block as CSV (seconds,x,y)\n"
           "  --out FILE         the WAV file to write\n"
           "  --help             this text\n"
           "\n"
           "The output folder is checked before rendering, and the files appear only when complete.\n"
           "A progress bar shows on a terminal; one summary line goes to standard error at the end.\n"
           "Exit status: 0 done, 1 the render or a file could not be written, 2 a wrong option or input file.\n";
}

ParseResult parseRenderOptions(const std::vector<std::string>& args) {
    ParseResult result;
    RenderOptions& o = result.options;
    // The handlers capture o, which lives inside result, by reference, and are used only within
    // this call.
    Handlers handlers{{"--out", fileName(o.outPath)}, {"--pad-trace", fileName(o.padTrace)}};
    addParameterOptions(handlers, o);
    addShapeOptions(handlers, o);
    addSourceOptions(handlers, o);

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // --help returns at once, so arguments after it go unchecked and checkTogether is skipped.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return result;
        }
        const auto handler = handlers.find(arg);
        // Messages read as option, value and reason, for example "--rate 100: expected a whole
        // number of hertz from 8000 to 384000".
        if (handler == handlers.end()) result.error = "unknown option " + arg;
        else if (i + 1 >= args.size()) result.error = arg + ": missing value";
        else if (const std::string error = handler->second(args[++i]); !error.empty())
            result.error = arg + " " + args[i] + ": " + error;
        if (!result.error.empty()) return result;
    }
    // Combination checks run only after every argument has parsed without error.
    result.error = checkTogether(o);
    return result;
}

} // namespace kivander
