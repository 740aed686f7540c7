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
