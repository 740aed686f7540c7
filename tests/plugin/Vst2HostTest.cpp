// The built VST 2.4 plug-in loaded by a small host of our own, written against
// Debian's fst interface headers as a Linux DAW uses the interface: identity,
// speaker arrangements negotiated or not, audio through every output,
// programs, chunks saved and restored into a new instance, and the editor
// opened in a real window. The host passes arrangement records the size real
// hosts allocate (eight speakers) and reads back only what the plug-in says
// it wrote. Built with AddressSanitizer too (vst2_host_under_asan).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pluginterfaces/fst/aeffectx.h>

#include "../editor/BareDisplay.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr int kProgramBonfire = 4;
const char* const kProgramNames[] = {"liquid",   "bubbles", "river",  "flame",   "bonfire",
                                     "fireball", "wind",    "breeze", "tornado", "user"};

VstIntPtr hostCallback(AEffect*, int opcode, int, VstIntPtr, void* ptr, float) {
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetSampleRate: return kRate;
    case audioMasterGetBlockSize: return kBlock;
    case audioMasterGetCurrentProcessLevel: return kVstProcessLevelRealtime;
    case audioMasterGetVendorString: std::strcpy(static_cast<char*>(ptr), "Kivander tests"); return 1;
    default: return 0; // no time info, no automation recording, no window resizing
    }
}

// A speaker arrangement record as hosts allocate it: room for eight speakers.
struct ArrangementRecord {
    alignas(
        VstSpeakerArrangement) unsigned char bytes[sizeof(VstSpeakerArrangement) + 8 * sizeof(VstSpeakerProperties)];
    VstSpeakerArrangement* get() { return reinterpret_cast<VstSpeakerArrangement*>(bytes); }
};

ArrangementRecord arrangement(int channels) {
    ArrangementRecord record{};
    VstSpeakerArrangement* a = record.get();
    a->type = channels == 1 ? kSpeakerArrMono : channels == 2 ? kSpeakerArrStereo : kSpeakerArrUserDefined;
    a->numChannels = channels;
    // The free headers name no surround speaker: wider records stay user-defined.
    if (channels == 1) a->speakers[0].type = kSpeakerM;
    if (channels == 2) a->speakers[0].type = kSpeakerL, a->speakers[1].type = kSpeakerR;
    return record;
}

class Plugin {
public:
    Plugin() {
        library = dlopen(KIVANDER_VST2_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) throw std::runtime_error(dlerror());
        using Entry = AEffect* (*)(audioMasterCallback);
        auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
        if (entry == nullptr) throw std::runtime_error("no VSTPluginMain");
        effect = entry(hostCallback);
        if (effect == nullptr || effect->magic != kEffectMagic) throw std::runtime_error("no effect");
        call(effOpen);
        call(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        call(effSetBlockSize, 0, kBlock);
    }
    ~Plugin() {
        call(effMainsChanged, 0, 0);
        call(effClose);
        dlclose(library);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    VstIntPtr call(int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    std::string text(int opcode, int index = 0) {
        char buffer[256] = {};
        call(opcode, index, 0, buffer);
        return buffer;
    }

    // Runs `seconds` of audio; returns the RMS in dB of each of the first
    // `outputs` outputs over the last half (the texture has built up by then).
    // A host that negotiated fewer channels reads no more than those.
    std::vector<double> play(double seconds, int outputs = 8) {
        const int inputs = effect->numInputs;
        std::vector<std::vector<float>> in(static_cast<std::size_t>(inputs), std::vector<float>(kBlock, 0.0f));
        std::vector<std::vector<float>> out(static_cast<std::size_t>(effect->numOutputs), std::vector<float>(kBlock));
        std::vector<float*> inPtrs, outPtrs;
        for (auto& c : in) inPtrs.push_back(c.data());
        for (auto& c : out) outPtrs.push_back(c.data());
        std::vector<double> sums(static_cast<std::size_t>(outputs), 0.0);
        const int blocks = static_cast<int>(seconds * kRate / kBlock);
        long counted = 0;
        for (int b = 0; b < blocks; ++b) {
            for (auto& c : out) std::fill(c.begin(), c.end(), 1234.0f); // the plug-in must write what we read
            effect->processReplacing(effect, inPtrs.data(), outPtrs.data(), kBlock);
            if (b < blocks / 2) continue;
            counted += kBlock;
            for (int c = 0; c < outputs; ++c)
                for (float s : out[static_cast<std::size_t>(c)]) {
                    EXPECT_TRUE(std::isfinite(s) && std::fabs(s) < 1.0f) << "output " << c + 1 << ": " << s;
                    if (!(std::isfinite(s) && std::fabs(s) < 1.0f)) return {};
                    sums[static_cast<std::size_t>(c)] += static_cast<double>(s) * s;
                }
        }
        std::vector<double> levels;
        for (double sum : sums) levels.push_back(sum > 0.0 ? 10.0 * std::log10(sum / counted) : -INFINITY);
        return levels;
    }

    void resume() {
        call(effMainsChanged, 0, 1);
        call(effStartProcess);
    }

    AEffect* effect = nullptr;

private:
    void* library = nullptr;
};

constexpr double kSilent = -100.0; // dB
constexpr double kSounding = -60.0;

TEST(Vst2Host, ReportsItsIdentityAndVersion) {
    Plugin plugin;
    AEffect& e = *plugin.effect;
    EXPECT_EQ(e.uniqueID, CCONST('O', 's', 'T', 'r'));
    EXPECT_EQ(e.numInputs, 16);
    EXPECT_EQ(e.numOutputs, 16);
    EXPECT_EQ(e.numPrograms, 10);
    EXPECT_EQ(e.numParams, 7);
    EXPECT_TRUE(e.flags & effFlagsIsSynth);
    EXPECT_TRUE(e.flags & effFlagsProgramChunks);
    EXPECT_EQ(plugin.text(effGetEffectName), "Kivander");
    EXPECT_EQ(plugin.text(effGetProductString), "Kivander");
    EXPECT_EQ(plugin.text(effGetVendorString), "Ostrelle");
    EXPECT_EQ(plugin.call(effGetVendorVersion), KIVANDER_VERSION_CODE);
    EXPECT_EQ(e.version, KIVANDER_VERSION_CODE);
    EXPECT_EQ(plugin.call(effGetPlugCategory), kPlugCategSynth);
}

// What each output carries after a host negotiated `channels` outputs, or
// none (0): a host that never negotiates reads the first two as stereo.
struct Negotiation {
    int channels;
    int sounding; // outputs 1..sounding carry sound, the others the host reads are silent
};

class Vst2Arrangement : public testing::TestWithParam<Negotiation> {};

TEST_P(Vst2Arrangement, PlaysOnTheNegotiatedOutputsOnly) {
    const Negotiation n = GetParam();
    Plugin plugin;
    if (n.channels > 0) {
        ArrangementRecord in = arrangement(n.channels), out = arrangement(n.channels);
        ASSERT_EQ(plugin.call(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(in.get()), out.get()), 1);
    }
    VstSpeakerArrangement* reportedIn = nullptr;
    VstSpeakerArrangement* reportedOut = nullptr;
    ASSERT_EQ(plugin.call(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&reportedIn), &reportedOut), 1);
    ASSERT_NE(reportedOut, nullptr);
    if (n.channels > 0) EXPECT_EQ(reportedOut->numChannels, n.channels);
    for (int i = 0; i < reportedOut->numChannels; ++i) (void)reportedOut->speakers[i].type; // readable

    plugin.call(effSetProgram, 0, kProgramBonfire);
    plugin.resume();
    const int read = n.channels > 0 ? n.channels : 8;
    const std::vector<double> levels = plugin.play(2.0, read);
    ASSERT_EQ(levels.size(), static_cast<std::size_t>(read));
    for (int c = 0; c < read; ++c) {
        if (c == 3 && n.sounding >= 6) continue; // the LFE channel of 5.1 and 7.1
        if (c < n.sounding)
            EXPECT_GT(levels[static_cast<std::size_t>(c)], kSounding) << "output " << c + 1;
        else
            EXPECT_LT(levels[static_cast<std::size_t>(c)], kSilent) << "output " << c + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, Vst2Arrangement,
                         testing::Values(Negotiation{0, 2}, Negotiation{1, 1}, Negotiation{2, 2}, Negotiation{6, 6},
                                         Negotiation{8, 8}),
                         [](const auto& info) {
                             return info.param.channels == 0 ? std::string("NotNegotiated")
                                                             : "Negotiated" + std::to_string(info.param.channels);
                         });

// A host that never negotiates hears on its stereo track what a host that
// negotiated stereo hears: the stereo fold-down, at the same level.
TEST(Vst2Host, UnnegotiatedOutputsPlayTheStereoFoldDown) {
    // Both instances alike, so only the outputs differ: bonfire's quiet
    // corner crackles sparsely, and two seeds can differ by dBs in 3 s.
    ::setenv("KIVANDER_SEED", "7", 1);
    auto levelsWith = [](int channels) {
        Plugin plugin;
        if (channels > 0) {
            ArrangementRecord in = arrangement(channels), out = arrangement(channels);
            plugin.call(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(in.get()), out.get());
        }
        plugin.call(effSetProgram, 0, kProgramBonfire);
        plugin.resume();
        return plugin.play(3.0, 2);
    };
    const std::vector<double> stereo = levelsWith(2), unnegotiated = levelsWith(0);
    ::unsetenv("KIVANDER_SEED");
    ASSERT_EQ(stereo.size(), 2u);
    ASSERT_EQ(unnegotiated.size(), 2u);
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(unnegotiated[c], stereo[c], 2.0) << "output " << c + 1;
}

TEST(Vst2Host, ProgramsAndChunksSurviveANewInstance) {
    std::vector<char> bank, program;
    {
        Plugin plugin;
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(plugin.text(effGetProgramNameIndexed, i), kProgramNames[i]);
            plugin.call(effSetProgram, 0, i);
            EXPECT_EQ(plugin.call(effGetProgram), i);
            EXPECT_EQ(plugin.text(effGetProgramName), kProgramNames[i]);
        }
        plugin.call(effSetProgram, 0, 7);
        plugin.effect->setParameter(plugin.effect, 0, 0.25f);
        plugin.effect->setParameter(plugin.effect, 1, 0.75f);
        plugin.resume();
        plugin.play(0.2);
        for (int which : {0, 1}) {
            void* data = nullptr;
            const VstIntPtr size = plugin.call(effGetChunk, which, 0, &data);
            ASSERT_GT(size, 0);
            ASSERT_NE(data, nullptr);
            (which == 0 ? bank : program).assign(static_cast<char*>(data), static_cast<char*>(data) + size);
        }
    }
    for (auto* chunk : {&bank, &program}) {
        Plugin restored;
        restored.call(effSetChunk, chunk == &bank ? 0 : 1, static_cast<VstIntPtr>(chunk->size()), chunk->data());
        EXPECT_EQ(restored.call(effGetProgram), 7);
        EXPECT_FLOAT_EQ(restored.effect->getParameter(restored.effect, 0), 0.25f);
        EXPECT_FLOAT_EQ(restored.effect->getParameter(restored.effect, 1), 0.75f);
        restored.resume();
        const std::vector<double> levels = restored.play(1.0);
        ASSERT_EQ(levels.size(), 8u);
        EXPECT_GT(levels[0], kSounding);
    }
    // Damaged chunks are refused without harm.
    Plugin plugin;
    std::vector<char> garbage(bank.begin(), bank.begin() + static_cast<long>(bank.size() / 2));
    plugin.call(effSetChunk, 0, static_cast<VstIntPtr>(garbage.size()), garbage.data());
    plugin.call(effSetChunk, 0, 0, garbage.data());
    plugin.resume();
    EXPECT_EQ(plugin.play(0.2).size(), 8u);
}

TEST(Vst2Host, EditorOpensInAHostWindowWhileAudioRunsAndCloses) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) GTEST_SKIP() << "needs a display: run through xvfb-run";
    kivander::test::provideWindowManagerAtoms();
    Plugin plugin;
    plugin.resume();
    ERect* rect = nullptr;
    plugin.call(effEditGetRect, 0, 0, &rect);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 740);
    EXPECT_EQ(rect->bottom - rect->top, 310);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 740, 310, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    for (int round = 0; round < 5; ++round) {
        ASSERT_NE(plugin.call(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 0);
        for (int i = 0; i < 20; ++i) {
            plugin.call(effEditIdle);
            plugin.play(static_cast<double>(kBlock) / kRate);
        }
        plugin.call(effEditClose);
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

} // namespace
