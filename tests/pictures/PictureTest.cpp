// The embedded pictures decode at the sizes the editor lays out, and the
// embedded font is Roboto.
#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace {
// Describes one embedded resource: its symbol name, its bytes and length, and the pixel size the
// decoded image must have.
struct Embedded {
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
};

// Each name ends in _jpg or _png, and the format test picks the decoder to check from that suffix.
const Embedded pictures[] = {
    {"bg_editor_jpg", BinaryData::bg_editor_jpg, BinaryData::bg_editor_jpgSize, 740, 310},
    {"bg_welcome_png", BinaryData::bg_welcome_png, BinaryData::bg_welcome_pngSize, 220, 280},
    {"bg_spat_mono_png", BinaryData::bg_spat_mono_png, BinaryData::bg_spat_mono_pngSize, 131, 150},
    {"bg_spat_stereo_png", BinaryData::bg_spat_stereo_png, BinaryData::bg_spat_stereo_pngSize, 131, 150},
    {"bg_spat_5p1_png", BinaryData::bg_spat_5p1_png, BinaryData::bg_spat_5p1_pngSize, 131, 150},
    {"bg_spat_5p1_protools_png", BinaryData::bg_spat_5p1_protools_png, BinaryData::bg_spat_5p1_protools_pngSize, 131,
     150},
    {"bg_spat_5p1_mp4_png", BinaryData::bg_spat_5p1_mp4_png, BinaryData::bg_spat_5p1_mp4_pngSize, 131, 150},
    {"bg_spat_7p1_png", BinaryData::bg_spat_7p1_png, BinaryData::bg_spat_7p1_pngSize, 131, 150},
    {"bg_spat_7p1_protools_png", BinaryData::bg_spat_7p1_protools_png, BinaryData::bg_spat_7p1_protools_pngSize, 131,
     150},
    {"bg_spat_7p1_mp4_png", BinaryData::bg_spat_7p1_mp4_png, BinaryData::bg_spat_7p1_mp4_pngSize, 131, 150},
    {"bg_spat_8p0_png", BinaryData::bg_spat_8p0_png, BinaryData::bg_spat_8p0_pngSize, 131, 150},
    {"bg_spat_5p1_Logic_png", BinaryData::bg_spat_5p1_Logic_png, BinaryData::bg_spat_5p1_Logic_pngSize, 131, 150},
    {"bg_spat_7p1_Logic_png", BinaryData::bg_spat_7p1_Logic_png, BinaryData::bg_spat_7p1_Logic_pngSize, 131, 150},
    {"PAD_Liquid_jpg", BinaryData::PAD_Liquid_jpg, BinaryData::PAD_Liquid_jpgSize, 250, 250},
    {"PAD_Fire_jpg", BinaryData::PAD_Fire_jpg, BinaryData::PAD_Fire_jpgSize, 250, 250},
    {"PAD_Wind_jpg", BinaryData::PAD_Wind_jpg, BinaryData::PAD_Wind_jpgSize, 250, 250},
    {"PAD_User_jpg", BinaryData::PAD_User_jpg, BinaryData::PAD_User_jpgSize, 250, 250},
    {"Liquid_on_png", BinaryData::Liquid_on_png, BinaryData::Liquid_on_pngSize, 23, 29},
    {"Fire_on_png", BinaryData::Fire_on_png, BinaryData::Fire_on_pngSize, 23, 29},
    {"Wind_on_png", BinaryData::Wind_on_png, BinaryData::Wind_on_pngSize, 23, 29},
    {"User_on_png", BinaryData::User_on_png, BinaryData::User_on_pngSize, 23, 29},
    {"Sound_on_png", BinaryData::Sound_on_png, BinaryData::Sound_on_pngSize, 19, 12},
    {"Sound_off_png", BinaryData::Sound_off_png, BinaryData::Sound_off_pngSize, 19, 12},
    {"engrenage_png", BinaryData::engrenage_png, BinaryData::engrenage_pngSize, 22, 22},
    {"vuMeter_png", BinaryData::vuMeter_png, BinaryData::vuMeter_pngSize, 8, 150},
};

// Decodes through JUCE's image cache. When the bytes cannot be decoded, the returned image is
// invalid, which the size test asserts against.
juce::Image decode(const char* data, int size) { return juce::ImageCache::getFromMemory(data, size); }

TEST(Pictures, EveryPictureDecodesAtItsSize) {
    for (const auto& p : pictures) {
        // The resource name is attached to every failure reported inside this iteration.
        SCOPED_TRACE(p.name);
        const auto image = decode(p.data, p.size);
        // ASSERT ends the test at the first picture that fails to decode, before any size is read
        // from an invalid image.
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), p.width);
        EXPECT_EQ(image.getHeight(), p.height);
    }
}

TEST(Pictures, JpegAndPngAsTheirNamesSay) {
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const bool jpeg = juce::String(p.name).endsWith("_jpg");
        // The false means the stream reads the embedded bytes in place instead of copying them.
        juce::MemoryInputStream in(p.data, static_cast<size_t>(p.size), false);
        juce::JPEGImageFormat jpegFormat;
        juce::PNGImageFormat pngFormat;
        // canUnderstand inspects the stream's leading bytes, so a PNG stored under a _jpg name
        // fails here even if it decodes above.
        EXPECT_TRUE(jpeg ? jpegFormat.canUnderstand(in) : pngFormat.canUnderstand(in));
    }
}

// The icons are drawn over the editor background: the speaker pictures and
// buttons must be transparent around their content, the pads opaque.
TEST(Pictures, IconsHaveTransparentSurroundings) {
    const auto stereo = decode(BinaryData::bg_spat_stereo_png, BinaryData::bg_spat_stereo_pngSize);
    // These coordinates lie in the 131 × 150 speaker picture. The stereo layout has no centre
    // speaker, so the top middle must be fully transparent.
    EXPECT_EQ(stereo.getPixelAt(65, 5).getAlpha(), 0);    // top centre: no speaker in stereo
    EXPECT_EQ(stereo.getPixelAt(15, 70).getAlpha(), 255); // inside the left speaker (6, 55, 19 x 30)
    EXPECT_EQ(stereo.getPixelAt(65, 70).getAlpha(), 0);   // centre: empty
    const auto gear = decode(BinaryData::engrenage_png, BinaryData::engrenage_pngSize);
    EXPECT_EQ(gear.getPixelAt(0, 0).getAlpha(), 0);
    // (11, 11) is the centre of the 22 × 22 gear picture.
    EXPECT_EQ(gear.getPixelAt(11, 11).getAlpha(), 0); // the hole
}

TEST(Pictures, MeterScaleRunsFromRedAtTopToGreenFromRow70) {
    const auto meter = decode(BinaryData::vuMeter_png, BinaryData::vuMeter_pngSize);
    ASSERT_TRUE(meter.isValid());
    for (int x = 0; x < meter.getWidth(); ++x) {
        const auto top = meter.getPixelAt(x, 0);
        // Every column's top pixel must be clearly red: its red must be more than twice both its
        // green and its blue.
        EXPECT_GT(top.getRed(), 2 * top.getGreen()) << "column " << x;
        EXPECT_GT(top.getRed(), 2 * top.getBlue()) << "column " << x;
        for (int y = 70; y < meter.getHeight(); ++y) {
            const auto c = meter.getPixelAt(x, y);
            // Rows 70 to 149 across all 8 columns make 640 pixels. ASSERT stops at the first one
            // that fails instead of reporting hundreds.
            ASSERT_GT(c.getGreen(), c.getRed()) << "row " << y;
            ASSERT_GT(c.getGreen(), c.getBlue()) << "row " << y;
        }
    }
    // Orange and yellow lie between: red dominates, green rises towards row 70.
    const auto orange = meter.getPixelAt(4, 40), yellow = meter.getPixelAt(4, 58);
    EXPECT_GT(orange.getRed(), orange.getGreen());
    EXPECT_GT(yellow.getGreen(), orange.getGreen());
}

TEST(Font, EmbeddedFontIsRobotoRegular) {
    // Builds a typeface straight from the embedded TTF bytes, so the result does not depend on the
    // fonts installed on the machine.
    const auto typeface = juce::Typeface::createSystemTypefaceFor(
        BinaryData::RobotoRegular_ttf, static_cast<size_t>(BinaryData::RobotoRegular_ttfSize));
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->getName(), "Roboto");
    EXPECT_EQ(typeface->getStyle(), "Regular");
    juce::Font font(typeface);
    // A width above 20 px for "Gain" at 17 px shows that the typeface supplies real glyph
    // advances, not zero-width glyphs.
    EXPECT_GT(font.withHeight(17.0f).getStringWidthFloat("Gain"), 20.0f);
}
} // namespace
