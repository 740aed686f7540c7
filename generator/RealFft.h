#pragma once
// Real-input FFT of one even size, both directions, unnormalised:
//   forward  X[k] = sum over t of x[t] e^(-2 pi i k t / n),  k = 0 .. n/2
//   inverse  x[t] = X[0] + (-1)^t X[n/2] + 2 sum over k = 1 .. n/2-1 of
//                   (re X[k] cos(2 pi k t / n) - im X[k] sin(2 pi k t / n))
// (the imaginary parts of bins 0 and n/2 are ignored). The spectrum is the
// half spectrum, n/2 + 1 bins of interleaved real and imaginary parts.
//
// Plans are made at construction (which may allocate and must not run on
// the audio thread); forward and inverse allocate nothing and take no lock.
// Arrays aligned to kAlignment are transformed where they lie; others go
// through the instance's own buffers.
struct fftwf_plan_s;

namespace kivander {

class RealFft {
public:
    struct Bin {
        float re;
        float im;
    };
    static constexpr int kAlignment = 32; // what the widest SIMD kernels ask for

    // Sizes below 2 count as 2; an odd size is rounded down.
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const { return n; }
    int bins() const { return n / 2 + 1; }

    // signal[0..n-1] to spectrum[0..n/2]; the signal is left as it was.
    void forward(const float* signal, Bin* spectrum);
    // spectrum[0..n/2] to signal[0..n-1]; the spectrum serves as scratch
    // and holds no meaning afterwards.
    void inverse(Bin* spectrum, float* signal);

private:
    int n;
    float* signalScratch;
    Bin* spectrumScratch;
    fftwf_plan_s* forwardPlan;
    fftwf_plan_s* inversePlan;
};

} // namespace kivander
