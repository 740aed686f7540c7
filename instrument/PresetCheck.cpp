/*
 * Judges preset bytes as a user preset and collects findings in a CheckReport: problems keep the
 * preset from sounding as meant, while notes are only worth knowing. checkPreset first requires
 * the exact image size. It then checks the current block and each anchor block, testing every
 * float against its field's range and every stream's grain pack name against the built-in list.
 * Loop names are judged last, by the engine's own resolver. presetProblem returns only the
 * problems, joined, for front ends.
 */
#include "instrument/PresetCheck.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "instrument/QuotedText.h"
#include "preset/PresetFields.h"
#include "engine/LoopFolder.h"
#include "resources/FactoryPresets.h"
#include "resources/GrainPacks.h"
#include "resources/Loops.h"

namespace kivander {

namespace {

bool knownPack(const std::string& name) {
    for (const auto& pack : data::kGrainPacks)
        if (name == pack.name) return true;
    return false;
}

std::string packList() {
    std::string list;
    // The separator goes before every name except the first, so three packs give "a, b, c".
    for (const auto& pack : data::kGrainPacks) list += (list.empty() ? "" : ", ") + std::string(pack.name);
    return list;
}

std::string number(float v) {
    if (std::isnan(v)) return "nan"; // whatever its sign bit
    char text[32];
    // %g keeps messages short: 0.5 prints as "0.5", 1e-07 stays in exponent form, and infinities
    // print as "inf" or "-inf".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// Every value finite and inside its field's range; a file full of
// faults is named by its first few, then counted.
void checkFloats(const BlockSlots& b, int& faults, CheckReport& report) {
    // faults is shared across every block of the image, so this cap applies to the whole file;
    // checkPreset counts the rest past the same 8.
    constexpr int kNamed = 8;
    forEachFloat(b, [&](const std::string& path, float value, float lo, float hi) {
        if (std::isfinite(value) && value >= lo && value <= hi) return;
        // The count rises before the cap is tested, so later faults are still counted: with 11
        // faults, 8 are named and faults ends at 11.
        if (++faults > kNamed) return;
        report.problems.push_back(path + " is " + number(value) + ", outside " + number(lo) + " to " + number(hi));
    });
}

bool checkPacks(const BlockSlots& b, CheckReport& report) {
    bool unknown = false;
    for (int s = 0; s < kNumStreams; ++s) {
        // The interpolator takes at most 29 characters of the slot.
        const std::string name(b.streams[s]->packName, strnlen(b.streams[s]->packName, kPackNameSize - 1));
        // An empty slot is an unused stream and is not reported.
        if (name.empty() || knownPack(name)) continue;
        report.problems.push_back(indexed(b.path, "streams", s) + ".packName " + quoted(name) +
                                  " is not a built-in grain pack: the stream stays silent");
        // The flag lets checkPreset append the list of valid packs once, however many streams or
        // blocks name unknown ones.
        unknown = true;
    }
    return unknown;
}

// A loop name that some factory preset carries, as an export copies it.
bool factoryLoopName(const std::string& name) {
    for (int i = 0; i < data::kFactoryPresetCount; ++i) {
        PresetImage image;
        std::memcpy(&image, data::factoryPreset(i), sizeof image);
        for (const auto& slot : image.loopNames)
            if (name == slot) return true;
    }
    return false;
}

void checkLoopName(int k, const char* slot, const std::string& folder, CheckReport& report) {
    const std::string path = "loopNames[" + std::to_string(k) + "]";
    // Without a zero inside the slot, building a std::string from it would run past the slot, so
    // this is reported and nothing more is checked.
    if (std::memchr(slot, 0, kLoopNameSize) == nullptr) {
        report.problems.push_back(path + " has no terminating zero byte");
        return;
    }
    const std::string name(slot);
    // Empty and "none" both mean no loop for this layer.
    if (name.empty() || name == "none") return;
    // The engine's own rule decides: a name it would not load becomes "none".
    auto resolved = [&](const std::string& base) {
        char probe[kLoopNameSize];
        std::memcpy(probe, slot, kLoopNameSize);
        resolveUserLoopName(probe, kLoopNameSize, base);
        return std::string(probe);
    };
    const std::string named = path + " " + quoted(name);
    // With an empty base only the name itself can be refused, which is blamed on an absolute path
    // or '..'. A name that passes here but fails behind the folder is refused for its length.
    if (resolved("") == "none") {
        // An unmodified copy of a factory preset is not at fault: its names
        // have no meaning outside the factory preset. One ending in "/none"
        // plays nothing there either, so the copy loses nothing.
        if (factoryLoopName(name)) {
            const std::string none = "/none";
            // Suffix test: a name shorter than "/none" cannot end with it, and the size check
            // keeps the compare's offset from wrapping.
            if (name.size() < none.size() || name.compare(name.size() - none.size(), none.size(), none) != 0)
                report.notes.push_back(named + " is a factory preset's loop name, which a user preset cannot play: "
                                               "this layer stays silent");
            return;
        }
        // A leading slash or backslash, or ':' as second character as in "C:x", counts as
        // absolute; every other refusal is put down to '..'.
        const bool absolute = name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':');
        report.problems.push_back(named +
                                  (absolute ? " is an absolute path" : " reaches outside the loop folder with '..'") +
                                  ": a user preset's loops are read from the loop folder, so this layer stays silent");
    } else if (resolved(folder) == "none") {
        report.problems.push_back(named + " is too long to fit behind the loop folder " + quoted(folder) +
                                  ": this layer stays silent");
    } else if (name == data::fireFlame.name || name == data::fireAshes.name) {
        report.notes.push_back(named + " is read from " + quoted(folder + name) +
                               "; the built-in loop of that name plays only in factory presets");
    }
}

} // namespace

CheckReport checkPreset(const std::string& bytes, const std::string& loopFolder) {
    CheckReport report;
    // The size is checked before any copy, so the memcpy below never reads short.
    if (bytes.size() != static_cast<std::size_t>(kPresetImageSize)) {
        report.problems.push_back("is " + std::to_string(bytes.size()) + " bytes; a preset is exactly " +
                                  std::to_string(kPresetImageSize));
        return report;
    }
    PresetImage image;
    std::memcpy(&image, bytes.data(), sizeof image);
    bool unknownPack = false;
    int faults = 0;
    // a = -1 stands for the current block and 0..kNumAnchors-1 for the anchors, so one loop covers
    // all blocks.
    for (int a = -1; a < kNumAnchors; ++a) {
        const BlockSlots b = a < 0 ? currentSlots(image) : anchorSlots(image, a);
        checkFloats(b, faults, report);
        // checkPacks is called before the ||, so every block is still checked after an unknown
        // pack has been found.
        unknownPack = checkPacks(b, report) || unknownPack;
    }
    // 8 matches kNamed in checkFloats, so 11 faults add "and 3 more values out of range".
    if (faults > 8) report.problems.push_back("and " + std::to_string(faults - 8) + " more values out of range");
    for (int k = 0; k < kNumLayers; ++k) checkLoopName(k, image.loopNames[k], loopFolder, report);
    if (unknownPack) report.notes.push_back("the built-in grain packs are " + packList());
    return report;
}

std::string presetProblem(const void* bytes, std::size_t size) {
    // A null pointer becomes zero bytes, which then fails the size check.
    const CheckReport report = checkPreset(
        bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes), size), loopFolder());
    std::string problems;
    // Only problems are joined; notes are dropped, so a preset with notes alone yields "".
    for (const std::string& p : report.problems) problems += (problems.empty() ? "" : "; ") + p;
    return problems;
}

} // namespace kivander
