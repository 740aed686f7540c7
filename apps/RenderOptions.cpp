#include "apps/RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "processor/OutputConfigs.h"
#include "processor/Programs.h"

namespace kivander {

namespace {

const char* const kParameterOptions[] = {"--x", "--y", "--tune", "--angle", "--width", "--gain", "--on"};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long> parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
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
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        const auto v = parseNumber(text.substr(start, end - start));
        if (!v) return std::nullopt;
        fields.push_back(*v);
        start = end + 1;
    }
    if (fields.size() != count + 1 || fields[0] < 0.0) return std::nullopt;
    for (std::size_t i = 1; i < fields.size(); ++i)
        if (fields[i] != std::floor(fields[i])) return std::nullopt;
    return fields;
}

} // namespace

std::optional<int> parseOutputConfig(const std::string& text) {
    for (int i = 0; i < kNumOutputConfigs; ++i)
        if (lower(text) == lower(kOutputConfigs[i].label)) return i;
    if (const auto index = parseInteger(text); index && *index >= 0 && *index < kNumOutputConfigs)
        return static_cast<int>(*index);
    return std::nullopt;
}

std::optional<int> parseProgram(const std::string& text) {
    for (int i = 0; i < kNumPrograms; ++i)
        if (lower(text) == kProgramNames[i]) return i;
    if (const auto index = parseInteger(text); index && *index >= 0 && *index < kNumPrograms)
        return static_cast<int>(*index);
    return std::nullopt;
}

std::string renderUsage() {
    return "Usage: kivander-render [options] --out FILE.wav\n"
           "Renders a Kivander texture to a WAV file, hosting the plug-in as a DAW does.\n"
           "\n"
           "  --program NAME|N   liquid bubbles river flame bonfire fireball wind breeze tornado user, or 0..9\n"
           "  --preset FILE      load a .texture preset file (played as program \"user\")\n"
           "  --state FILE       restore a saved plug-in state before everything else\n"
           "  --x V  --y V       pad position, 0..1\n"
           "  --tune V           pitch, 0..1 (0.33333 = original, 0 = octave down, 1 = octave up)\n"
           "  --angle V          direction of the field, 0..1 = 0..360 degrees\n"
           "  --width V          spread of the field, 0..1\n"
           "  --gain V           output level, 0..1 (0.9 = 0 dB, 1 = +10 dB)\n"
           "  --on V             1 plays, 0 is silent\n"
           "  --config C         mono, stereo, an output label such as \"L R C LFE Lsr Rs\", or 0..10\n"
           "  --rate HZ          sample rate (default 48000)\n"
           "  --block N          block size in samples, 1..1048576 (default 512)\n"
           "  --seconds S        duration (default 10)\n"
           "  --seed N           random seed, for a reproducible render (default: the time)\n"
           "  --format F         pcm16, pcm24 (default) or float\n"
           "  --walk KIND        run the pad's random walk: brownian, mixed or linear\n"
           "  --walk-speed N     speed of the walk, 1..10 (default 5)\n"
           "  --midi FILE        play a standard MIDI file's controllers and program changes\n"
           "  --cc T:CH:CC:V     controller CC (0..127) on channel CH (1..16) to value V at T seconds\n"
           "  --program-change T:N  program change N (0..127) at T seconds\n"
           "  --pad-trace FILE   write the pad position after every block as CSV (seconds,x,y)\n"
           "  --out FILE         the WAV file to write\n"
           "  --help             this text\n";
}

ParseResult parseRenderOptions(const std::vector<std::string>& args) {
    ParseResult result;
    RenderOptions& o = result.options;
    const auto fail = [&result](const std::string& message) {
        result.error = message;
        return result;
    };

    using Handler = std::function<std::string(const std::string&)>; // returns an error or ""
    const std::map<std::string, Handler> handlers = {
        {"--program", [&o](const std::string& v) { return (o.program = parseProgram(v)) ? "" : "unknown program"; }},
        {"--preset", [&o](const std::string& v) { o.presetFile = v; return v.empty() ? "empty file name" : ""; }},
        {"--state", [&o](const std::string& v) { o.stateFile = v; return v.empty() ? "empty file name" : ""; }},
        {"--config",
         [&o](const std::string& v) { return (o.outputConfig = parseOutputConfig(v)) ? "" : "unknown output configuration"; }},
        {"--rate",
         [&o](const std::string& v) {
             const auto r = parseNumber(v);
             if (!r || *r < 1.0 || *r > 768000.0) return "expected a sample rate from 1 to 768000";
             o.sampleRate = *r;
             return "";
         }},
        {"--block",
         [&o](const std::string& v) {
             const auto b = parseInteger(v);
             if (!b || *b < 1 || *b > 1048576) return "expected a block size from 1 to 1048576";
             o.blockSize = static_cast<int>(*b);
             return "";
         }},
        {"--seconds",
         [&o](const std::string& v) {
             const auto s = parseNumber(v);
             if (!s || *s <= 0.0 || *s > 86400.0) return "expected a duration above 0 and at most 86400 seconds";
             o.seconds = *s;
             return "";
         }},
        {"--seed",
         [&o](const std::string& v) {
             const auto s = parseInteger(v);
             if (!s || *s < 0 || *s > 4294967295L) return "expected a whole number from 0 to 4294967295";
             o.seed = static_cast<unsigned>(*s);
             return "";
         }},
        {"--format",
         [&o](const std::string& v) {
             if (v == "pcm16") o.format = SampleFormat::pcm16;
             else if (v == "pcm24") o.format = SampleFormat::pcm24;
             else if (v == "float") o.format = SampleFormat::float32;
             else return "expected pcm16, pcm24 or float";
             return "";
         }},
        {"--walk",
         [&o](const std::string& v) {
             const char* kinds[] = {"brownian", "mixed", "linear"};
             for (int k = 0; k < 3; ++k)
                 if (lower(v) == kinds[k]) o.walkType = static_cast<float>(k);
             return o.walkType ? "" : "expected brownian, mixed or linear";
         }},
        {"--walk-speed",
         [&o](const std::string& v) {
             const auto s = parseInteger(v);
             if (!s || *s < 1 || *s > 10) return "expected a speed from 1 to 10";
             o.walkSpeed = static_cast<int>(*s);
             return "";
         }},
        {"--pad-trace", [&o](const std::string& v) { o.padTrace = v; return v.empty() ? "empty file name" : ""; }},
        {"--midi", [&o](const std::string& v) { o.midiFile = v; return v.empty() ? "empty file name" : ""; }},
        {"--cc",
         [&o](const std::string& v) {
             const auto f = parseTimedFields(v, 3);
             if (!f || (*f)[1] < 1 || (*f)[1] > 16 || (*f)[2] < 0 || (*f)[2] > 127 || (*f)[3] < 0 || (*f)[3] > 127)
                 return "expected SECONDS:CHANNEL(1-16):CONTROLLER(0-127):VALUE(0-127)";
             o.events.push_back({TimedEvent::Kind::controller, (*f)[0], static_cast<int>((*f)[1]),
                                 static_cast<int>((*f)[2]), static_cast<int>((*f)[3])});
             return "";
         }},
        {"--program-change",
         [&o](const std::string& v) {
             const auto f = parseTimedFields(v, 1);
             if (!f || (*f)[1] < 0 || (*f)[1] > 127) return "expected SECONDS:PROGRAM(0-127)";
             o.events.push_back({TimedEvent::Kind::programChange, (*f)[0], 1, static_cast<int>((*f)[1]), 0});
             return "";
         }},
        {"--out", [&o](const std::string& v) { o.outPath = v; return v.empty() ? "empty file name" : ""; }},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return result;
        }
        int parameter = -1;
        for (int p = 0; p < 7; ++p)
            if (arg == kParameterOptions[p]) parameter = p;
        const auto handler = handlers.find(arg);
        if (parameter < 0 && handler == handlers.end()) return fail("unknown option " + arg);
        if (i + 1 >= args.size()) return fail(arg + ": missing value");
        const std::string& value = args[++i];
        if (parameter >= 0) {
            const auto v = parseNumber(value);
            if (!v) return fail(arg + " " + value + ": expected a number");
            o.parameters[parameter] = static_cast<float>(*v);
            continue;
        }
        if (const std::string error = handler->second(value); !error.empty())
            return fail(arg + " " + value + ": " + error);
    }
    if (o.outPath.empty()) return fail("--out: an output file is required");
    if (o.program && *o.program == kUserProgram && o.presetFile.empty() && o.stateFile.empty())
        return fail("--program user: give the preset with --preset FILE");
    return result;
}

} // namespace kivander
