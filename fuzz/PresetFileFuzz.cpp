// Feeds arbitrary bytes to the engine as a user preset file, then renders.
// The loop folder ($XDG_DATA_HOME/KIVA/Loops/) holds a few small loops the
// seed presets name (see LoopFolderFiles below); a loop of kOutsideFrames
// frames lies just outside it. Checked for every input:
// - the status is 0 or 1, agrees with checkPresetFile, and is 0 exactly for
//   a file of one image;
// - after a load every loop slot is NUL-terminated and either "", "none" or a
//   name inside the loop folder; a loaded layer has 1 to kMaxLoopFrames
//   frames, never the loop outside the folder, never an embedded loop;
// - the rendered stereo output, at an anchor and between anchors, is finite
//   and free of denormals.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/AmbienceEngine.h"
#include "engine/LoopFolder.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/WavBytes.h"
#include "resources/Loops.h"

using namespace kivander;
using kivander::fuzz::require;

namespace {

constexpr int kOutsideFrames = 777;
constexpr int kBlock = 2048; // one grain block

// Writes a loop of the given layout and length at root/relative.
void writeLoop(const std::filesystem::path& root, const char* relative, wavbytes::WavLayout layout, int frames) {
    layout.samples = wavbytes::rampSamples(layout, frames);
    const wavbytes::Bytes bytes = wavbytes::wavBytes(layout);
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    fuzz::writeFile(path.string(), bytes.data(), bytes.size());
}

// The loop folder and what lies around it; returns the folder as the engine
// spells it.
std::string makeLoopFolder() {
    const std::filesystem::path data = std::filesystem::path(fuzz::scratchFolder()) / "data";
    require(setenv("XDG_DATA_HOME", data.c_str(), 1) == 0);
    const std::filesystem::path loops = data / "KIVA" / "Loops";
    writeLoop(loops, "stereo16.wav", {}, 100);
    writeLoop(loops, "mono24.wav", wavbytes::layout(1, 1, 44100, 24), 60);
    writeLoop(loops, "float.wav", wavbytes::layout(3, 2, 96000, 32), 80);
    writeLoop(loops, "deep/inner.wav", wavbytes::layout(1, 1, 22050, 32), 40);
    writeLoop(data / "KIVA", "outside.wav", {}, kOutsideFrames);
    writeLoop(data, "outside.wav", {}, kOutsideFrames);
    const std::string folder = loopFolder();
    require(folder == loops.string() + "/");
    return folder;
}

bool escapes(const char* name) {
    if (name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':')) return true;
    for (const char* part = name; *part != '\0';) {
        const std::size_t length = std::strcspn(part, "/\\");
        if (length == 2 && part[0] == '.' && part[1] == '.') return true;
        part += length;
        if (*part != '\0') ++part;
    }
    return false;
}

void checkLayers(const AmbienceEngine& engine, const std::string& folder) {
    const PresetImage& image = engine.presetImage();
    for (int k = 0; k < kNumLayers; ++k) {
        const char* name = image.loopNames[k];
        require(std::memchr(name, '\0', kLoopNameSize) != nullptr);
        const bool none = name[0] == '\0' || std::strcmp(name, "none") == 0;
        require(none || (std::strncmp(name, folder.c_str(), folder.size()) == 0 && !escapes(name + folder.size())));
        const LoopLayer& layer = engine.core->layerBank.layers[k];
        if (!layer.loaded) continue;
        require(!none);
        require(layer.length >= 1 && layer.length <= kMaxLoopFrames && layer.length != kOutsideFrames);
        require(layer.samples[0] != data::fireAshes.channels[0] && layer.samples[0] != data::fireFlame.channels[0]);
    }
}

void checkRender(AmbienceEngine& engine, float x, float y) {
    static float left[kBlock];
    static float right[kBlock];
    float* outputs[2] = {left, right};
    engine.setXY(x, y);
    engine.renderBlock(outputs, 2, kBlock);
    for (const float* channel : outputs) {
        for (int i = 0; i < kBlock; ++i) {
            const int kind = std::fpclassify(channel[i]);
            require(kind == FP_ZERO || kind == FP_NORMAL);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = makeLoopFolder();
    // Files of another size fail before the engine reads a byte: one engine
    // serves them all, which keeps the fuzzer fast.
    static const auto refusing = std::make_unique<AmbienceEngine>(1u);
    const std::string path = fuzz::writeInput("user.texture", data, size);
    const bool oneImage = size == kPresetImageSize;
    // Otherwise a fresh engine with a fixed seed: every input runs alone and repeats exactly.
    const auto fresh = oneImage ? std::make_unique<AmbienceEngine>(1u) : nullptr;
    AmbienceEngine& engine = oneImage ? *fresh : *refusing;
    engine.setOutputLayout(1);
    engine.setSampleRate(48000);
    const int check = engine.checkPresetFile(path.c_str());
    const int status = engine.loadPresetFile(path.c_str());
    require(status == 0 || status == 1);
    require(status == check);
    require((status == 0) == oneImage);
    if (status != 0) return 0;
    checkLayers(engine, folder);
    checkRender(engine, 0.0f, 0.0f);
    checkRender(engine, 0.3f, 0.6f);
    return 0;
}
