/*
 * Builds a batch report's text from each file's result and picks where the report goes by default.
 * fields flattens one FileResult into an ordered list of named text values, with a parallel flag
 * marking which are text. reportText then writes the list either as CSV cells or as JSON members,
 * chosen by the report path's extension. In JSON an empty non-text value becomes null, while an
 * empty text value stays "". Every file yields the same names in the same order, which lets the
 * CSV header come from the first file alone.
 */
#include "apps/render/BatchReport.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/FilePaths.h"
#include "instrument/OutputConfigs.h"
#include "instrument/Programs.h"

namespace kivander {

namespace {

// Indexed by p for o.parameters[p] in the loop below, so this order must match the parameter
// indices.
const char* const kParameterNames[] = {"x", "y", "tune", "angle", "width", "gain", "on"};

// A non-finite value gives "", which JSON writes as null; the loudness of silence is one example.
// With "%.6g", 48000 prints "48000" and 0.25 prints "0.25".
std::string number(double v, const char* format = "%.6g") {
    if (!std::isfinite(v)) return "";
    char text[40];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A path with no known container counts as WAV. FLAC is named only flac16 or flac24, so 24-bit and
// float samples both report flac24.
const char* formatName(const RenderOptions& o) {
    switch (containerOf(o.outPath).value_or(Container::wav)) {
    case Container::ogg: return "ogg";
    case Container::flac: return o.format == SampleFormat::pcm16 ? "flac16" : "flac24";
    case Container::wav: break;
    }
    return o.format == SampleFormat::pcm16 ? "pcm16" : o.format == SampleFormat::pcm24 ? "pcm24" : "float";
}

// One file's fields in order, as text: "" for a value left to the program,
// `quote` marking those that are text rather than numbers.
std::vector<std::pair<std::string, std::string>> fields(const FileResult& r, std::vector<bool>& quote) {
    const RenderOptions& o = r.job.options;
    std::vector<std::pair<std::string, std::string>> f;
    auto add = [&](const char* name, std::string value, bool text) {
        f.emplace_back(name, std::move(value));
        quote.push_back(text);
    };
    add("file", o.outPath, true);
    // Booleans are marked as not text, so JSON gets the bare literals true and false.
    add("written", r.written ? "true" : "false", false);
    add("error", r.error, true);
    add("program", o.program ? programName(*o.program) : "", true);
    add("preset", o.presetFile, true);
    add("state", o.stateFile, true);
    add("seed", std::to_string(o.seed.value_or(0)), false);
    for (int p = 0; p < 7; ++p) add(kParameterNames[p], o.parameters[p] ? number(*o.parameters[p]) : "", false);
    // An unset output configuration reports configuration 1's label.
    add("config", kOutputConfigs[o.outputConfig.value_or(1)].label, true);
    add("rate", number(o.sampleRate), false);
    add("seconds", number(o.seconds), false);
    add("format", formatName(o), true);
    add("loop", o.loop ? "true" : "false", false);
    // Reports the crossfade actually used. A 2 s crossfade asked of a 3 s loop at 48000 Hz is
    // capped at half of 144000 frames, 72000, and reports 1.5.
    add("crossfade", o.loop ? number(crossfadeFrames(o.crossfade, o.seconds, o.sampleRate) / o.sampleRate) : "", false);
    add("fade_in", number(o.fadeIn), false);
    add("fade_out", number(o.fadeOut), false);
    add("loudness_target", o.loudness ? number(*o.loudness) : "", false);
    add("peak_ceiling", o.loudness ? number(o.peakCeiling) : "", false);
    // Measured values appear only for files that were written, so a failed file leaves them null.
    add("gain_db", r.written ? number(r.level.gainDb, "%.2f") : "", false);
    add("peak_limited", r.level.peakLimited ? "true" : "false", false);
    add("integrated_lufs", r.written ? number(r.level.loudness, "%.2f") : "", false);
    add("true_peak_dbtp", r.written ? number(r.level.truePeak, "%.2f") : "", false);
    add("duration", r.written ? number(r.seconds) : "", false);
    return f;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Only cells holding a comma, quote or newline are quoted, and their quotes are doubled: a,b
// becomes "a,b" in quotes.
std::string csvCell(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (const char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace

std::string reportText(const std::string& reportPath, std::uint32_t baseSeed, const std::vector<FileResult>& files) {
    // Takes the text from the last dot and lowercases it, so ".CSV" also gives CSV; any other
    // extension, or none, gives JSON.
    const std::size_t dot = reportPath.rfind('.');
    std::string extension = dot == std::string::npos ? "" : reportPath.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool csv = extension == ".csv";
    std::string text;
    if (csv) {
        for (const FileResult& r : files) {
            std::vector<bool> quote;
            const auto f = fields(r, quote);
            // The header is written just before the first row, so an empty batch gives an empty
            // CSV.
            if (text.empty()) {
                for (std::size_t i = 0; i < f.size(); ++i) text += (i ? "," : "") + f[i].first;
                text += "\n";
            }
            for (std::size_t i = 0; i < f.size(); ++i) text += (i ? "," : "") + csvCell(f[i].second);
            text += "\n";
        }
        return text;
    }
    text = "{\n  \"seed\": " + std::to_string(baseSeed) + ",\n  \"files\": [";
    for (std::size_t n = 0; n < files.size(); ++n) {
        std::vector<bool> quote;
        const auto f = fields(files[n], quote);
        text += n ? ",\n    {" : "\n    {";
        // Values marked as text are quoted; others are written bare, or as null when empty.
        for (std::size_t i = 0; i < f.size(); ++i)
            text += (i ? ", " : "") + jsonString(f[i].first) + ": " +
                    (f[i].second.empty() && !quote[i] ? "null"
                     : quote[i]                       ? jsonString(f[i].second)
                                                      : f[i].second);
        text += "}";
    }
    return text + "\n  ]\n}\n";
}

// Keeps the first file's folder with its trailing separator. A bare file name gives a report in
// the current folder.
std::string defaultReportPath(const RenderOptions& o, const std::string& firstFile) {
    const std::size_t slash = firstFile.find_last_of(kPathSeparators);
    const std::string folder = slash == std::string::npos ? "" : firstFile.substr(0, slash + 1);
    if (o.shardCount > 1)
        return folder + "report-" + std::to_string(o.shardIndex) + "-of-" + std::to_string(o.shardCount) + ".json";
    return folder + "report.json";
}

} // namespace kivander
