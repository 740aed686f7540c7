// Paints every picture of the editor and writes it as PNG or JPEG.
//
//   make_pictures <Roboto-Regular.ttf> <output folder> [--contact-sheet <file.png>]
//   make_pictures <Roboto-Regular.ttf> --library <folder> <Family/Name>...
//   make_pictures <Roboto-Regular.ttf> --icon <file.png>
//
// The second form paints the pad picture of each texture of the library as
// <folder>/<Family>/<Name>.png; the third the application icon, 256 x 256.
//
// Everything is computed from fixed seeds and written with fixed settings, so
// every run writes the same bytes.
#include <juce_graphics/juce_graphics.h>

#include <KivanderVersion.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <vector>

namespace {
using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Path;
using juce::Rectangle;

constexpr float twoPi = juce::MathConstants<float>::twoPi;

// ---- palette ---------------------------------------------------------------
const Colour accent{0xffe10035}; // the arc and link red of the editor
const Colour frameDark{0xff15171b};
const Colour frameMid{0xff1e2127};
const Colour lineDark{0xff2c3038};
const Colour textLight{0xffc9cdd3};
const Colour liquidBlue{0xff3fa9f5};
const Colour fireOrange{0xffff8a1e};
const Colour windCyan{0xffa8e4ef};
const Colour userViolet{0xffb3a3e0};

// Set once by main from the font file named on the command line, before any painting; every text
// drawn by the picture functions takes its typeface from here, so the font must be loaded before
// any of them runs.
juce::Typeface::Ptr roboto;

juce::Font robotoFont(float height) { return juce::Font(roboto).withHeight(height); }

// ---- deterministic noise ---------------------------------------------------
float hashToUnit(int x, int y, uint32_t seed) {
    // Mixes the seed and both coordinates into one 32-bit value, then scrambles it with xor-shifts
    // and multiplies, so neighbouring lattice points give unrelated results. The arithmetic is
    // unsigned and wraps, which keeps the result the same on every platform.
    uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^ static_cast<uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // Keeps the low 24 bits and divides by 0xffffff, so the result lies in 0..1 with both ends
    // reachable, and equal inputs always give the same value.
    return static_cast<float>(h & 0xffffffu) / static_cast<float>(0xffffff);
}

// Smoothstep: maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero slope at both ends, so the noise has no
// visible creases at lattice lines.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise in [0, 1] on a unit lattice.
float valueNoise(float x, float y, uint32_t seed) {
    // floor rather than truncation, so negative coordinates still land on the lattice cell to
    // their left: x = -0.3 gives xi = -1 and a fraction of 0.7.
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    const float fx = smooth(x - static_cast<float>(xi)), fy = smooth(y - static_cast<float>(yi));
    auto at = [&](int i, int j) { return hashToUnit(i, j, seed); };
    const float a = at(xi, yi), b = at(xi + 1, yi), c = at(xi, yi + 1), d = at(xi + 1, yi + 1);
    // Bilinear blend of the four corner hashes with the smoothed fractions; jmap(t, a, b) is a + t
    // * (b - a), so the result stays between the smallest and largest corner and inside 0..1.
    return juce::jmap(fy, juce::jmap(fx, a, b), juce::jmap(fx, c, d));
}

// Fractal sum of value noise: each octave has twice the previous frequency and half its amplitude.
float fbm(float x, float y, uint32_t seed, int octaves = 5) {
    float sum = 0.0f, amplitude = 0.5f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        // Offsetting the seed by 101 per octave gives each octave its own hash values, so the
        // layers do not repeat one another.
        sum += amplitude * valueNoise(x, y, seed + static_cast<uint32_t>(o) * 101u);
        norm += amplitude;
        // A factor of 2.03 rather than exactly 2 keeps the lattice lines of one octave from
        // falling on those of the next.
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }
    // Dividing by the summed amplitudes (0.96875 for five octaves) keeps the result in 0..1
    // whatever the octave count.
    return sum / norm;
}

Colour rgb(float r, float g, float b) {
    // Rounds each channel to 0..255 and clamps it, so slightly out-of-range inputs are allowed:
    // 1.2 gives 306, stored as 255. The colour is opaque.
    auto byte = [](float v) { return static_cast<juce::uint8>(juce::jlimit(0, 255, juce::roundToInt(v * 255.0f))); };
    return Colour(byte(r), byte(g), byte(b));
}

// The true argument clears the new image, so ARGB pictures start fully transparent and only what
// is painted shows.
Image newImage(Image::PixelFormat format, int w, int h) { return Image(format, w, h, true, juce::SoftwareImageType()); }

// Fills every pixel from a function of the pixel centre in 0..1 coordinates.
void shade(Image& image, const std::function<Colour(float, float)>& colourAt) {
    // Writes go straight into the pixels; callers that later paint on the same image open their
    // Graphics only after shade has returned.
    Image::BitmapData data(image, Image::BitmapData::writeOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            data.setPixelColour(x, y,
                                colourAt((static_cast<float>(x) + 0.5f) / static_cast<float>(image.getWidth()),
                                         (static_cast<float>(y) + 0.5f) / static_cast<float>(image.getHeight())));
}

// ---- icons -----------------------------------------------------------------
// The four category symbols, drawn into `r` in one colour; the editor
// background shows them dim and the *_on pictures lit.
Path dropPath(Rectangle<float> r) {
    Path p;
    // The round bottom is 78% of the box width across; the tip sits 6% below the top and the
    // bottom 8% above the bottom edge.
    const float cx = r.getCentreX(), w = r.getWidth() * 0.78f;
    const float top = r.getY() + r.getHeight() * 0.06f, bottom = r.getBottom() - r.getHeight() * 0.08f;
    const float radius = w * 0.5f, centreY = bottom - radius;
    p.startNewSubPath(cx, top);
    // From the tip down the right side to the rightmost point of the round part, level with its
    // centre.
    p.cubicTo(cx + radius * 0.25f, top + (centreY - top) * 0.45f, cx + radius, centreY - radius * 0.55f, cx + radius,
              centreY);
    // JUCE measures arc angles clockwise from twelve o'clock, so half pi to three half pi runs
    // from the right side through the bottom to the left side, continuing the same subpath.
    p.addCentredArc(cx, centreY, radius, radius, 0.0f, juce::MathConstants<float>::halfPi,
                    juce::MathConstants<float>::halfPi * 3.0f);
    // Mirrors the first curve back up the left side to the tip.
    p.cubicTo(cx - radius, centreY - radius * 0.55f, cx - radius * 0.25f, top + (centreY - top) * 0.45f, cx, top);
    p.closeSubPath();
    return p;
}

Path flamePath(Rectangle<float> r) {
    Path p;
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // Maps 0..1 box coordinates to pixels, so the flame scales with any rectangle, from 17 x 20 on
    // a button to 116 x 150 on the icon.
    auto pt = [&](float u, float v) { return juce::Point<float>(x + u * w, y + v * h); };
    p.startNewSubPath(pt(0.52f, 0.02f));
    p.cubicTo(pt(0.62f, 0.22f), pt(0.95f, 0.38f), pt(0.92f, 0.66f));
    p.cubicTo(pt(0.90f, 0.88f), pt(0.72f, 0.98f), pt(0.50f, 0.98f));
    p.cubicTo(pt(0.26f, 0.98f), pt(0.08f, 0.86f), pt(0.08f, 0.64f));
    p.cubicTo(pt(0.08f, 0.48f), pt(0.20f, 0.40f), pt(0.26f, 0.30f));
    p.cubicTo(pt(0.28f, 0.42f), pt(0.34f, 0.48f), pt(0.40f, 0.50f));
    p.cubicTo(pt(0.36f, 0.30f), pt(0.44f, 0.14f), pt(0.52f, 0.02f));
    p.closeSubPath();
    // The inner tongue, cut out so that the flame reads at 23 pixels.
    p.startNewSubPath(pt(0.50f, 0.50f));
    p.cubicTo(pt(0.62f, 0.62f), pt(0.72f, 0.72f), pt(0.68f, 0.84f));
    p.cubicTo(pt(0.64f, 0.93f), pt(0.36f, 0.93f), pt(0.33f, 0.82f));
    p.cubicTo(pt(0.31f, 0.70f), pt(0.44f, 0.64f), pt(0.50f, 0.50f));
    p.closeSubPath();
    // Even-odd filling turns the inner tongue into a hole whatever direction its outline runs.
    p.setUsingNonZeroWinding(false);
    return p;
}

Path windPath(Rectangle<float> r) {
    Path lines;
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    auto pt = [&](float u, float v) { return juce::Point<float>(x + u * w, y + v * h); };
    // Three gusts, each ending in a curl.
    lines.startNewSubPath(pt(0.04f, 0.30f));
    lines.lineTo(pt(0.66f, 0.30f));
    lines.cubicTo(pt(0.96f, 0.30f), pt(0.96f, 0.08f), pt(0.74f, 0.10f));
    lines.startNewSubPath(pt(0.04f, 0.50f));
    lines.lineTo(pt(0.84f, 0.50f));
    lines.startNewSubPath(pt(0.04f, 0.70f));
    lines.lineTo(pt(0.58f, 0.70f));
    lines.cubicTo(pt(0.88f, 0.70f), pt(0.88f, 0.92f), pt(0.66f, 0.90f));
    Path stroked;
    // The three gusts are open lines, so their stroke outline is returned instead;
    // fillCategorySymbol fills every symbol, and filling the outline draws the lines. The width is
    // 11% of the box: 1.87 pixels on a 17-pixel button.
    juce::PathStrokeType(w * 0.11f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(stroked, lines);
    return stroked;
}

Path userPath(Rectangle<float> r) {
    Path p;
    const float cx = r.getCentreX(), w = r.getWidth(), h = r.getHeight();
    // The head is a circle 44% of the width across, centred horizontally near the top.
    p.addEllipse(cx - w * 0.22f, r.getY() + h * 0.08f, w * 0.44f, w * 0.44f);
    const float shoulders = r.getY() + h * 0.56f;
    p.startNewSubPath(r.getX() + w * 0.08f, r.getBottom() - h * 0.06f);
    // The shoulders are one curve whose control points both sit 56% down the box; closeSubPath
    // then draws the straight bottom edge.
    p.cubicTo(r.getX() + w * 0.08f, shoulders, r.getRight() - w * 0.08f, shoulders, r.getRight() - w * 0.08f,
              r.getBottom() - h * 0.06f);
    p.closeSubPath();
    return p;
}

// A loudspeaker cabinet, 19 x 30, seen from the front.
void drawSpeaker(Graphics& g, float x, float y) {
    // The half-pixel offsets put the 1-pixel outline on pixel centres, so it stays sharp; the
    // cabinet with its outline covers 19 x 30 pixels from (x, y).
    const Rectangle<float> box(x + 0.5f, y + 0.5f, 18.0f, 29.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0xffe6e9ee), box.getX(), box.getY(), Colour(0xffaeb4bd),
                                           box.getRight(), box.getBottom(), false));
    g.fillRoundedRectangle(box, 2.5f);
    g.setColour(Colour(0xff5d636d));
    g.drawRoundedRectangle(box, 2.5f, 1.0f);
    g.setColour(Colour(0xff30343b));
    // A small tweeter on top and a large woofer below, each with a lighter centre dot.
    g.fillEllipse(x + 6.5f, y + 4.0f, 6.0f, 6.0f);
    g.fillEllipse(x + 3.0f, y + 13.0f, 13.0f, 13.0f);
    g.setColour(Colour(0xff8a919b));
    g.fillEllipse(x + 7.5f, y + 17.5f, 4.0f, 4.0f);
    g.fillEllipse(x + 8.5f, y + 6.0f, 2.0f, 2.0f);
}

// ---- the pictures ----------------------------------------------------------
struct SpatLayout {
    // Name of the PNG written for this layout.
    const char* file;
    // Row 0 is the top of the picture, so the speakers placed there are drawn at the front of the
    // layout.
    const char* cells[3][3]; // [row][column]: channel number or nullptr
};

// Each entry becomes one picture in paintAll, in this order; the contact sheet counts on there
// being eleven of them.
const SpatLayout spatLayouts[] = {
    {"bg_spat_mono.png", {{nullptr, nullptr, nullptr}, {nullptr, "1", nullptr}, {nullptr, nullptr, nullptr}}},
    {"bg_spat_stereo.png", {{nullptr, nullptr, nullptr}, {"1", nullptr, "2"}, {nullptr, nullptr, nullptr}}},
    {"bg_spat_5p1.png", {{"1", "3", "2"}, {nullptr, nullptr, nullptr}, {"5", nullptr, "6"}}},
    {"bg_spat_5p1_protools.png", {{"1", "2", "3"}, {nullptr, nullptr, nullptr}, {"4", nullptr, "5"}}},
    {"bg_spat_5p1_mp4.png", {{"2", "1", "3"}, {nullptr, nullptr, nullptr}, {"4", nullptr, "5"}}},
    {"bg_spat_7p1.png", {{"1", "3", "2"}, {"7", nullptr, "8"}, {"5", nullptr, "6"}}},
    {"bg_spat_7p1_protools.png", {{"1", "2", "3"}, {"4", nullptr, "5"}, {"6", nullptr, "7"}}},
    {"bg_spat_7p1_mp4.png", {{"2", "1", "3"}, {"4", nullptr, "5"}, {"6", nullptr, "7"}}},
    {"bg_spat_8p0.png", {{"1", "2", "3"}, {"8", nullptr, "4"}, {"7", "6", "5"}}},
    {"bg_spat_5p1_Logic.png", {{"1", "5", "2"}, {nullptr, nullptr, nullptr}, {"3", nullptr, "4"}}},
    {"bg_spat_7p1_Logic.png", {{"1", "5", "2"}, {"7", nullptr, "8"}, {"3", nullptr, "4"}}},
};

// Top-left corners of the speaker cells in the 131 x 150 picture: the last column ends at 107 + 19
// = 126.
constexpr int spatColumns[3] = {6, 56, 107};
// The last row's label box ends at 105 + 31 + 13 = 149, the final row of the picture.
constexpr int spatRows[3] = {5, 55, 105};

Image paintSpat(const SpatLayout& layout) {
    Image image = newImage(Image::ARGB, 131, 150);
    Graphics g(image);
    g.setFont(robotoFont(11.0f));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const char* number = layout.cells[row][column];
            if (number == nullptr) continue;
            // Empty cells are skipped above, so only the named channels get a speaker and a
            // number.
            const int x = spatColumns[column], y = spatRows[row];
            drawSpeaker(g, static_cast<float>(x), static_cast<float>(y));
            g.setColour(textLight);
            // The 27-pixel label box starting 4 pixels left of the speaker shares its centre: x -
            // 4 + 13.5 = x + 9.5, the middle of the 19-pixel cabinet.
            g.drawText(number, x - 4, y + 31, 27, 13, juce::Justification::centred, false);
        }
    return image;
}

// A sound field instead of speakers: the horizon seen from above, one ring
// per ambisonic order, the front at the top, the format and width below.
Image paintSoundField(int order) {
    Image image = newImage(Image::ARGB, 131, 150);
    Graphics g(image);
    // Centre and radius of the outermost ring; the picture has the same 131 x 150 size as the
    // speaker layouts.
    const float cx = 65.5f, cy = 70.0f, outer = 54.0f;
    g.setGradientFill(
        juce::ColourGradient(liquidBlue.withAlpha(0.22f), cx, cy, liquidBlue.withAlpha(0.0f), cx + outer, cy, true));
    g.fillEllipse(cx - outer, cy - outer, 2.0f * outer, 2.0f * outer);
    for (int ring = 1; ring <= order; ++ring) {
        // Rings are evenly spaced out to the outer radius: order 3 gives radii 18, 36 and 54. The
        // outermost ring is drawn brighter and thicker.
        const float r = outer * static_cast<float>(ring) / static_cast<float>(order);
        g.setColour(textLight.withAlpha(ring == order ? 0.8f : 0.35f));
        g.drawEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r, ring == order ? 1.2f : 0.8f);
    }
    g.setColour(textLight.withAlpha(0.35f));
    g.drawLine(cx - outer, cy, cx + outer, cy, 0.8f);
    g.drawLine(cx, cy - outer, cx, cy + outer, 0.8f);
    Path front; // a notch at the front
    // The tip points down, one pixel above the outer ring, and the base lies seven pixels higher.
    front.addTriangle(cx, cy - outer - 1.0f, cx - 4.0f, cy - outer - 8.0f, cx + 4.0f, cy - outer - 8.0f);
    g.setColour(textLight);
    g.fillPath(front);
    g.setFont(robotoFont(11.0f));
    // An ambisonic field of order n has (n + 1) squared channels: 4, 9 and 16 for orders 1 to 3.
    const int channels = (order + 1) * (order + 1);
    g.drawText("AmbiX order " + juce::String(order) + ", " + juce::String(channels) + " ch", 0, 132, 131, 14,
               juce::Justification::centred, false);
    return image;
}

// Fills with whatever colour or gradient g currently holds; 0 is the drop, 1 the flame, 2 the
// wind, and every other index the figure.
void fillCategorySymbol(Graphics& g, int index, Rectangle<float> r) {
    switch (index) {
    case 0: g.fillPath(dropPath(r)); break;
    case 1: g.fillPath(flamePath(r)); break;
    case 2: g.fillPath(windPath(r)); break;
    default: g.fillPath(userPath(r)); break;
    }
}

// The lit category button: a glowing symbol on a soft halo.
Image paintCategory(int index) {
    const Colour colours[] = {liquidBlue, fireOrange, windCyan, userViolet};
    // The index must be 0 to 3, since it selects from the four colours without a check.
    const Colour c = colours[index];
    Image image = newImage(Image::ARGB, 23, 29);
    Graphics g(image);
    // The halo fades from the centre (11.5, 14.5) out to a radius of 14.5, reaching transparent at
    // the top edge of the 23 x 29 picture.
    g.setGradientFill(juce::ColourGradient(c.withAlpha(0.35f), 11.5f, 14.5f, c.withAlpha(0.0f), 11.5f, 0.0f, true));
    g.fillEllipse(-2.0f, 0.5f, 27.0f, 28.0f);
    // A 17 x 20 box centred in the picture (3 + 8.5 = 11.5, 4.5 + 10 = 14.5); the editor
    // background draws the dim symbol in the same box relative to the button, so the lit one
    // covers it exactly.
    const Rectangle<float> r(3.0f, 4.5f, 17.0f, 20.0f);
    // Vertical gradient: the brightened colour at the top of the symbol, the plain colour at its
    // bottom.
    g.setGradientFill(juce::ColourGradient(c.brighter(0.6f), 0.0f, r.getY(), c, 0.0f, r.getBottom(), false));
    fillCategorySymbol(g, index, r);
    return image;
}

Image paintSoundSwitch(bool on) {
    Image image = newImage(Image::ARGB, 19, 12);
    Graphics g(image);
    const Rectangle<float> track(0.5f, 0.5f, 18.0f, 11.0f);
    g.setColour(on ? Colour(0xff27b36a) : Colour(0xff4a4e56));
    g.fillRoundedRectangle(track, 5.5f);
    g.setColour(on ? Colour(0xff1b7a48) : Colour(0xff2f3238));
    g.drawRoundedRectangle(track, 5.5f, 1.0f);
    g.setColour(on ? Colour(0xfff4f6f8) : Colour(0xffa0a5ad));
    // The 9-pixel knob sits at the left of the 18-pixel track when off and at the right when on.
    g.fillEllipse(on ? 8.5f : 1.5f, 1.5f, 9.0f, 9.0f);
    return image;
}

Image paintGear() {
    Image image = newImage(Image::ARGB, 22, 22);
    Graphics g(image);
    Path gear;
    // Centre, tooth-top radius and gap radius of the 22 x 22 gear.
    const float c = 11.0f, outer = 10.2f, inner = 7.6f;
    constexpr int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: rise, top, fall, gap.
        const float a = twoPi * (static_cast<float>(i) - 0.5f) / (teeth * 4.0f);
        // Steps 1 and 2 of every four lie on the outer radius and form the flat top of a tooth;
        // steps 0 and 3 lie on the inner radius and form the gap.
        const float r = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
        // Using sin for x and minus cos for y puts angle 0 at the top and runs clockwise, the
        // convention of JUCE arcs.
        const juce::Point<float> p(c + r * std::sin(a), c - r * std::cos(a));
        if (i == 0)
            gear.startNewSubPath(p);
        else
            gear.lineTo(p);
    }
    gear.closeSubPath();
    gear.addEllipse(c - 3.2f, c - 3.2f, 6.4f, 6.4f);
    // Even-odd filling makes the centre circle a hole in the gear.
    gear.setUsingNonZeroWinding(false);
    g.setGradientFill(juce::ColourGradient(Colour(0xffeef0f3), 0.0f, 0.0f, Colour(0xffa3a9b2), 0.0f, 22.0f, false));
    g.fillPath(gear);
    return image;
}

// The meter scale: red at the top, orange and yellow, green from row 70 down.
Colour meterColour(int row) {
    struct Stop {
        float row;
        Colour colour;
    };
    // Stops by row in the 150-row bar. Rows 69 and 70 are one apart, so the change from
    // yellow-green to green is a hard edge rather than a blend.
    const Stop stops[] = {{0.0f, Colour(0xffe8202a)},  {22.0f, Colour(0xffef3b1e)}, {40.0f, Colour(0xffff8c1a)},
                          {58.0f, Colour(0xffffd83a)}, {69.0f, Colour(0xffb8e03a)}, {70.0f, Colour(0xff48d65e)},
                          {149.0f, Colour(0xff1f9e45)}};
    const float r = static_cast<float>(row);
    // Finds the first stop at or below the row and blends it with the previous stop: row 30 lies
    // between 22 and 40 and takes (30 - 22) / 18 = 0.44 of the way to orange. Row 0 gives the
    // first colour exactly.
    for (size_t i = 1; i < std::size(stops); ++i)
        if (r <= stops[i].row)
            return stops[i - 1].colour.interpolatedWith(stops[i].colour,
                                                        (r - stops[i - 1].row) / (stops[i].row - stops[i - 1].row));
    // Rows past the last stop keep its colour.
    return stops[std::size(stops) - 1].colour;
}

Image paintMeter() {
    Image image = newImage(Image::ARGB, 8, 150);
    Image::BitmapData data(image, Image::BitmapData::writeOnly);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 8; ++x) {
            // A faint cylinder highlight across the bar.
            const float across = 1.0f - std::abs((static_cast<float>(x) - 3.5f) / 3.5f);
            // Brightens the middle and darkens the edges, so column 0 is only darkened, by 0.25.
            data.setPixelColour(x, y, meterColour(y).brighter(0.18f * across).darker(0.25f * (1.0f - across)));
        }
    return image;
}

// ---- pads ------------------------------------------------------------------
Image paintLiquidPad() {
    Image image = newImage(Image::RGB, 250, 250);
    shade(image, [](float u, float v) {
        // Caustics: light focused by a rippled surface.
        const float px = u * twoPi * 1.6f - 250.0f, py = v * twoPi * 1.6f - 250.0f;
        float ix = px, iy = py, c = 1.0f;
        const float inten = 0.005f, time = 3.0f;
        // Each pass moves the sample point by a few sines and cosines of the previous point and
        // adds a sharp peak wherever the shifted sines come close to zero; those peaks form the
        // bright lines.
        for (int n = 0; n < 5; ++n) {
            const float t = time * (1.0f - 3.5f / static_cast<float>(n + 1));
            const float nx = px + std::cos(t - ix) + std::sin(t + iy);
            const float ny = py + std::sin(t - iy) + std::cos(t + ix);
            ix = nx;
            iy = ny;
            c += 1.0f / std::hypot(px / (std::sin(ix + t) / inten), py / (std::cos(iy + t) / inten));
        }
        // Averages the peaks, then inverts and raises the result to the eighth power, leaving thin
        // bright lines on a dark ground.
        c /= 5.0f;
        c = 1.17f - std::pow(c, 1.4f);
        const float light = juce::jlimit(0.0f, 1.0f, std::pow(std::abs(c), 8.0f));
        // Depth is 1 at the top and 0.55 at the bottom, with a little noise, so the water darkens
        // downward.
        const float depth = 0.55f + 0.45f * (1.0f - v) + 0.08f * (fbm(u * 3.0f, v * 3.0f, 11u) - 0.5f);
        return rgb((0.03f + 0.55f * light) * depth, (0.20f + 0.65f * light) * depth, (0.38f + 0.55f * light) * depth);
    });
    // Two rings where drops have just landed.
    Graphics g(image);
    // Each ring is drawn three times, shrinking by 9 pixels and fading from 0.32 to 0.16 alpha;
    // the ellipses are 0.55 as tall as wide, as if seen at a slant.
    for (auto [x, y, r] : {std::tuple{78.0f, 92.0f, 26.0f}, std::tuple{176.0f, 168.0f, 34.0f}})
        for (int k = 0; k < 3; ++k) {
            const float rr = r - static_cast<float>(k) * 9.0f;
            g.setColour(Colour(0xffcdeeff).withAlpha(0.32f - 0.08f * static_cast<float>(k)));
            g.drawEllipse(x - rr, y - rr * 0.55f, rr * 2.0f, rr * 1.1f, 1.4f);
        }
    return image;
}

Colour firePalette(float heat) {
    // Heat is clamped first, so out-of-range values from the pad's noise still map to the end
    // colours.
    heat = juce::jlimit(0.0f, 1.0f, heat);
    const Colour stops[] = {Colour(0xff0b0503), Colour(0xff4a0a04), Colour(0xffb3200a),
                            Colour(0xffff6a12), Colour(0xffffb83a), Colour(0xfffff1c4)};
    const float pos = heat * 5.0f;
    // Capping the index at 4 lets heat 1.0 (pos 5) resolve to stop 4 blended fully into stop 5.
    // Heat 0.5 gives pos 2.5, halfway between stops 2 and 3.
    const int i = juce::jmin(4, static_cast<int>(pos));
    return stops[i].interpolatedWith(stops[i + 1], pos - static_cast<float>(i));
}

Image paintFirePad() {
    Image image = newImage(Image::RGB, 250, 250);
    shade(image, [](float u, float v) {
        // Rising tongues: noise stretched upwards, hotter near the bottom.
        const float warp = 0.18f * (fbm(u * 3.0f, v * 2.0f, 21u) - 0.5f);
        // Three sine bands across the pad, each 0..1, mark where the tongues rise.
        const float tongues = 0.5f + 0.5f * std::sin((u + warp) * twoPi * 3.0f + 1.3f);
        const float n = fbm((u + warp) * 5.0f, v * 2.2f, 27u);
        // Base heat is 0 at the top and 1.25 at the bottom, growing faster toward the bottom.
        const float base = std::pow(v, 1.3f) * 1.25f;
        // At the top row heat is at most 0.25, so the sky stays dark; at the bottom it exceeds 1
        // where a tongue and the noise agree, and firePalette clamps it to the brightest stop.
        const float heat = base * (0.55f + 0.45f * tongues) * 0.8f + 0.7f * (n - 0.5f) + 0.2f * v - 0.1f;
        return firePalette(heat);
    });
    // Sparks drifting up.
    Graphics g(image);
    // A fixed seed draws the same sparks on every run; the order of the nextFloat calls below
    // decides each spark, so reordering them changes the picture.
    juce::Random random(1234);
    for (int i = 0; i < 26; ++i) {
        // Sparks fall only in the upper half, from y 10 to 130.
        const float x = random.nextFloat() * 250.0f, y = 10.0f + random.nextFloat() * 120.0f;
        const float size = 1.0f + random.nextFloat() * 1.6f;
        g.setColour(Colour(0xffffd27a).withAlpha(0.5f + 0.5f * random.nextFloat()));
        // Each spark is 1.6 times as tall as wide.
        g.fillEllipse(x, y, size, size * 1.6f);
    }
    return image;
}

Image paintWindPad() {
    Image image = newImage(Image::RGB, 250, 250);
    shade(image, [](float u, float v) {
        // Streaks: noise stretched along a gently curving flow.
        const float flow =
            v + 0.06f * std::sin(u * twoPi * 1.2f + v * 4.0f) + 0.04f * (fbm(u * 2.0f, v * 2.0f, 31u) - 0.5f);
        // Noise 22 times finer in the flow direction than across it gives long horizontal streaks;
        // 4 octaves instead of 5.
        const float streak = fbm(u * 1.5f, flow * 22.0f, 37u, 4);
        // Only streak values above 0.42 show; they reach full strength at about 0.8.
        const float s = juce::jlimit(0.0f, 1.0f, (streak - 0.42f) * 2.6f);
        // 1 at the top and 0.5 at the bottom, so the base is lighter toward the top.
        const float sky = 0.5f + 0.5f * (1.0f - v);
        const Colour base = Colour(0xff3f5863).interpolatedWith(Colour(0xff7f9eaa), sky * 0.8f);
        // Squaring s leaves faint streaks faint and keeps the brightest ones sharp.
        return base.interpolatedWith(Colour(0xffe4f6fa), s * s * 0.85f);
    });
    // A few long gust lines.
    Graphics g(image);
    // Fixed seed as for the sparks: eight or nine random draws per line, in a fixed order.
    juce::Random random(4321);
    for (int i = 0; i < 9; ++i) {
        const float y = 20.0f + random.nextFloat() * 210.0f, x0 = -20.0f + random.nextFloat() * 90.0f;
        const float len = 110.0f + random.nextFloat() * 120.0f, bend = (random.nextFloat() - 0.5f) * 40.0f;
        Path p;
        p.startNewSubPath(x0, y);
        p.cubicTo(x0 + len * 0.35f, y - bend, x0 + len * 0.7f, y + bend, x0 + len, y - bend * 0.3f);
        // i = 0, 3 and 6 get a curl continuing from the end of the line.
        if (i % 3 == 0) // some end in a curl
            p.cubicTo(x0 + len + 22.0f, y - bend * 0.3f, x0 + len + 22.0f, y - bend * 0.3f - 20.0f, x0 + len + 6.0f,
                      y - bend * 0.3f - 16.0f);
        g.setColour(Colour(0xfff2fbfd).withAlpha(0.22f + 0.2f * random.nextFloat()));
        g.strokePath(p, juce::PathStrokeType(1.0f + random.nextFloat() * 1.2f, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
    }
    return image;
}

Image paintUserPad() {
    Image image = newImage(Image::RGB, 250, 250);
    shade(image, [](float u, float v) {
        // Soft marbling in grey-violet: neutral, so any sound can sit on it.
        const float n = fbm(u * 3.0f, v * 3.0f, 41u);
        // Diagonal sine bands, warped by the noise to look like marble.
        const float marble = 0.5f + 0.5f * std::sin((u + v) * 9.0f + n * 7.0f);
        // The pad darkens from the top to 85% at the bottom.
        const float shadeV = 0.85f + 0.15f * (1.0f - v);
        const Colour c = Colour(0xff3a3745).interpolatedWith(Colour(0xff7a7390), marble * 0.75f + 0.25f * n);
        return c.withMultipliedBrightness(shadeV);
    });
    return image;
}

// ---- texture library -------------------------------------------------------
// A texture's pad picture: its family's pad, enlarged, moved and tinted by a
// seed taken from the name, with the name along the bottom edge. A scene
// blends the pads of the first two elements its name mentions along a
// diagonal. The same name always gives the same picture.
Image paintTexturePad(const juce::String& family, const juce::String& name) {
    uint32_t seed = 2166136261u; // FNV-1a over the UTF-8 bytes: the same on every platform
    // The name's bytes are read through toRawUTF8, so non-ASCII names hash the same on every
    // platform.
    for (const char* c = name.toRawUTF8(); *c != 0; ++c) seed = (seed ^ static_cast<uint8_t>(*c)) * 16777619u;
    // Derived values differ by k; the fixed 7 is just the other lattice coordinate, so unit(1) to
    // unit(5) are unrelated values.
    const auto unit = [&seed](int k) { return hashToUnit(k, 7, seed); };

    // The three element pads are painted afresh for each texture, in the order Water, Fire, Wind
    // that the indices in words refer to.
    const Image pads[] = {paintLiquidPad(), paintFirePad(), paintWindPad()};
    std::vector<int> elements;
    const std::pair<const char*, int> words[] = {{"rain", 0}, {"stream", 0}, {"sea", 0},  {"water", 0}, {"river", 0},
                                                 {"fire", 1}, {"flame", 1},  {"wind", 2}, {"storm", 2}, {"breeze", 2}};
    // Splits the lowercased name at whitespace and matches by substring, so "seaside" counts as
    // sea and "Rainfall" as rain; each pad is listed once, in the order the words first mention
    // it.
    for (const juce::String& word : juce::StringArray::fromTokens(name.toLowerCase(), false))
        for (const auto& [key, pad] : words)
            if (word.contains(key) && std::find(elements.begin(), elements.end(), pad) == elements.end())
                elements.push_back(pad);
    // Ensures two elements, which Scenes needs. With none named, the first is picked from the
    // seed; the second is the next pad after the first, wrapping: a name mentioning only fire gets
    // fire then wind.
    while (elements.size() < 2) // too few named: fill from the seed
        elements.push_back((elements.empty() ? static_cast<int>(unit(0) * 2.999f) : elements[0] + 1) % 3);
    // The family name is compared exactly: "Water", "Fire" and "Wind" force their own pad, and any
    // other family takes the first element found in the name.
    const int first = family == "Water" ? 0 : family == "Fire" ? 1 : family == "Wind" ? 2 : elements[0];
    Image image = newImage(Image::RGB, 250, 250);
    {
        Graphics g(image);
        // Zoom 1.2 to 1.7; shifting by at most (zoom - 1) * 250 keeps the enlarged pad covering
        // the whole picture: at zoom 1.5 the shift is at most 125, and the right edge lands at 375
        // - 125 = 250 or further.
        const float zoom = 1.2f + 0.5f * unit(1);
        const auto place = juce::AffineTransform::scale(zoom).translated(-(zoom - 1.0f) * 250.0f * unit(2),
                                                                         -(zoom - 1.0f) * 250.0f * unit(3));
        g.drawImageTransformed(pads[first], place);
        if (family == "Scenes") {
            // The second scene element fades in toward the bottom-right corner.
            Image second = pads[elements[1]].convertedToFormat(Image::ARGB);
            Image::BitmapData data(second, Image::BitmapData::readWrite);
            for (int y = 0; y < 250; ++y)
                for (int x = 0; x < 250; ++x) {
                    // Alpha stays 0 while x + y is at most 150 and reaches 1 once x + y is 350 or
                    // more, so the second element covers the bottom-right corner.
                    const float t =
                        smooth(juce::jlimit(0.0f, 1.0f, (static_cast<float>(x + y) / 500.0f - 0.3f) * 2.5f));
                    data.setPixelColour(x, y, data.getPixelColour(x, y).withAlpha(t));
                }
            // The same transform as the first pad, so both move together.
            g.drawImageTransformed(second, place);
        }
    }
    {
        // The Graphics above is closed by its block before these direct pixel writes start.
        Image::BitmapData data(image, Image::BitmapData::readWrite);
        // A hue shift of at most 0.03 either way and brightness from 0.85 to 1.15, both fixed by
        // the name.
        const float hueShift = 0.06f * (unit(4) - 0.5f), brightness = 0.85f + 0.3f * unit(5);
        for (int y = 0; y < 250; ++y)
            for (int x = 0; x < 250; ++x) {
                const Colour c = data.getPixelColour(x, y);
                data.setPixelColour(x, y, c.withRotatedHue(hueShift).withMultipliedBrightness(brightness));
            }
    }
    Graphics g(image);
    g.setColour(Colour(0x99000000));
    // A 28-pixel strip of 60% black behind the name, so the light text reads on any pad.
    g.fillRect(0, 222, 250, 28);
    g.setColour(textLight);
    g.setFont(robotoFont(16.0f));
    // A single line, squeezed to no less than 70% of its width before being cut short.
    g.drawFittedText(name, 8, 222, 234, 28, juce::Justification::centredLeft, 1, 0.7f);
    return image;
}

// ---- editor background and about card ------------------------------------
Image paintEditorBackground() {
    Image image = newImage(Image::RGB, 740, 310);
    Graphics g(image);
    // The gradient starts at the bottom of the 30-pixel title bar, which is painted over it next.
    g.setGradientFill(juce::ColourGradient(frameMid, 0.0f, 30.0f, frameDark, 0.0f, 310.0f, false));
    g.fillAll();
    // A faint grain so that the large areas are not flat.
    {
        Image::BitmapData data(image, Image::BitmapData::readWrite);
        for (int y = 0; y < 310; ++y)
            for (int x = 0; x < 740; ++x) {
                // Brightness varies by at most 1.75% either way, from a fixed seed, so the grain
                // is the same on every run.
                const float n = (hashToUnit(x, y, 5u) - 0.5f) * 0.035f;
                const Colour c = data.getPixelColour(x, y);
                data.setPixelColour(x, y, c.withMultipliedBrightness(1.0f + n));
            }
    }

    // Title bar.
    g.setGradientFill(juce::ColourGradient(Colour(0xff262a31), 0.0f, 0.0f, Colour(0xff111317), 0.0f, 30.0f, false));
    g.fillRect(0, 0, 740, 30);
    g.setColour(accent);
    // The last row of the title bar is the red rule.
    g.fillRect(0, 29, 740, 1);
    g.setColour(Colour(0xfff2f3f5));
    g.setFont(robotoFont(17.0f).withExtraKerningFactor(0.18f));
    g.drawText("KIVANDER", 14, 0, 120, 30, juce::Justification::centredLeft, false);
    g.setColour(Colour(0xff8a9099));
    g.setFont(robotoFont(11.0f).withExtraKerningFactor(0.08f));
    g.drawText("natural sound textures", 150, 0, 200, 30, juce::Justification::centredLeft, false);

    // Left column with the dim category symbols (the lit ones are buttons on top).
    g.setColour(Colour(0xff121418));
    g.fillRect(0, 30, 70, 280);
    g.setColour(lineDark);
    g.fillRect(70, 30, 1, 280);
    // The tops of the four category buttons; assembledEditor places the lit water button at (24,
    // 104), on the first.
    const int categoryY[4] = {104, 140, 175, 211};
    for (int i = 0; i < 4; ++i) {
        g.setColour(Colour(0xff4b5059));
        // The same box as in paintCategory, moved to the button at (24, categoryY[i]).
        fillCategorySymbol(g, i, Rectangle<float>(24.0f + 3.0f, static_cast<float>(categoryY[i]) + 4.5f, 17.0f, 20.0f));
    }
    g.setColour(Colour(0xff5c626c));
    g.setFont(robotoFont(9.5f).withExtraKerningFactor(0.12f));
    g.drawText("PRESETS", 0, 74, 70, 14, juce::Justification::centred, false);

    // Slider column: three light cells, so that the dark grey labels and values read well.
    const int cellTop[3] = {36, 129, 222};
    for (int i = 0; i < 3; ++i) {
        const Rectangle<float> cell(76.0f, static_cast<float>(cellTop[i]), 110.0f, 84.0f);
        g.setGradientFill(juce::ColourGradient(Colour(0xffd3d6db), 0.0f, cell.getY(), Colour(0xffb9bec6), 0.0f,
                                               cell.getBottom(), false));
        g.fillRoundedRectangle(cell, 5.0f);
        g.setColour(Colour(0xff0c0d10).withAlpha(0.6f));
        // The border is drawn half a pixel outside the cell, with a radius half a pixel larger, so
        // it hugs the rounded fill.
        g.drawRoundedRectangle(cell.expanded(0.5f), 5.5f, 1.0f);
    }
    g.setColour(lineDark);
    g.fillRect(190, 30, 1, 280);

    // Right area: the speaker display's well and the pad's frame.
    g.setGradientFill(
        juce::ColourGradient(Colour(0xff23272e), 333.0f, 171.0f, Colour(0xff14161a), 333.0f, 56.0f, true));
    // The circle is 234 across at (216, 54), so its centre is also (333, 171).
    g.fillEllipse(208.0f + 8.0f, 46.0f + 8.0f, 234.0f, 234.0f);
    g.setColour(Colour(0xff2e333b));
    for (int k = 0; k < 4; ++k) {
        // Angles 0, 45, 90 and 135 degrees; each line crosses the whole circle, giving eight
        // spokes of radius 104.
        const float a = twoPi * static_cast<float>(k) / 8.0f;
        g.drawLine(333.0f - 104.0f * std::sin(a), 171.0f - 104.0f * std::cos(a), 333.0f + 104.0f * std::sin(a),
                   171.0f + 104.0f * std::cos(a), 0.6f);
    }
    g.setColour(Colour(0xff5c626c));
    g.setFont(robotoFont(9.5f));
    g.drawText("FRONT", 303, 31, 60, 13, juce::Justification::centred, false);
    g.drawText("REAR", 303, 297, 60, 13, juce::Justification::centred, false);
    g.setColour(Colour(0xff0a0b0d));
    // The pad frame: assembledEditor draws the 250-pixel pad at (475, 46), two pixels inside this
    // 254-pixel square.
    g.fillRect(473, 44, 254, 254);
    g.setColour(Colour(0xff3a3f48));
    g.drawRect(473, 44, 254, 254, 1);
    return image;
}

Image paintWelcomeCard() {
    Image image = newImage(Image::ARGB, 220, 280);
    Graphics g(image);
    const Rectangle<float> card(0.5f, 0.5f, 219.0f, 279.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0xff2a2e36), 0.0f, 0.0f, Colour(0xff121418), 0.0f, 280.0f, false));
    g.fillRoundedRectangle(card, 10.0f);
    g.setColour(Colour(0xff424853));
    g.drawRoundedRectangle(card, 10.0f, 1.0f);

    // The three elements side by side.
    const Colour colours[] = {liquidBlue, fireOrange, windCyan};
    for (int i = 0; i < 3; ++i) {
        // Three 32-wide boxes 42 apart span 52 to 168, centred on the card's middle at 110.
        const Rectangle<float> r(52.0f + static_cast<float>(i) * 42.0f, 20.0f, 32.0f, 38.0f);
        // Each halo fades from the box centre to 6 pixels above its top, across the box enlarged
        // by 6 on every side.
        g.setGradientFill(juce::ColourGradient(colours[i].withAlpha(0.3f), r.getCentreX(), r.getCentreY(),
                                               colours[i].withAlpha(0.0f), r.getCentreX(), r.getY() - 6.0f, true));
        g.fillEllipse(r.expanded(6.0f));
        g.setGradientFill(
            juce::ColourGradient(colours[i].brighter(0.6f), 0.0f, r.getY(), colours[i], 0.0f, r.getBottom(), false));
        fillCategorySymbol(g, i, r);
    }
    // Room for the title label (y 73 to 97); a red rule under it.
    g.setColour(accent);
    // An 80-pixel rule from 70 to 150, centred on the 220-pixel card.
    g.fillRect(70, 104, 80, 2);

    g.setFont(robotoFont(12.0f));
    g.setColour(textLight);
    g.drawText("Water, fire and wind,", 10, 118, 200, 16, juce::Justification::centred, false);
    g.drawText("synthesised as you play.", 10, 134, 200, 16, juce::Justification::centred, false);
    g.setFont(robotoFont(10.5f));
    g.setColour(Colour(0xff8a9099));
    g.drawText("Drag the pad to shape the texture,", 10, 162, 200, 14, juce::Justification::centred, false);
    g.drawText("the ring to place it around you.", 10, 176, 200, 14, juce::Justification::centred, false);
    g.drawText("Text set in Roboto (Apache 2.0).", 10, 204, 200, 14, juce::Justification::centred, false);
    // Room for the web link (y 239 to 261) above a thin rule.
    g.setColour(Colour(0xff3a3f48));
    g.fillRect(30, 232, 160, 1);
    return image;
}

// ---- output ----------------------------------------------------------------
// The application icon for desktop menus: the glowing flame on a rounded
// tile of the fire pad.
Image paintIcon() {
    Image image = newImage(Image::ARGB, 256, 256);
    Graphics g(image);
    // The tile leaves an 8-pixel margin round the 256-pixel icon.
    const Rectangle<float> tile(8.0f, 8.0f, 240.0f, 240.0f);
    Path rounded;
    rounded.addRoundedRectangle(tile, 44.0f);
    // The rounded clip applies only to the pad picture; restoring the state lets the glow and
    // flame draw outside it.
    g.saveState();
    g.reduceClipRegion(rounded);
    // The 250-pixel fire pad is scaled down to the 240-pixel tile.
    g.drawImage(paintFirePad(), tile);
    g.restoreState();
    g.setGradientFill(juce::ColourGradient(fireOrange.withAlpha(0.5f), 128.0f, 140.0f, fireOrange.withAlpha(0.0f),
                                           128.0f, 20.0f, true));
    g.fillEllipse(tile.reduced(16.0f));
    // A 116 x 150 box centred horizontally, 70 + 58 = 128.
    const Rectangle<float> r(70.0f, 46.0f, 116.0f, 150.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0xfffff4d6), 0.0f, r.getY(), fireOrange.brighter(0.3f), 0.0f,
                                           r.getBottom(), false));
    fillCategorySymbol(g, 1, r);
    g.setColour(Colour(0x60000000));
    // The 3-pixel border is centred on the tile's outline, half inside and half outside.
    g.strokePath(rounded, juce::PathStrokeType(3.0f));
    return image;
}

bool writeImage(const Image& image, const juce::File& file) {
    // JUCE's FileOutputStream writes at the end of an existing file, so deleting first makes each
    // run replace the old bytes instead of adding to them.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk()) return false;
    // Only a .jpg extension gives JPEG, at a fixed quality of 0.92; any other extension gives PNG.
    if (file.hasFileExtension("jpg")) {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality(0.92f);
        return jpeg.writeImageToStream(image, out);
    }
    juce::PNGImageFormat png;
    return png.writeImageToStream(image, out);
}

struct Picture {
    juce::String file;
    Image image;
};

// The order is fixed: 0 editor, 1 welcome, 2 to 12 the speaker layouts, 13 to 16 the pads, 17 to
// 20 the lit categories, 21 and 22 the switch, 23 the gear, 24 the meter, then the three sound
// fields. paintContactSheet relies on these indices.
std::vector<Picture> paintAll() {
    std::vector<Picture> pictures;
    pictures.push_back({"bg_editor.jpg", paintEditorBackground()});
    pictures.push_back({"bg_welcome.png", paintWelcomeCard()});
    for (const auto& layout : spatLayouts) pictures.push_back({layout.file, paintSpat(layout)});
    pictures.push_back({"PAD_Liquid.jpg", paintLiquidPad()});
    pictures.push_back({"PAD_Fire.jpg", paintFirePad()});
    pictures.push_back({"PAD_Wind.jpg", paintWindPad()});
    pictures.push_back({"PAD_User.jpg", paintUserPad()});
    const char* categories[] = {"Liquid_on.png", "Fire_on.png", "Wind_on.png", "User_on.png"};
    for (int i = 0; i < 4; ++i) pictures.push_back({categories[i], paintCategory(i)});
    pictures.push_back({"Sound_on.png", paintSoundSwitch(true)});
    pictures.push_back({"Sound_off.png", paintSoundSwitch(false)});
    pictures.push_back({"engrenage.png", paintGear()});
    pictures.push_back({"vuMeter.png", paintMeter()});
    for (int order = 1; order <= 3; ++order)
        pictures.push_back({"bg_spat_ambix" + juce::String(order) + ".png", paintSoundField(order)});
    return pictures;
}

// Finds a picture by file name. A name that is not found gives one shared empty image; a picture
// found is returned by reference and stays valid only while the vector lives.
const Image& find(const std::vector<Picture>& pictures, const char* file) {
    for (const auto& p : pictures)
        if (p.file == file) return p.image;
    static const Image none;
    return none;
}

// A picture on the sheet, framed, with its file name and size below it.
void placeOnSheet(Graphics& g, const Picture& p, int x, int y, int scale) {
    const Image& im = p.image;
    // A scale of 4 shows a 23 x 29 button as 92 x 116.
    const int w = im.getWidth() * scale, h = im.getHeight() * scale;
    g.setColour(Colour(0xff23262c));
    // A one-pixel frame just outside the picture.
    g.drawRect(x - 1, y - 1, w + 2, h + 2, 1);
    // Low-quality resampling keeps each enlarged pixel as a sharp block instead of blurring it.
    g.setImageResamplingQuality(Graphics::lowResamplingQuality);
    g.drawImage(im, x, y, w, h, 0, 0, im.getWidth(), im.getHeight());
    g.setColour(Colour(0xff9aa0a8));
    g.setFont(robotoFont(11.5f));
    // Labels are at least 140 wide, so the names under small pictures have room; text too long for
    // the box ends with an ellipsis.
    g.drawText(p.file, x, y + h + 3, juce::jmax(w, 140), 14, juce::Justification::centredLeft, true);
    g.setColour(Colour(0xff6b7078));
    g.drawText(juce::String(im.getWidth()) + " x " + juce::String(im.getHeight()) +
                   (scale > 1 ? "   shown x" + juce::String(scale) : juce::String()),
               x, y + h + 16, juce::jmax(w, 140), 14, juce::Justification::centredLeft, true);
}

// The editor as assembled: background, speaker picture, pad, buttons, meters.
Image assembledEditor(const std::vector<Picture>& pictures) {
    // Copied so that painting the preview leaves the background picture itself unchanged.
    Image editor = find(pictures, "bg_editor.jpg").createCopy();
    Graphics e(editor);
    e.drawImageAt(find(pictures, "bg_spat_7p1.png"), 268, 102);
    e.drawImageAt(find(pictures, "PAD_Liquid.jpg"), 475, 46);
    e.setColour(Colour(0xfff5f5f5));
    Path ring;
    // A full ring 226 across at (220, 58), centred on the well at (333, 171); with an inner
    // proportion of 0.985 it is about 1.7 pixels thick.
    ring.addPieSegment(220.0f, 58.0f, 226.0f, 226.0f, 0.0f, twoPi, 0.985f);
    e.fillPath(ring);
    e.setColour(accent);
    Path arc;
    // Runs from -0.6 to 0.6 radians round twelve o'clock, so the red arc is centred on the front.
    arc.addPieSegment(220.0f, 58.0f, 226.0f, 226.0f, -0.6f, 0.6f, 0.985f);
    e.fillPath(arc);
    e.drawImageAt(find(pictures, "Liquid_on.png"), 24, 104);
    e.drawImageAt(find(pictures, "Sound_on.png"), 705, 9);
    e.drawImage(find(pictures, "engrenage.png"), 679, 6, 18, 18, 0, 0, 22, 22);
    const int meterX[3] = {268, 318, 369}, meterY[3] = {107, 157, 207};
    const float levels[3][3] = {{0.9f, 0.6f, 0.8f}, {0.5f, 0.0f, 0.45f}, {0.3f, 0.0f, 0.35f}};
    const Image& meter = find(pictures, "vuMeter.png");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // A level of 0.6 draws 18 rows, taken from the bottom 90 rows of the meter scale, so
            // low levels show only its green part.
            const int h = static_cast<int>(levels[r][c] * 30.0f), sh = static_cast<int>(levels[r][c] * 150.0f);
            // The centre cell is skipped: the 7.1 layout drawn above has no speaker there.
            if (h > 0 && !(r == 1 && c == 1))
                e.drawImage(meter, meterX[c], meterY[r] + 30 - h, 4, h, 0, 150 - sh, 8, sh);
        }
    e.setColour(Colour(0xff525252));
    e.setFont(robotoFont(17.0f));
    const char* labels[6] = {"X", "Y", "Angle", "Width", "Tune", "Gain"};
    const int lx[6] = {80, 132, 80, 132, 80, 132}, ly[6] = {38, 38, 130, 130, 223, 223};
    for (int i = 0; i < 6; ++i) e.drawText(labels[i], lx[i], ly[i], 50, 24, juce::Justification::centred, false);
    return editor;
}

// The about card as shown, with its title and link.
Image aboutCard(const Picture& welcome) {
    Image card = welcome.image.createCopy();
    Graphics c(card);
    c.setColour(Colour(0xfffcfcfc));
    c.setFont(robotoFont(22.0f));
    // The macro must expand to a string literal, since it is joined to the text at compile time;
    // the box spans y 73 to 97, the room left free on the welcome card.
    c.drawText("KIVA v" KIVANDER_VERSION_SHORT, 22, 73, 175, 24, juce::Justification::centred, false);
    c.setColour(accent);
    c.setFont(robotoFont(14.0f));
    // Drawn in the box from y 239 to 261 that the welcome card leaves above its thin rule.
    c.drawText("kivander.org", 26, 239, 168, 22, juce::Justification::centred, false);
    return card;
}

// All pictures on one dark sheet, labelled, plus the editor as it will look
// with the pictures in their places.
Image paintContactSheet(const std::vector<Picture>& pictures) {
    constexpr int width = 1600, height = 1240, margin = 24;
    Image sheet = newImage(Image::RGB, width, height);
    Graphics g(sheet);
    g.fillAll(Colour(0xff0d0e11));
    auto place = [&g](const Picture& p, int x, int y, int scale) { placeOnSheet(g, p, x, y, scale); };

    g.setColour(Colour(0xffe8eaed));
    g.setFont(robotoFont(20.0f));
    g.drawText("Kivander editor pictures", margin, 10, 600, 30, juce::Justification::centredLeft, false);

    int y = 50;
    // The 740 x 310 preview takes the top left; the small pictures go to its right, starting 30
    // pixels past it.
    place({"editor, assembled (preview, not a resource)", assembledEditor(pictures)}, margin, y, 1);
    // Small pictures, shown four times larger, beside the preview.
    int sx = margin + 740 + 30;
    // Indices 17 to 20 (the lit categories) form the first row and 21 to 23 (the two switch states
    // and the gear) the second, 170 pixels lower; each is shown four times its size.
    for (size_t i = 17; i < 24; ++i) {
        const bool secondRow = i >= 21;
        if (i == 21) sx = margin + 740 + 30;
        place(pictures[i], sx, secondRow ? y + 170 : y, 4);
        // Each picture takes at least 150 pixels across: a 23-pixel button gives 23 * 4 + 40 =
        // 132, so 150 is used.
        sx += juce::jmax(pictures[i].image.getWidth() * 4 + 40, 150);
    }
    // Shown twice its size, 16 x 300, at x = 1600 - 24 - 150 = 1426.
    place(pictures[24], width - margin - 150, y, 2); // vuMeter

    y += 310 + 40;
    place(pictures[0], margin, y, 1);            // bg_editor
    place(pictures[1], margin + 740 + 30, y, 1); // bg_welcome
    // Beside the plain welcome card, 270 pixels to its right: the same card with its title and
    // link drawn in.
    place({"about card, with title and link", aboutCard(pictures[1])}, margin + 740 + 30 + 270, y, 1);
    y += 310 + 40;
    for (size_t i = 13; i < 17; ++i) // the pads
        place(pictures[i], margin + static_cast<int>(i - 13) * 290, y, 1);
    y += 250 + 40;
    for (size_t i = 2; i < 13; ++i) // the speaker pictures
        place(pictures[i], margin + static_cast<int>(i - 2) * 143, y, 1);
    return sheet;
}
} // namespace

// Paints the library pictures named "Family/Name" into folder/Family/Name.png.
int paintLibrary(const juce::File& folder, char** names, int count) {
    for (int i = 0; i < count; ++i) {
        const juce::String entry = juce::String::fromUTF8(names[i]);
        const juce::String family = entry.upToFirstOccurrenceOf("/", false, false);
        const juce::String name = entry.fromFirstOccurrenceOf("/", false, false);
        const juce::File file = folder.getChildFile(family).getChildFile(name + ".png");
        // The entry splits at its first slash: both parts must be non-empty and the name may hold
        // no other slash. "Fire/Camp" gives folder/Fire/Camp.png.
        if (family.isEmpty() || name.isEmpty() || name.contains("/")) {
            std::cerr << "make_pictures: '" << names[i] << "' is not Family/Name\n";
            // Exits with 2 for a malformed entry, the code main uses for bad usage; files written
            // for earlier entries stay on disk.
            return 2;
        }
        // createDirectory also succeeds when the folder already exists; processing stops at the
        // first failure, with exit code 1.
        if (!file.getParentDirectory().createDirectory() || !writeImage(paintTexturePad(family, name), file)) {
            std::cerr << "make_pictures: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}

int main(int argc, char* argv[]) {
    // With exactly four arguments --library paints nothing and exits 0.
    const bool library = argc >= 4 && juce::String(argv[2]) == "--library";
    const bool icon = argc == 4 && juce::String(argv[2]) == "--icon";
    // Anything that is neither the plain two-argument form, --library, --icon, nor five arguments
    // with --contact-sheet in fourth place is rejected with code 2.
    if (argc != 3 && !library && !icon && !(argc == 5 && juce::String(argv[3]) == "--contact-sheet")) {
        std::cerr << "usage: make_pictures <Roboto-Regular.ttf> <output folder> [--contact-sheet <file.png>]\n"
                     "       make_pictures <Roboto-Regular.ttf> --library <folder> <Family/Name>...\n"
                     "       make_pictures <Roboto-Regular.ttf> --icon <file.png>\n";
        return 2;
    }
    juce::MemoryBlock fontData;
    // The font is loaded before any picture is painted, because every text drawn uses it.
    if (!juce::File(argv[1]).loadFileAsData(fontData) ||
        (roboto = juce::Typeface::createSystemTypefaceFor(fontData.getData(), fontData.getSize())) == nullptr) {
        std::cerr << "make_pictures: cannot load the font " << argv[1] << "\n";
        return 1;
    }
    // Names start at argv[4], after the program, the font, the --library flag and the folder.
    if (library) return paintLibrary(juce::File(argv[3]), argv + 4, argc - 4);
    if (icon) {
        if (writeImage(paintIcon(), juce::File(argv[3]))) return 0;
        std::cerr << "make_pictures: cannot write " << argv[3] << "\n";
        return 1;
    }
    const juce::File folder(argv[2]);
    if (!folder.createDirectory()) {
        std::cerr << "make_pictures: cannot create " << argv[2] << "\n";
        return 1;
    }
    // Every picture is painted before any is written, so the contact sheet can reuse them; writing
    // stops at the first failure.
    const auto pictures = paintAll();
    for (const auto& p : pictures)
        if (!writeImage(p.image, folder.getChildFile(p.file))) {
            std::cerr << "make_pictures: cannot write " << p.file << "\n";
            return 1;
        }
    // By now argc is 3 or 5, and 5 can only be the --contact-sheet form; the sheet is written
    // last, after all the pictures.
    if (argc == 5 && !writeImage(paintContactSheet(pictures), juce::File(argv[4]))) {
        std::cerr << "make_pictures: cannot write " << argv[4] << "\n";
        return 1;
    }
    return 0;
}
