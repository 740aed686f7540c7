#pragma once
// Fixed-length circular float buffer. Created with read index 0 and write
// index length - 1, so push returns the value pushed length - 1 pushes earlier.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace kivander {

class DelayLine {
public:
    // Lengths below 1 count as 1 (no delay). Allocates; not for the audio path.
    explicit DelayLine(int length)
        : len(std::max(length, 1)), readIndex(0), writeIndex(len - 1), buffer(static_cast<std::size_t>(len), 0.0f) {}

    float push(float x) {
        buffer[static_cast<std::size_t>(writeIndex)] = x;
        if (++writeIndex == len) writeIndex = 0;
        const float y = buffer[static_cast<std::size_t>(readIndex)];
        if (++readIndex == len) readIndex = 0;
        return y;
    }

    int length() const { return len; }

private:
    std::int32_t len;
    std::int32_t readIndex;
    std::int32_t writeIndex;
    std::vector<float> buffer;
};

} // namespace kivander
