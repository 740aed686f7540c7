#pragma once
// One step of the pad's random walk: how far X and Y move.

namespace kivander {

struct WalkOffset {
    float dx;
    float dy;
};

// Whether a walk of this kind draws two random numbers per step.
constexpr bool walkDrawsRandom(float type) { return type != 2.0f; }

// type 0 "brownian", 2 "linear", anything else "mixed"; speed is the step
// scale 1..10; r1, r2 are draws in [0, 1] (ignored by "linear").
constexpr WalkOffset walkOffset(float type, float speed, float r1, float r2, float dirX, float dirY) {
    if (type == 0.0f) // jitter around the point
        return {static_cast<float>((static_cast<double>(r1) - 0.5) * speed * 0.01),
                static_cast<float>((static_cast<double>(r2) - 0.5) * speed * 0.01)};
    if (type == 2.0f) { // constant steps along the directions
        const float t = static_cast<float>(speed * 0.005);
        return {t * dirX, t * dirY};
    }
    // random step lengths along the directions
    return {static_cast<float>(r1 * dirX * speed * 0.005), static_cast<float>(r2 * dirY * speed * 0.005)};
}

} // namespace kivander
