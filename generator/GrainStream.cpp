/*
 * Plays up to 250 grains from a pool holding one pack's grains, each voice pointing into a pool
 * slot. Voices live on one of two intrusive doubly linked lists, free or active. setParameters
 * turns preset values into gains and exponents and reloads the pool only when the pack name
 * changes. Each render first moves free voices to the active list for the grains that start in the
 * block, then adds every active voice into the grain block and returns finished ones to the free
 * list.
 */
#include "generator/GrainStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "generator/Decibels.h"
#include "resources/GrainPacks.h"

namespace kivander {

namespace {

static_assert(kGrainSlotLength == data::kMaxGrainLength, "a pool slot holds the longest grain");

// One slot per grain of the largest pack, not per voice: voices share slots,
// and a smaller pool is cheaper to clear when an instance is made.
constexpr std::size_t kPoolSamples = static_cast<std::size_t>(data::kMaxGrainCount) * kGrainSlotLength;
constexpr float kLevelFloorDb = -80.0f;
// Far above any preset level (+9 dB); keeps sums of 250 grains finite.
constexpr float kLevelCeilingDb = 40.0f;
// The gain of -80 dB: new grains start only above it, while grains already playing go on to their
// end.
constexpr float kStartLevel = 0.0001f;
// At most one attempt per sample of a block, whatever the rate.
constexpr double kMaxAttempts = kGrainBlockSize;
// Gains below this would only make denormal samples.
constexpr float kSmallestGain = 1.0e-30f;

// v must be on the list headed by head; its links are cleared so it can be pushed onto either
// list.
void unlink(GrainVoice*& head, GrainVoice* v) {
    if (v->prev)
        v->prev->next = v->next;
    else
        head = v->next;
    if (v->next) v->next->prev = v->prev;
    v->prev = nullptr;
    v->next = nullptr;
}

void pushFront(GrainVoice*& head, GrainVoice* v) {
    v->prev = nullptr;
    v->next = head;
    if (head) head->prev = v;
    head = v;
}

const data::GrainPack* findPack(const char* name) {
    for (const data::GrainPack& pack : data::kGrainPacks)
        if (std::strcmp(pack.name, name) == 0) return &pack;
    return nullptr;
}

} // namespace

// The () zero-fills the pool. Pushing from the last voice down leaves voices[0] at the head, so
// free voices are taken in index order.
GrainStream::GrainStream() : pool(new std::int16_t[kPoolSamples]()) {
    // Until a pack is loaded every voice plays a silent grain.
    for (int v = kGrainVoices - 1; v >= 0; --v) {
        voices[v].samples = pool.get() + static_cast<std::size_t>(v % data::kMaxGrainCount) * kGrainSlotLength;
        voices[v].length = kGrainSlotLength;
        pushFront(freeHead, &voices[v]);
    }
}

void GrainStream::setParameters(const GrainStreamParams& params) {
    densityMod = params.densityMod;
    pitchMin = params.pitchMin;
    pitchMax = params.pitchMax;
    level = dbToGain(std::min(params.levelDb, kLevelCeilingDb), kLevelFloorDb);
    // A NaN evenness becomes 0. Evenness 10 gives exponent 0, so every grain's shape is 1;
    // evenness 0 gives (u + 0.01)^10, from 1e-20 up to about 1.1.
    const float evenness = params.evenness > 0.0f ? std::min(params.evenness, 10.0f) : 0.0f;
    exponent = 10.0f - evenness;
    rate = params.rate;

    // The slot may lack its terminating zero in a damaged preset.
    char name[kPackNameSize + 1];
    std::memcpy(name, params.packName, kPackNameSize);
    name[kPackNameSize] = '\0';
    // Only a changed name reloads, so re-sending the same preset keeps the pool and the playing
    // grains.
    if (std::strcmp(name, packName) != 0) loadPack(name);
}

void GrainStream::setSampleRate(int newRate) { sampleRate = std::max(newRate, 1); }

void GrainStream::loadPack(const char* name) {
    if (name == nullptr || name[0] == '\0') return;
    // At most 31 characters are kept, leaving room for the terminating zero.
    const std::size_t length = strnlen(name, sizeof(packName) - 1);
    std::memcpy(packName, name, length);
    packName[length] = '\0';
    // Cleared before the lookup: after an unknown name the voices keep their slots, which now hold
    // only zeros.
    std::fill(pool.get(), pool.get() + kPoolSamples, std::int16_t{0});

    const data::GrainPack* pack = findPack(packName);
    if (pack == nullptr || pack->grainCount < 1) return;

    const int count = std::min(pack->grainCount, data::kMaxGrainCount);
    for (int i = 0; i < count; ++i) {
        const int grainLength = std::clamp(pack->lengths[i], 0, kGrainSlotLength);
        std::copy(pack->grains[i], pack->grains[i] + grainLength,
                  pool.get() + static_cast<std::size_t>(i) * kGrainSlotLength);
    }
    // Voices are only marked inactive, not unlinked; one still on the active list returns false on
    // its next render and goes back to the free list.
    for (int v = 0; v < kGrainVoices; ++v) {
        const int grain = v % count;
        voices[v].active = false;
        voices[v].samples = pool.get() + static_cast<std::size_t>(grain) * kGrainSlotLength;
        voices[v].length = std::clamp(pack->lengths[grain], 0, kGrainSlotLength);
    }
}

void GrainStream::render(float* const* grainBuffers, int channels, float modA, float intensity, RandomSource& random) {
    if (channels < 1) return;

    // A non-finite density, from NaN or infinite inputs, starts no grains.
    float e = static_cast<float>((static_cast<double>(densityMod * modA) + 0.5) * intensity);
    if (!std::isfinite(e)) e = 0.0f;
    const double d = static_cast<double>(rate) / sampleRate * kGrainBlockSize;
    const double threshold = d * 32767.0 * e;
    // d is the expected attempts per block. Example: 10 Hz at 44100 Hz gives d about 0.464, one
    // attempt, and with e = 1 a threshold of about 15213, so a grain starts in about 46% of
    // blocks.
    const int attempts = d > 0.0 ? static_cast<int>(std::min(std::ceil(d), kMaxAttempts)) : 0;

    if (level > kStartLevel) {
        for (int a = 0; a < attempts && freeHead != nullptr; ++a) {
            // A failed attempt takes one draw; a passed one takes five more in fixed order, even
            // when its ratio is then dropped, so the draw sequence stays reproducible.
            if (!(threshold > random.next())) continue;
            const float shape = std::pow(static_cast<float>(random.next()) / 32767.0f + 0.01f, exponent);
            const float amplitude = shape * level * e;
            // The drawn ratio lies between pitchMin and pitchMax and is scaled by 44100 /
            // sampleRate: at 88200 Hz a ratio of 1 becomes 0.5.
            float ratio = (static_cast<float>(random.next()) * (pitchMax - pitchMin) / 32767.0f + pitchMin) *
                          (44100.0f / static_cast<float>(sampleRate));
            const int channel = random.next() % channels;
            const int offset = random.next() % kGrainBlockSize;
            // A grain that does not move forward would never end: drop it.
            if (!(ratio > 0.0f)) continue;
            ratio = std::clamp(ratio, kMinGrainRatio, kMaxGrainRatio);

            GrainVoice* v = freeHead;
            // Example: ratio 1.75 gives step 1 and stepFrac 0.75; exactly 1 gives the voice's
            // straight-copy path.
            v->step = static_cast<std::int32_t>(std::floor(ratio));
            v->stepFrac = ratio - static_cast<float>(v->step);
            v->pos = 0;
            v->frac = 0.0f;
            v->active = true;
            v->gain = static_cast<float>(static_cast<double>(amplitude) / 32767.0);
            if (!(std::fabs(v->gain) >= kSmallestGain)) v->gain = 0.0f;
            v->channel = channel;
            v->startOffset = offset;
            // v is the head of the free list, so this pops it.
            unlink(freeHead, v);
            pushFront(activeHead, v);
        }
    }

    for (GrainVoice* v = activeHead; v != nullptr;) {
        // Saved first, because v may be moved onto the free list.
        GrainVoice* next = v->next;
        // A voice started while more channels were rendered folds onto the channels there are now.
        float* out = grainBuffers[v->channel < channels ? v->channel : v->channel % channels];
        if (!v->render(out)) {
            unlink(activeHead, v);
            pushFront(freeHead, v);
        }
        v = next;
    }
}

} // namespace kivander
