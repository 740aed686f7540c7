// The C interface (kivander.h) over the Instrument.
#include "instrument/kivander.h"

#include <KivanderVersion.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/TextureFolders.h"
#include "instrument/Denormals.h"
#include "instrument/Instrument.h"
#include "instrument/PresetCheck.h"

// Gives C callers one Instrument per instance, behind functions that check their arguments and
// return -1, 0 or null on bad input instead of reaching the Instrument. Queries about programs,
// parameters, configurations and textures need no instance. The texture list is a single
// process-wide vector: kivander_texture_count refills it, and the name and path queries read it.
// Each render call runs beginBlock once and then renders. The interleaved render cuts a long
// request into chunks no longer than the block size given at creation, renders each chunk into the
// instance's planar scratch and then interleaves it.
struct kivander_instance {
    kivander_instance(std::uint32_t seed, double rate, int maxBlock) : instrument(seed), blockLimit(maxBlock) {
        // Readies the instance at the given rate as a host with two outputs on a non-ambisonic
        // bus, before any caller chooses a configuration.
        instrument.prepare(rate, 2, false);
        // Each output channel gets a contiguous slice of maxBlock floats: with maxBlock 512,
        // channel 3 starts at float 1536.
        planar.resize(static_cast<std::size_t>(kivander::kMaxOutputChannels) * static_cast<std::size_t>(maxBlock));
    }

    kivander::Instrument instrument;
    int blockLimit;
    std::vector<float> planar; // the interleaved render's working channels
};

namespace {

// Copies text into a caller's buffer, cut to fit and always terminated.
int copyText(const std::string& text, char* out, std::size_t size) {
    // A null buffer or a zero size copies nothing; otherwise at most size - 1 bytes go in before
    // the terminator, so "no preset bytes" put into 8 bytes leaves "no pres".
    if (out != nullptr && size > 0) {
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    // The full length comes back even when the text was cut, so a caller can pass a null buffer
    // first to learn the size it needs (length plus one).
    return static_cast<int>(text.size());
}

bool validParameter(int index) { return index >= 0 && index < kivander::kNumParameters; }
bool validConfig(int config) { return kivander::isKnownOutputConfig(config); }

// The library as the last kivander_texture_count read it.
std::vector<kivander::LibraryTexture> textureList;
// All instances share this list; the pointers handed out by kivander_texture_name and
// kivander_texture_path point into its strings and stop being valid once the next
// kivander_texture_count replaces it.
const std::vector<kivander::LibraryTexture>& textures() { return textureList; }

} // namespace

extern "C" {

int kivander_api_version(void) { return KIVANDER_API_VERSION; }
const char* kivander_version(void) { return KIVANDER_VERSION_TEXT; }

kivander_instance* kivander_create(double sampleRate, int maxBlock, std::uint32_t seed) {
    // The range test is negated so that a NaN rate fails too; the 2^20 block limit caps the planar
    // scratch at kMaxOutputChannels times that many floats.
    if (!(sampleRate >= 1.0 && sampleRate <= 768000.0) || maxBlock < 1 || maxBlock > (1 << 20)) return nullptr;
    try {
        return new kivander_instance(seed, sampleRate, maxBlock);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void kivander_destroy(kivander_instance* k) { delete k; }

int kivander_program_count(void) { return kivander::kNumPrograms; }

const char* kivander_program_name(int program) {
    return program >= 0 && program < kivander::kNumPrograms ? kivander::kPrograms[program].name : nullptr;
}

const char* kivander_program_family(int program) {
    return program >= 0 && program < kivander::kNumPrograms ? kivander::familyName(kivander::kPrograms[program].family)
                                                            : nullptr;
}

int kivander_set_program(kivander_instance* k, int program) {
    if (k == nullptr || program < 0 || program >= kivander::kNumPrograms) return -1;
    k->instrument.setProgram(program);
    return 0;
}

int kivander_get_program(const kivander_instance* k) { return k == nullptr ? -1 : k->instrument.getProgram(); }

// Rescans the texture folders on every call and replaces the shared list; the name and path
// queries index the result of the last scan.
int kivander_texture_count(void) {
    textureList = kivander::listTextures(kivander::textureFolders());
    return static_cast<int>(textures().size());
}

const char* kivander_texture_name(int texture) {
    return texture >= 0 && texture < static_cast<int>(textures().size())
               ? textures()[static_cast<std::size_t>(texture)].name.c_str()
               : nullptr;
}

const char* kivander_texture_path(int texture) {
    return texture >= 0 && texture < static_cast<int>(textures().size())
               ? textures()[static_cast<std::size_t>(texture)].path.c_str()
               : nullptr;
}

int kivander_load_preset(kivander_instance* k, const void* bytes, std::size_t size, char* why, std::size_t whySize) {
    if (k == nullptr) return -1;
    // A null pointer is refused before the Instrument sees it; otherwise the Instrument runs the
    // preset check, and when it finds a problem the current sound stays.
    const std::string problem = bytes == nullptr
                                    ? "no preset bytes"
                                    : k->instrument.loadPresetBytes(static_cast<const unsigned char*>(bytes), size);
    copyText(problem, why, whySize);
    return problem.empty() ? 0 : -1;
}

int kivander_check_preset(const void* bytes, std::size_t size, char* why, std::size_t whySize) {
    const std::string problem = bytes == nullptr ? "no preset bytes" : kivander::presetProblem(bytes, size);
    copyText(problem, why, whySize);
    return problem.empty() ? 0 : -1;
}

int kivander_parameter_count(void) { return kivander::kNumParameters; }

const char* kivander_parameter_id(int index) {
    return validParameter(index) ? kivander::kParameterInfo[index].id : nullptr;
}

const char* kivander_parameter_name(int index) {
    return validParameter(index) ? kivander::kParameterInfo[index].name : nullptr;
}

// Linear search for an exact, case-sensitive match on the short id, not on the display name.
int kivander_parameter_index(const char* id) {
    if (id == nullptr) return -1;
    for (int i = 0; i < kivander::kNumParameters; ++i)
        if (std::strcmp(id, kivander::kParameterInfo[i].id) == 0) return i;
    return -1;
}

float kivander_parameter_default(int index) {
    return validParameter(index) ? kivander::kParameterInfo[index].defaultValue : 0.0f;
}

int kivander_set_parameter(kivander_instance* k, int index, float value) {
    // A value outside 0..1 is refused rather than clamped; the negated test also refuses NaN.
    if (k == nullptr || !validParameter(index) || !(value >= 0.0f && value <= 1.0f)) return -1;
    k->instrument.setParameter(index, value);
    return 0;
}

float kivander_get_parameter(const kivander_instance* k, int index) {
    return k != nullptr ? k->instrument.getParameter(index) : 0.0f;
}

int kivander_parameter_text(int index, float value, char* out, std::size_t outSize) {
    if (!validParameter(index)) return -1;
    return copyText(kivander::parameterText(index, value), out, outSize);
}

int kivander_parameter_from_text(int index, const char* text, float* value) {
    if (!validParameter(index) || text == nullptr || value == nullptr) return -1;
    const auto parsed = kivander::parameterFromText(index, text);
    // When the text does not parse, *value is left as it was.
    if (!parsed) return -1;
    *value = *parsed;
    return 0;
}

int kivander_config_count(void) { return kivander::kNumOutputConfigs; }

const char* kivander_config_name(int config) {
    return validConfig(config) ? kivander::kOutputConfigs[config].label : nullptr;
}

int kivander_config_channels(int config) {
    return validConfig(config) ? kivander::kOutputConfigs[config].channels : -1;
}

int kivander_config_channel_name(int config, int channel, char* out, std::size_t outSize) {
    if (!validConfig(config) || channel < 0 || channel >= kivander::kOutputConfigs[config].channels) return -1;
    return copyText(kivander::outputChannelName(config, channel), out, outSize);
}

int kivander_set_config(kivander_instance* k, int config) {
    if (k == nullptr || !validConfig(config)) return -1;
    k->instrument.setOutputConfig(config);
    return 0;
}

int kivander_get_config(const kivander_instance* k) { return k == nullptr ? -1 : k->instrument.getOutputConfig(); }

int kivander_channels(const kivander_instance* k) {
    if (k == nullptr) return -1;
    const int config = k->instrument.getOutputConfig();
    // An index that is not a known configuration, such as the -1 before the first one, counts as
    // one channel.
    return validConfig(config) ? kivander::kOutputConfigs[config].channels : 1;
}

int kivander_set_walk(kivander_instance* k, int on, int kind, int speed) {
    // Speed arrives as 1..10 and is stored one lower, 0..9; kind 0, 1 or 2 picks brownian, mixed
    // or linear.
    if (k == nullptr || kind < 0 || kind > 2 || speed < 1 || speed > 10) return -1;
    k->instrument.setRandomWalkType(static_cast<float>(kind));
    k->instrument.setRandomWalkSpeed(static_cast<float>(speed - 1));
    k->instrument.setRandomWalkOn(on != 0 ? 1.0f : 0.0f);
    return 0;
}

int kivander_midi(kivander_instance* k, const unsigned char* bytes, int size) {
    if (k == nullptr || bytes == nullptr || size < 1) return -1;
    k->instrument.handleMidi(bytes, size);
    return 0;
}

int kivander_render(kivander_instance* k, float* const* channels, int frames) {
    if (k == nullptr || channels == nullptr || frames < 0) return -1;
    // The width comes from the current configuration and is passed as both the buffer width and
    // the host width, so the caller must supply that many non-null channel pointers.
    const int count = kivander_channels(k);
    for (int c = 0; c < count; ++c)
        if (channels[c] == nullptr) return -1;
    // Denormal flushing is held for the whole call.
    const kivander::ScopedFlushDenormals flush;
    k->instrument.beginBlock();
    k->instrument.render(channels, count, count, frames);
    return 0;
}

int kivander_render_interleaved(kivander_instance* k, float* interleaved, int frames) {
    if (k == nullptr || interleaved == nullptr || frames < 0) return -1;
    const kivander::ScopedFlushDenormals flush;
    // beginBlock runs once per call, even when several chunks are rendered below.
    k->instrument.beginBlock();
    // The width is read after beginBlock, so a configuration that beginBlock applies sets the
    // width used for interleaving.
    const int count = kivander_channels(k);
    for (int done = 0; done < frames;) {
        // Chunks never exceed one channel's slice of the scratch: 1200 frames with blockLimit 512
        // render as 512, 512 and 176.
        const int n = std::min(k->blockLimit, frames - done);
        float* planar[kivander::kMaxOutputChannels];
        for (int c = 0; c < count; ++c) planar[c] = k->planar.data() + static_cast<std::size_t>(c) * k->blockLimit;
        k->instrument.render(planar, count, count, n);
        // Frame i of the chunk goes to (done + i) * count + c: with two channels and done at 512,
        // channel 1 of the chunk's first frame lands at 1025.
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < count; ++c)
                interleaved[(static_cast<std::size_t>(done) + i) * count + c] = planar[c][i];
        done += n;
    }
    return 0;
}

float kivander_meter(const kivander_instance* k, int channel) {
    return k != nullptr ? k->instrument.getMeterLevel(channel) : 0.0f;
}

std::size_t kivander_save_state(const kivander_instance* k, void* out, std::size_t capacity) {
    if (k == nullptr) return 0;
    const std::string state = k->instrument.saveState();
    // Copies at most capacity bytes but returns the full size, so a return larger than capacity
    // means the copy was cut; a null out only asks for the size.
    if (out != nullptr) std::memcpy(out, state.data(), std::min(capacity, state.size()));
    return state.size();
}

int kivander_load_state(kivander_instance* k, const void* bytes, std::size_t size) {
    if (k == nullptr || bytes == nullptr) return -1;
    // Returns 0 when the Instrument accepts the bytes; on -1 its state is left unchanged.
    return k->instrument.loadState(bytes, size) ? 0 : -1;
}

} // extern "C"
