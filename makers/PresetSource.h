#pragma once
// Parser of the readable preset source (resources/presets/*.preset) into a
// preset image; used by make_factory_presets and its tests.
//
// A preset file is a list of lines; '#' starts a comment. Two kinds of line:
//
//   loop <k> "<name>"            loop name of layer k (0..8); unlisted slots stay empty
//   <field> <v0> <v1> ... <v8>   the field's value at anchors 0..8, one column each
//
// Anchor a sits on the pad at X = 0.5 (a mod 3), Y = 0.5 (a div 3), so the
// columns read (0,0) (.5,0) (1,0) (0,.5) (.5,.5) (1,.5) (0,1) (.5,1) (1,1).
// Fields, all required unless said otherwise:
//
//   stream<P>.pack                     grain pack name, P = 0, 1
//   stream<P>.levelDb .pitchMin .pitchMax .evenness .rate .densityMod
//   peak<U>.levelDb .levelModDb .freq .freqMod .flat .decay     U = 0..3
//   band.gainDb  band.jitter  band.db0 .. band.db31
//   layer<L>.gainDb  layer<L>.speed    L = 0..8, optional as a pair; an
//                                      unlisted layer is silent (-140 dB, speed 1)
//   gust.rate  gust.depth              optional: slow gusts, rate in Hz (0..2.55,
//                                      steps of 0.01) and depth, the largest swing
//                                      either way, in dB (0..25.5, steps of 0.1);
//                                      unlisted or 0 means none
//
// Anything else, a value that is not a finite number or lies outside its
// field's range, a row without exactly nine values, a repeated row or a
// missing one is refused with the file and line at fault.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "preset/PresetFields.h"
#include "preset/PresetImage.h"
#include "generator/GustModulator.h"

namespace kivander::presets {

struct ParseError {
    std::string message;
};

[[noreturn]] inline void fail(const std::string& where, const std::string& what) {
    throw ParseError{where + ": " + what};
}

// Where one numeric field lives in the image, and what values it accepts.
struct NumericField {
    float* slots[kivander::kNumAnchors];
    float lo, hi; // inclusive bounds
    bool optional;
};

struct TextField {
    char* slots[kivander::kNumAnchors];
    int size;
};

class PresetParser {
public:
    // name labels the messages, usually the file's path.
    PresetParser(const std::string& name, kivander::PresetImage& image) : path(name), image(image) {
        image.reset();
        std::vector<kivander::BlockSlots> anchors;
        for (int a = 0; a < kivander::kNumAnchors; ++a) anchors.push_back(kivander::anchorSlots(image, a));
        for (int p = 0; p < kivander::kNumStreams; ++p) {
            const std::string s = "stream" + std::to_string(p) + ".";
            TextField pack{};
            for (int a = 0; a < kivander::kNumAnchors; ++a) pack.slots[a] = anchors[a].streams[p]->packName;
            pack.size = kivander::kPackNameSize;
            text[s + "pack"] = pack;
            for (const auto& f : kivander::kStreamFields)
                addNumeric(s + f.name, f.lo, f.hi, [&](int a) { return &(anchors[a].streams[p]->*f.member); });
        }
        for (int u = 0; u < kivander::kNumPeaks; ++u) {
            const std::string s = "peak" + std::to_string(u) + ".";
            for (const auto& f : kivander::kPeakFields)
                addNumeric(s + f.name, f.lo, f.hi, [&](int a) { return &(anchors[a].peaks[u]->*f.member); });
        }
        for (const auto& f : kivander::kBandFields)
            addNumeric(std::string("band.") + f.name, f.lo, f.hi, [&](int a) { return &(anchors[a].band->*f.member); });
        for (int b = 0; b < kivander::kNumBands; ++b)
            addNumeric("band.db" + std::to_string(b), kivander::kBandDbLo, kivander::kBandDbHi,
                       [&](int a) { return &anchors[a].band->bandDb[b]; });
        for (int l = 0; l < kivander::kNumLayers; ++l) {
            const std::string s = "layer" + std::to_string(l) + ".";
            for (const auto& f : kivander::kLayerFields)
                addNumeric(
                    s + f.name, f.lo, f.hi, [&](int a) { return &(anchors[a].layers[l]->*f.member); }, true);
        }
        addNumeric(
            "gust.rate", 0.0f, 255 * kivander::GustModulator::kRateStepHz, [&](int a) { return &gustRate[a]; }, true);
        addNumeric(
            "gust.depth", 0.0f, 255 * kivander::GustModulator::kDepthStepDb, [&](int a) { return &gustDepth[a]; },
            true);
    }

    // Fills the image from the source text; throws ParseError naming the line at fault.
    void parse(std::istream& in) {
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            const std::string where = path + ":" + std::to_string(number);
            const std::size_t hash = line.find('#');
            if (hash != std::string::npos) line.erase(hash);
            std::istringstream words(line);
            std::string key;
            if (!(words >> key)) continue;
            if (key == "loop")
                parseLoop(where, line);
            else
                parseRow(where, key, words);
        }
        checkComplete();
    }

private:
    template <typename Slot>
    void addNumeric(const std::string& name, float lo, float hi, Slot slot, bool optional = false) {
        NumericField f{};
        for (int a = 0; a < kivander::kNumAnchors; ++a) f.slots[a] = slot(a);
        f.lo = lo;
        f.hi = hi;
        f.optional = optional;
        numeric[name] = f;
    }

    void parseLoop(const std::string& where, const std::string& line) {
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        if (open == std::string::npos || close == open)
            fail(where, "a loop name is written in double quotes: loop <k> \"<name>\"");
        std::istringstream head(line.substr(0, open));
        std::string word, index, extra;
        head >> word >> index >> extra;
        if (!extra.empty()) fail(where, "unexpected text before the loop name");
        if (line.find_first_not_of(" \t\r", close + 1) != std::string::npos)
            fail(where, "unexpected text after the loop name");
        char* end = nullptr;
        const long k = std::strtol(index.c_str(), &end, 10);
        if (index.empty() || *end != '\0' || k < 0 || k >= kivander::kNumLayers)
            fail(where, "loop slot '" + index + "' is not a layer number 0..8");
        const std::string name = line.substr(open + 1, close - open - 1);
        if (name.size() >= static_cast<std::size_t>(kivander::kLoopNameSize))
            fail(where, "loop name longer than " + std::to_string(kivander::kLoopNameSize - 1) + " characters");
        if (!seenLoops.insert(static_cast<int>(k)).second) fail(where, "loop " + index + " given twice");
        std::strncpy(image.loopNames[k], name.c_str(), kivander::kLoopNameSize);
    }

    void parseRow(const std::string& where, const std::string& key, std::istringstream& words) {
        std::vector<std::string> values;
        for (std::string v; words >> v;) values.push_back(v);
        const bool isText = text.count(key) != 0;
        if (!isText && numeric.count(key) == 0) fail(where, "unknown field '" + key + "'");
        if (values.size() != static_cast<std::size_t>(kivander::kNumAnchors))
            fail(where,
                 "'" + key + "' needs 9 values, one for each anchor 0..8; found " + std::to_string(values.size()));
        if (!seenRows.insert(key).second) fail(where, "'" + key + "' given twice");
        rowLines[key] = where;
        for (int a = 0; a < kivander::kNumAnchors; ++a) {
            const std::string& v = values[a];
            const std::string at = where + ": '" + key + "' at anchor " + std::to_string(a);
            if (isText) {
                const TextField& f = text[key];
                if (v.size() >= static_cast<std::size_t>(f.size))
                    fail(at, "name '" + v + "' is longer than 29 characters");
                if (v.size() < 7 || v.compare(v.size() - 6, 6, ".gpack") != 0)
                    fail(at, "'" + v + "' is not a grain pack name (*.gpack)");
                std::strncpy(f.slots[a], v.c_str(), static_cast<std::size_t>(f.size));
                continue;
            }
            const NumericField& f = numeric[key];
            char* end = nullptr;
            const float x = std::strtof(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !std::isfinite(x)) fail(at, "'" + v + "' is not a number");
            if (x < f.lo || x > f.hi)
                fail(at, v + " is outside " + std::to_string(f.lo) + " .. " + std::to_string(f.hi));
            *f.slots[a] = x;
        }
    }

    void checkComplete() {
        for (const auto& [name, f] : numeric)
            if (!f.optional && seenRows.count(name) == 0) fail(path, "missing field '" + name + "'");
        for (const auto& [name, f] : text)
            if (seenRows.count(name) == 0) fail(path, "missing field '" + name + "'");
        for (int l = 0; l < kivander::kNumLayers; ++l) {
            const std::string gain = "layer" + std::to_string(l) + ".gainDb";
            const std::string speed = "layer" + std::to_string(l) + ".speed";
            if (seenRows.count(gain) != seenRows.count(speed))
                fail(rowLines[seenRows.count(gain) ? gain : speed],
                     "layer " + std::to_string(l) + " needs both gainDb and speed");
        }
        for (int a = 0; a < kivander::kNumAnchors; ++a) {
            auto step = [](float v, float unit) { return static_cast<std::uint8_t>(std::lround(v / unit)); };
            image.anchorStreams[a].gust = {step(gustRate[a], kivander::GustModulator::kRateStepHz),
                                           step(gustDepth[a], kivander::GustModulator::kDepthStepDb)};
        }
        for (int p = 0; p < kivander::kNumStreams; ++p)
            for (int a = 0; a < kivander::kNumAnchors; ++a) {
                const kivander::GrainStreamParams& s = image.anchorStreams[kivander::kNumAnchors * p + a];
                if (s.pitchMin > s.pitchMax)
                    fail(rowLines["stream" + std::to_string(p) + ".pitchMax"],
                         "pitchMax below pitchMin at anchor " + std::to_string(a));
            }
    }

    std::string path;
    kivander::PresetImage& image;
    std::map<std::string, NumericField> numeric;
    std::map<std::string, TextField> text;
    std::set<std::string> seenRows;
    std::map<std::string, std::string> rowLines;
    std::set<int> seenLoops;
    float gustRate[kivander::kNumAnchors] = {};
    float gustDepth[kivander::kNumAnchors] = {};
};

} // namespace kivander::presets
