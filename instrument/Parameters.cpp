/*
 * Turns a normalised value into text in its parameter's display units, and parses such text back.
 */
#include "instrument/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kivander {

std::string parameterText(int index, float value) {
    const ParameterInfo& p = kParameterInfo[index];
    const int decimals = p.displayStep < 1.0 ? 2 : 0;
    double shown = toDisplayUnits(index, value);
    if (decimals == 0) shown = std::round(shown);
    if (shown == 0.0) shown = 0.0; // no "-0"
    char text[48];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, shown, p.suffix);
    return text;
}

std::optional<float> parameterFromText(int index, const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    const double shown = std::strtod(start, &end);
    if (end == start || !std::isfinite(shown)) return std::nullopt;
    while (*end == ' ') ++end;
    const std::string rest = end;
    // After optional spaces, only the exact suffix or nothing may follow: for Tune "120 %" passes,
    // but "120dB" does not.
    if (!rest.empty() && rest != kParameterInfo[index].suffix) return std::nullopt;
    // Out-of-range text is clamped: Tune "250%" maps to (250 - 50) / 150 = 1.33, stored as 1.
    return static_cast<float>(std::clamp(fromDisplayUnits(index, shown), 0.0, 1.0));
}

} // namespace kivander
