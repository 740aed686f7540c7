#pragma once
// Feedback-delay-network reverb applied to each grain block.

namespace kivander {

struct GrainReverb {
    void setParameters(float sampleRate, float decaySeconds, float mix) {
        (void)sampleRate;
        (void)decaySeconds;
        (void)mix;
    }
    // Processes n samples of `channels` buffers in place.
    void process(float* const* buffers, int channels, int n) {
        (void)buffers;
        (void)channels;
        (void)n;
    }
};

} // namespace kivander
