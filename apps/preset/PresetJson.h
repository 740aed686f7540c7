#pragma once
// The readable form of a preset image: JSON that names every field and turns
// back into the same bytes, whatever the image holds.
//
//   {
//     "current": <set>,                the blended set at the head of the image
//     "loopNames": [9 texts],          loop of layer 0..8
//     "anchors": [9 x {"x": X, "y": Y, <set members>}]   anchor 0..8 on the pad
//   }
//   <set> = {"layers": [9 x {"gainDb", "speed"}],
//            "streams": [2 x {"levelDb", "pitchMin", "pitchMax", "evenness", "rate",
//                             "densityMod", "packName" (, "gust")}],
//            "peaks": [4 x {"levelDb", "levelModDb", "freq", "freqMod", "flat", "decay"}],
//            "band": {"gainDb", "bandDb": [32 numbers], "jitter"}}
//
// A float is a JSON number (the shortest that reads back to the same bits),
// or "inf", "-inf", "nan", or its bit pattern "0x7fc00001" for any other NaN.
// A text is a string when its slot holds UTF-8 text and only zeros after it;
// otherwise {"bytes": "<hex>"} spells the slot byte for byte (trailing zeros
// left out). "gust": {"rate": R, "depth": D} gives a stream's two gust bytes
// (whole numbers 0..255; see GustBytes) and appears only when one is not
// zero. Every field is required except "gust".
#include <string>

#include "preset/PresetImage.h"

namespace kivander::presettool {

std::string presetToJson(const PresetImage& image);

struct PresetJsonError {
    std::string message; // empty on success
    int line = 0;
};

// Fills image from the readable form; on failure the error names the field
// or syntax fault and the line, and image is left undefined.
PresetJsonError presetFromJson(const std::string& text, PresetImage& image);

} // namespace kivander::presettool
