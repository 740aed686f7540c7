#include "generator/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace kivander {

namespace {

static_assert(sizeof(RealFft::Bin) == sizeof(fftwf_complex), "a bin is laid out as FFTW's complex");

// FFTW's planner keeps global state: only one thread may plan or destroy at a time.
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

// The plans were made on fftwf_malloc'ed arrays; other arrays may be used
// in their place only with the same SIMD alignment.
bool planAligned(const void* p) { return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))) == 0; }

fftwf_complex* asComplex(RealFft::Bin* bins) { return reinterpret_cast<fftwf_complex*>(bins); }

} // namespace

RealFft::RealFft(int size)
    : n(std::max(size, 2) & ~1),
      signalScratch(static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(n)))),
      spectrumScratch(static_cast<Bin*>(fftwf_malloc(sizeof(Bin) * static_cast<std::size_t>(bins())))) {
    if (signalScratch == nullptr || spectrumScratch == nullptr) {
        fftwf_free(signalScratch);
        fftwf_free(spectrumScratch);
        throw std::bad_alloc();
    }
    std::fill(signalScratch, signalScratch + n, 0.0f);
    std::fill(spectrumScratch, spectrumScratch + bins(), Bin{0.0f, 0.0f});
    std::lock_guard<std::mutex> lock(plannerMutex());
    // FFTW_ESTIMATE picks the plans without timing the machine, so
    // construction is quick and the same everywhere.
    forwardPlan = fftwf_plan_dft_r2c_1d(n, signalScratch, asComplex(spectrumScratch), FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d(n, asComplex(spectrumScratch), signalScratch, FFTW_ESTIMATE);
}

RealFft::~RealFft() {
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        fftwf_destroy_plan(forwardPlan);
        fftwf_destroy_plan(inversePlan);
    }
    fftwf_free(signalScratch);
    fftwf_free(spectrumScratch);
}

void RealFft::forward(const float* signal, Bin* spectrum) {
    // The out-of-place real-input transform leaves its input untouched.
    float* in = const_cast<float*>(signal);
    if (!planAligned(in)) {
        std::copy(signal, signal + n, signalScratch);
        in = signalScratch;
    }
    Bin* out = planAligned(spectrum) ? spectrum : spectrumScratch;
    fftwf_execute_dft_r2c(forwardPlan, in, asComplex(out));
    if (out != spectrum) std::copy(out, out + bins(), spectrum);
}

void RealFft::inverse(Bin* spectrum, float* signal) {
    Bin* in = spectrum;
    if (!planAligned(in)) {
        std::copy(spectrum, spectrum + bins(), spectrumScratch);
        in = spectrumScratch;
    }
    float* out = planAligned(signal) ? signal : signalScratch;
    fftwf_execute_dft_c2r(inversePlan, asComplex(in), out);
    if (out != signal) std::copy(out, out + n, signal);
}

} // namespace kivander
