#pragma once
// Denormals flushed to zero for the length of an audio callback, as hosts
// do: the engine's filters would otherwise crawl through them.
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace kivander {

class ScopedFlushDenormals {
public:
#if defined(__SSE__) || defined(_M_X64)
    ScopedFlushDenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040u); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    unsigned saved;
#else
    ScopedFlushDenormals() {} // WebAssembly has no denormal mode to set; a user-provided constructor marks it used
#endif
};

} // namespace kivander
