/*
 * Converts a preset image to its JSON form and back, so that the image's bytes survive the round
 * trip whatever they hold. presetToJson walks the current set and each anchor through the slot
 * pointers from currentSlots and anchorSlots. It turns each float into the shortest exact number
 * or a special string, and each text slot into a string or a hex "bytes" object. presetFromJson
 * parses the text, then readImage walks the same structure in the same order, checking each
 * object's keys and each array's length and writing every value into the image. A field fault is
 * thrown as FieldError with a path and a line and caught once at the top, so reading stops at the
 * first fault and leaves the image partly overwritten.
 */
#include "apps/preset/PresetJson.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "apps/preset/Json.h"
#include "preset/PresetFields.h"

namespace kivander::presettool {

namespace {

// Reading "nan" yields exactly this pattern, and only this pattern is written as "nan", so any
// other NaN goes through the hex spelling and keeps its bits.
constexpr std::uint32_t kQuietNan = 0x7FC00000u; // what "nan" stands for

// Copies the bytes rather than casting a pointer, so floats can be compared and rebuilt by their
// exact bit pattern, NaNs and signed zeros included.
std::uint32_t bitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float floatOf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Writes two lowercase digits per byte, high half first, so a byte 0x3a becomes "3a".
std::string hexOf(const unsigned char* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Accepts either case, so "0x7FC00001" reads like "0x7fc00001"; -1 tells callers the character is
// not a hex digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- image to JSON -------------------------------------------------------

JsonValue floatValue(float f) {
    const std::uint32_t bits = bitsOf(f);
    if (std::isfinite(f)) {
        // Most values read best with six digits; nine always read back exactly.
        char text[32];
        // Tries 6, 7, 8 and then 9 significant digits and stops at the first text that strtof
        // reads back to the same bits; 0.1f already matches at 6 as "0.1". If nothing matches
        // earlier, the loop ends with the 9-digit text in the buffer.
        for (int digits = 6; digits <= 9; ++digits) {
            std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
            if (bitsOf(std::strtof(text, nullptr)) == bits) break;
        }
        return JsonValue::number(text);
    }
    // Infinities and NaNs have no JSON number, so they become strings that readFloat recognises.
    if (std::isinf(f)) return JsonValue::stringValue(f > 0 ? "inf" : "-inf");
    if (bits == kQuietNan) return JsonValue::stringValue("nan");
    char text[16];
    // Any NaN other than kQuietNan is spelled by its eight hex digits, which readFloat turns back
    // into the same bits.
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(bits));
    return JsonValue::stringValue(text);
}

// Chooses between a plain string and a hex object, depending on whether the slot reads back
// unchanged as text.
JsonValue textValue(const char* slot, int size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(slot);
    const auto* end = static_cast<const unsigned char*>(std::memchr(bytes, 0, static_cast<std::size_t>(size)));
    int used = size;
    while (used > 0 && bytes[used - 1] == 0) --used;
    // used is the slot length without trailing zeros, and end is the first zero. With size 4,
    // "ab\0\0" gives end 2 and used 2, so the string "ab". "a\0b\0" gives end 1 and used 3, so
    // {"bytes": "610062"}. A slot with no zero goes to bytes, because readText cannot store a
    // string that fills the slot.
    if (end != nullptr && end - bytes >= used) {
        std::string text(slot, static_cast<std::size_t>(end - bytes));
        if (isUtf8(text)) return JsonValue::stringValue(text);
    }
    JsonValue raw = JsonValue::object();
    // Trailing zeros are left out; readText zeroes the slot before readHex, so they come back on
    // reading.
    raw.add("bytes", JsonValue::stringValue(hexOf(bytes, static_cast<std::size_t>(used))));
    return raw;
}

// The field table gives both key and member pointer, so keys are written in table order, the same
// order keysOf hands to members() when reading.
template <typename Block, std::size_t N>
JsonValue floatsOf(const Block& block, const FloatField<Block> (&fields)[N]) {
    JsonValue v = JsonValue::object();
    for (const auto& f : fields) v.add(f.name, floatValue(block.*f.member));
    return v;
}

// Writes one set's four members in fixed order; readSet reads the same shapes back and checks
// their counts against kNumLayers, kNumStreams, kNumPeaks and kNumBands.
void addSet(JsonValue& out, const BlockSlots& b) {
    JsonValue layers = JsonValue::array();
    for (const LayerParams* layer : b.layers) layers.add(floatsOf(*layer, kLayerFields));
    JsonValue streams = JsonValue::array();
    for (const GrainStreamParams* stream : b.streams) {
        JsonValue s = floatsOf(*stream, kStreamFields);
        s.add("packName", textValue(stream->packName, kPackNameSize));
        // "gust" is left out when both bytes are zero, and readSet sets both to zero when it is
        // absent, so either way the bytes round-trip.
        if (stream->gust.rate != 0 || stream->gust.depth != 0) {
            JsonValue gust = JsonValue::object();
            // Whole numbers from to_string, which readByte accepts up to three digits and 255.
            gust.add("rate", JsonValue::number(std::to_string(stream->gust.rate)));
            gust.add("depth", JsonValue::number(std::to_string(stream->gust.depth)));
            s.add("gust", gust);
        }
        streams.add(s);
    }
    JsonValue peaks = JsonValue::array();
    for (const PeakParams* peak : b.peaks) peaks.add(floatsOf(*peak, kPeakFields));
    JsonValue band = JsonValue::object();
    band.add("gainDb", floatValue(b.band->gainDb));
    JsonValue bandDb = JsonValue::array();
    for (float db : b.band->bandDb) bandDb.add(floatValue(db));
    band.add("bandDb", bandDb);
    band.add("jitter", floatValue(b.band->jitter));
    out.add("layers", layers);
    out.add("streams", streams);
    out.add("peaks", peaks);
    out.add("band", band);
}

// Anchor a sits on a three-by-three grid in steps of 0.5: a = 5 gives x 1 and y 0.5, a = 7 gives x
// 0.5 and y 1. The position is computed from the index, written for the reader, and only compared
// on input.
float anchorX(int a) { return 0.5f * static_cast<float>(a % 3); }
float anchorY(int a) { return 0.5f * static_cast<float>(a / 3); }

// ---- JSON to image -------------------------------------------------------

struct FieldError {
    std::string message;
    int line;
};

// An empty path, as at the top object, leaves the message without a prefix.
[[noreturn]] void fail(const JsonValue& at, const std::string& path, const std::string& what) {
    throw FieldError{(path.empty() ? "" : path + ": ") + what, at.line};
}

const char* typeName(const JsonValue& v) {
    switch (v.type) {
    case JsonValue::Type::null: return "null";
    case JsonValue::Type::boolean: return "true or false";
    case JsonValue::Type::number: return "a number";
    case JsonValue::Type::string: return "a string";
    case JsonValue::Type::array: return "an array";
    case JsonValue::Type::object: return "an object";
    }
    // Reached only if the type holds a value outside the enum.
    return "a value";
}

// The object's members by the given keys, in that order; refuses unknown keys
// and missing ones (except an optional last key, returned as nullptr).
std::vector<const JsonValue*> members(const JsonValue& v, const std::string& path, const std::vector<const char*>& keys,
                                      const char* optional = nullptr) {
    if (v.type != JsonValue::Type::object) fail(v, path, std::string("expected an object, found ") + typeName(v));
    // Unknown keys are refused before missing ones are looked for, so a misspelt key is reported
    // as unknown at its own value's line, not as a missing field at the object's line. Duplicates
    // need no check here, since parseJson refuses them.
    for (const auto& [key, value] : v.members) {
        bool known = optional != nullptr && key == optional;
        for (const char* k : keys) known = known || key == k;
        if (!known) fail(value, path, "unknown field " + quoted(key));
    }
    std::vector<const JsonValue*> found;
    auto find = [&](const char* key) -> const JsonValue* {
        for (const auto& member : v.members)
            if (member.first == key) return &member.second;
        return nullptr;
    };
    // Results follow the order of keys, not the source order, so callers index by position; the
    // optional key, when given, comes last as nullptr if absent.
    for (const char* key : keys) {
        found.push_back(find(key));
        if (found.back() == nullptr) fail(v, path, "missing field \"" + std::string(key) + "\"");
    }
    if (optional != nullptr) found.push_back(find(optional));
    return found;
}

// The count must match exactly; too few or too many items both fail at the array's line.
const std::vector<JsonValue>& items(const JsonValue& v, const std::string& path, std::size_t count) {
    if (v.type != JsonValue::Type::array) fail(v, path, std::string("expected an array, found ") + typeName(v));
    if (v.items.size() != count)
        fail(v, path, "expected " + std::to_string(count) + " items, found " + std::to_string(v.items.size()));
    return v.items;
}

// Looks only at the digits before any exponent: "1e-50" has a nonzero digit, "0.0e5" has none.
// readFloat uses this to tell a written zero from a value that strtof rounded to zero.
bool hasNonzeroDigit(const std::string& token) {
    for (char c : token) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

float readFloat(const JsonValue& v, const std::string& path) {
    if (v.type == JsonValue::Type::number) {
        // Tokens out of float range are refused instead of stored: "1e39" reads as infinity and
        // fails, and "1e-50" reads as zero and fails, while "0" or "-0.0" pass.
        const float f = std::strtof(v.text.c_str(), nullptr);
        if (std::isinf(f)) fail(v, path, v.text + " is out of range for a 32-bit float (write \"inf\" for infinity)");
        if (f == 0.0f && hasNonzeroDigit(v.text)) fail(v, path, v.text + " is too small for a 32-bit float");
        return f;
    }
    if (v.type == JsonValue::Type::string) {
        if (v.text == "inf") return floatOf(0x7F800000u);
        if (v.text == "-inf") return floatOf(0xFF800000u);
        if (v.text == "nan") return floatOf(kQuietNan);
        // Needs exactly "0x" plus eight digits. A bad digit counts as 0 while hex records the
        // fault, so an invalid pattern falls through to the error below.
        if (v.text.size() == 10 && v.text.compare(0, 2, "0x") == 0) {
            std::uint32_t bits = 0;
            bool hex = true;
            for (std::size_t i = 2; i < 10; ++i) {
                const int d = hexDigit(v.text[i]);
                hex = hex && d >= 0;
                bits = bits * 16 + static_cast<std::uint32_t>(d < 0 ? 0 : d);
            }
            if (hex) return floatOf(bits);
        }
        fail(v, path,
             "expected a number, \"inf\", \"-inf\", \"nan\" or a bit pattern such as \"0x7fc00001\", found " +
                 quoted(v.text));
    }
    // fail never returns, so no value is needed after it.
    fail(v, path, std::string("expected a number, found ") + typeName(v));
}

std::uint8_t readByte(const JsonValue& v, const std::string& path) {
    if (v.type != JsonValue::Type::number)
        fail(v, path, std::string("expected a whole number 0..255, found ") + typeName(v));
    const std::string& t = v.text;
    // Digits only and at most three, so signs, fractions, exponents and anything above 999 are
    // refused before stoi, which then cannot overflow; 256 to 999 fail the range test.
    const bool whole = !t.empty() && t.size() <= 3 && t.find_first_not_of("0123456789") == std::string::npos;
    if (!whole || std::stoi(t) > 255) fail(v, path, t + " is not a whole number 0..255");
    return static_cast<std::uint8_t>(std::stoi(t));
}

// Hex digits into bytes[0..]; the rest of the count stays as it was.
void readHex(const JsonValue& v, const std::string& path, unsigned char* bytes, std::size_t count) {
    if (v.type != JsonValue::Type::string)
        fail(v, path, std::string("expected a string of hex digits, found ") + typeName(v));
    const std::string& hex = v.text;
    if (hex.size() % 2 != 0) fail(v, path, "hex digits come in pairs, one pair per byte");
    // count is the whole slot size, so hex may fill the slot with no zero left, the form textValue
    // writes for a slot without one.
    if (hex.size() / 2 > count) fail(v, path, "holds more than " + std::to_string(count) + " bytes");
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0) fail(v, path, "not a hex digit in " + quoted(hex));
        bytes[i / 2] = static_cast<unsigned char>(high * 16 + low);
    }
}

// The slot is zeroed first, so a shorter string or hex spelling leaves zeros after it, matching
// the trailing zeros textValue dropped.
void readText(const JsonValue& v, const std::string& path, char* slot, int size) {
    std::memset(slot, 0, static_cast<std::size_t>(size));
    if (v.type == JsonValue::Type::string) {
        if (v.text.find('\0') != std::string::npos)
            fail(v, path, "a zero byte ends the text; spell such a slot as {\"bytes\": \"<hex>\"}");
        // At least one zero must follow the text, so a slot of size 16 takes 15 bytes as a string;
        // a full slot needs the bytes form.
        if (v.text.size() >= static_cast<std::size_t>(size))
            fail(v, path, "longer than the slot's " + std::to_string(size - 1) + " bytes");
        std::memcpy(slot, v.text.data(), v.text.size());
        return;
    }
    if (v.type != JsonValue::Type::object)
        fail(v, path, std::string("expected a string or {\"bytes\": \"<hex>\"}, found ") + typeName(v));
    // The object form must have the single key "bytes" and nothing else.
    const auto m = members(v, path, {"bytes"});
    readHex(*m[0], path + ".bytes", reinterpret_cast<unsigned char*>(slot), static_cast<std::size_t>(size));
}

// Keys come in table order, which readFloats depends on to pair found[i] with fields[i].
template <typename Block, std::size_t N>
std::vector<const char*> keysOf(const FloatField<Block> (&fields)[N]) {
    std::vector<const char*> keys;
    for (const auto& field : fields) keys.push_back(field.name);
    return keys;
}

// Reads the fields from the first N members found by members().
template <typename Block, std::size_t N>
void readFloats(const std::vector<const JsonValue*>& found, const std::string& path, Block& block,
                const FloatField<Block> (&fields)[N]) {
    // Keys found after the first N, such as "packName" and "gust", are left for the caller.
    for (std::size_t i = 0; i < N; ++i) block.*(fields[i].member) = readFloat(*found[i], path + "." + fields[i].name);
}

void readSet(const JsonValue& layers, const JsonValue& streams, const JsonValue& peaks, const JsonValue& band,
             const BlockSlots& b) {
    // Each array must hold exactly as many items as the image has slots; the paths built with
    // indexed name the item in error messages.
    const auto& layerItems = items(layers, b.path + ".layers", kNumLayers);
    for (int l = 0; l < kNumLayers; ++l) {
        const std::string path = indexed(b.path, "layers", l);
        readFloats(members(layerItems[l], path, keysOf(kLayerFields)), path, *b.layers[l], kLayerFields);
    }
    const auto& streamItems = items(streams, b.path + ".streams", kNumStreams);
    for (int s = 0; s < kNumStreams; ++s) {
        const std::string path = indexed(b.path, "streams", s);
        GrainStreamParams& stream = *b.streams[s];
        std::vector<const char*> keys = keysOf(kStreamFields);
        keys.push_back("packName");
        const auto m = members(streamItems[s], path, keys, "gust");
        readFloats(m, path, stream, kStreamFields);
        // m holds the float fields in table order, then packName at index pack, then the optional
        // gust, possibly nullptr, at pack + 1.
        constexpr std::size_t pack = std::size(kStreamFields), gust = pack + 1;
        readText(*m[pack], path + ".packName", stream.packName, kPackNameSize);
        // Zeroed first, so a missing "gust" means both bytes are zero, the case addSet leaves out.
        stream.gust = {0, 0};
        if (m[gust] != nullptr) {
            const auto g = members(*m[gust], path + ".gust", {"rate", "depth"});
            stream.gust = {readByte(*g[0], path + ".gust.rate"), readByte(*g[1], path + ".gust.depth")};
        }
    }
    const auto& peakItems = items(peaks, b.path + ".peaks", kNumPeaks);
    for (int p = 0; p < kNumPeaks; ++p) {
        const std::string path = indexed(b.path, "peaks", p);
        readFloats(members(peakItems[p], path, keysOf(kPeakFields)), path, *b.peaks[p], kPeakFields);
    }
    const std::string path = b.path + ".band";
    // The band takes exactly these three keys, and bandDb must hold kNumBands values.
    const auto m = members(band, path, {"gainDb", "bandDb", "jitter"});
    b.band->gainDb = readFloat(*m[0], path + ".gainDb");
    const auto& dbs = items(*m[1], path + ".bandDb", kNumBands);
    for (int i = 0; i < kNumBands; ++i) b.band->bandDb[i] = readFloat(dbs[i], indexed(path, "bandDb", i));
    b.band->jitter = readFloat(*m[2], path + ".jitter");
}

// Reads in the order presetToJson writes: the current set, the loop names, then each anchor. The
// first fault throws and leaves the slots read before it already overwritten.
void readImage(const JsonValue& root, PresetImage& image) {
    const auto top = members(root, "", {"current", "loopNames", "anchors"});
    const BlockSlots current = currentSlots(image);
    const auto set = members(*top[0], current.path, {"layers", "streams", "peaks", "band"});
    readSet(*set[0], *set[1], *set[2], *set[3], current);
    const auto& names = items(*top[1], "loopNames", kNumLayers);
    for (int k = 0; k < kNumLayers; ++k)
        readText(names[k], "loopNames[" + std::to_string(k) + "]", image.loopNames[k], kLoopNameSize);
    const auto& anchors = items(*top[2], "anchors", kNumAnchors);
    for (int a = 0; a < kNumAnchors; ++a) {
        const BlockSlots b = anchorSlots(image, a);
        const auto m = members(anchors[a], b.path, {"x", "y", "layers", "streams", "peaks", "band"});
        const float x = readFloat(*m[0], b.path + ".x");
        const float y = readFloat(*m[1], b.path + ".y");
        // Exact comparison works because floatValue writes these values with digits that read back
        // to the same bits; a misplaced anchor is reported at the line of its x.
        if (x != anchorX(a) || y != anchorY(a))
            fail(*m[0], b.path,
                 "anchor " + std::to_string(a) + " sits at x " + floatValue(anchorX(a)).text + ", y " +
                     floatValue(anchorY(a)).text + "; anchors are listed in order 0..8");
        readSet(*m[2], *m[3], *m[4], *m[5], b);
    }
}

} // namespace

std::string presetToJson(const PresetImage& image) {
    // The copy lets currentSlots and anchorSlots take a non-const image; the JSON holds the same
    // values as image.
    PresetImage copy = image; // the slot pointers are not const
    JsonValue root = JsonValue::object();
    JsonValue current = JsonValue::object();
    addSet(current, currentSlots(copy));
    root.add("current", current);
    JsonValue names = JsonValue::array();
    for (const auto& name : image.loopNames) names.add(textValue(name, kLoopNameSize));
    root.add("loopNames", names);
    JsonValue anchors = JsonValue::array();
    for (int a = 0; a < kNumAnchors; ++a) {
        JsonValue anchor = JsonValue::object();
        anchor.add("x", floatValue(anchorX(a)));
        anchor.add("y", floatValue(anchorY(a)));
        addSet(anchor, anchorSlots(copy, a));
        anchors.add(anchor);
    }
    root.add("anchors", anchors);
    return writeJson(root);
}

PresetJsonError presetFromJson(const std::string& text, PresetImage& image) {
    const JsonParseResult parsed = parseJson(text);
    if (!parsed.error.empty()) return {parsed.error, parsed.errorLine};
    try {
        readImage(parsed.value, image);
    } catch (const FieldError& e) {
        return {e.message, e.line};
    }
    return {};
}

} // namespace kivander::presettool
