/*
 * Checks that pictures carrying a colour description (an ICC profile, or PNG-style gamma,
 * chromaticities and sRGB intent) are turned into sRGB rows, and that those already in sRGB are
 * left alone. Random pixels go into an in-memory row source, the conversion stage pulls from it,
 * and the result is compared with one reached another way, through lcms2 or the sRGB formula. A
 * second table of descriptions checks only the decision whether to convert. Single tests cover
 * brightening, dropping the description and a source that fails. Sources are read forwards once,
 * so a test needs a new one for another pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include <lcms2.h>

#include "ColourStage.h"
#include "Exceptions.h"

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, not an
// error.
std::string ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(VESK_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

using TProfile = std::unique_ptr<void, decltype(&cmsCloseProfile)>;

// The deleter travels in the pointer's type, so the profile is closed on any way out; a null from
// unreadable bytes is simply not closed. When reading, lcms2 works on its own copy of the bytes,
// so callers may pass a temporary string.
TProfile Opened(const std::string& icc)
{
    return {cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())), cmsCloseProfile};
}

std::string Saved(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // Called without a buffer, lcms2 only reports the size needed; the second call then fills a
    // string of that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return bytes;
}

// A grey profile whose values are linear light, and lcms2's own sRGB.
std::string LinearGreyIcc()
{
    // Gamma 1.0 makes the curve a straight line. The profile stores its own copy, so the curve can
    // be freed before the profile is saved.
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    const TProfile grey(cmsCreateGrayProfile(cmsD50_xyY(), linear), cmsCloseProfile);
    cmsFreeToneCurve(linear);
    return Saved(grey.get());
}

std::string SrgbIcc()
{
    const TProfile srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
    return Saved(srgb.get());
}

// Display P3's chromaticities, as a cHRM chunk gives them.
constexpr TChromaticities P3{0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};

// Rows held in memory, 3 or 4 bytes a pixel.
class TMemoryRows : public TRowSource {
public:
    TMemoryRows(std::vector<uint8_t> pixels, int width, int channels)
        : pixels_(std::move(pixels)), width_(width), channels_(channels)
    {
    }
    int Width() const override { return width_; }
    // The height follows from the bytes given: 2553 bytes at 37 pixels of 3 channels are 2553 /
    // 111 = 23 rows.
    int Height() const override { return static_cast<int>(pixels_.size()) / (width_ * channels_); }
    int Channels() const override { return channels_; }
    // Rows come out in picture order and next_ carries on from call to call, so a source serves
    // one pass and cannot be rewound. The caller must not ask for more rows than Height() has
    // left.
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override
    {
        const size_t rowBytes = static_cast<size_t>(width_ * channels_);
        // k places a row in the caller's buffer while next_ picks it from the picture. With a
        // negative stride the later rows land lower in memory.
        for (int k = 0; k < count; ++k, ++next_)
            std::copy_n(pixels_.begin() + static_cast<ptrdiff_t>(rowBytes * next_), rowBytes, rows + stride * k);
    }

private:
    std::vector<uint8_t> pixels_;
    int width_;
    int channels_;
    size_t next_ = 0;
};

// Neither side is a multiple of 5, the strip height used for pulling: 23 rows make four strips of
// 5 and a last one of 3, so the short strip is tested too.
constexpr int Width = 37;
constexpr int Height = 23;

// Every level in every channel, in random pairings; grey pictures have equal channels.
std::vector<uint8_t> RandomPixels(int channels, bool grey)
{
    // The fixed seed gives the same pixels on each call, which keeps failures repeatable.
    std::mt19937 random(11);
    std::vector<uint8_t> pixels(static_cast<size_t>(Width * Height * channels));
    for (size_t at = 0; at < pixels.size(); at += static_cast<size_t>(channels)) {
        const auto level = static_cast<uint8_t>(random());
        // Only the first three channels share the level; alpha stays random in grey pictures, so
        // that a mix-up of alpha and grey would show.
        for (int c = 0; c < channels; ++c)
            pixels[at + static_cast<size_t>(c)] = grey && c < 3 ? level : static_cast<uint8_t>(random());
    }
    return pixels;
}

// Pulls the rows in strips of 5, bottom row of each strip first in memory, as the BMP writer
// does, and packs them top row first.
std::vector<uint8_t> PullBottomUp(TRowSource& rows)
{
    const auto rowBytes = static_cast<ptrdiff_t>(rows.Width() * rows.Channels());
    std::vector<uint8_t> strip(static_cast<size_t>(rowBytes * 5));
    std::vector<uint8_t> packed;
    for (int top = 0; top < rows.Height(); top += 5) {
        const int count = std::min(5, rows.Height() - top);
        // The pointer starts at the strip's last row in memory and steps back. With 5 rows of 111
        // bytes the top row goes to byte 444 and the fifth to byte 0; a short strip of 3 starts at
        // 222.
        rows.ReadRows(strip.data() + (count - 1) * rowBytes, count, -rowBytes);
        for (int k = 0; k < count; ++k) {
            // Undoes the flip: row k from the top lies count - 1 - k rows into the strip.
            const auto row = strip.begin() + (count - 1 - k) * rowBytes;
            packed.insert(packed.end(), row, row + rowBytes);
        }
    }
    return packed;
}

// Takes one pixel, blue first, and gives Lab as doubles, so no rounding of the Lab values adds to
// the difference measured. Alpha is not looked at.
cmsCIELab LabOfSrgb(const uint8_t* bgr)
{
    const TProfile srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
    const TProfile lab(cmsCreateLab4Profile(nullptr), cmsCloseProfile);
    const cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb.get(), TYPE_BGR_8, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCIELab value{};
    cmsDoTransform(toLab, bgr, &value, 1);
    cmsDeleteTransform(toLab);
    return value;
}

// The largest colour difference between two pictures of sRGB pixels.
double LargestDeltaE(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels)
{
    double largest = 0;
    // Steps a whole pixel at a time and reads three bytes of it, which leaves alpha out; the test
    // compares that separately. Both pictures must have the same size, since b is indexed by a's
    // length.
    for (size_t at = 0; at + 3 <= a.size(); at += static_cast<size_t>(channels)) {
        const cmsCIELab first = LabOfSrgb(&a[at]);
        const cmsCIELab second = LabOfSrgb(&b[at]);
        largest = std::max(largest, cmsDeltaE(&first, &second));
    }
    return largest;
}

// What lcms2 makes of pixels in the given profile, relative colorimetric with black-point
// compensation, alpha copied.
std::vector<uint8_t> LcmsSrgbOf(const std::vector<uint8_t>& pixels, cmsHPROFILE profile, int channels)
{
    const TProfile srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
    // The same format serves both ends. With 4 channels lcms2 skips the extra one unless the copy
    // flag below is set, and the alpha would stay at the zeros the result starts with.
    const cmsUInt32Number format = channels == 4 ? TYPE_BGRA_8 : TYPE_BGR_8;
    const cmsHTRANSFORM transform =
        cmsCreateTransform(profile, format, srgb.get(), format, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA);
    std::vector<uint8_t> converted(pixels.size());
    // lcms2 counts pixels here, not bytes.
    cmsDoTransform(transform, pixels.data(), converted.data(),
                   static_cast<cmsUInt32Number>(pixels.size() / static_cast<size_t>(channels)));
    cmsDeleteTransform(transform);
    return converted;
}

// A grey profile's oracle: lcms2 on the grey values alone, each spread over three channels. Not
// optimised: lcms2's optimised 8-bit grey transforms are off by up to 10 levels in the darks.
std::vector<uint8_t> LcmsSrgbOfGrey(const std::vector<uint8_t>& pixels, cmsHPROFILE grey, int channels)
{
    const TProfile srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
    const cmsHTRANSFORM transform =
        cmsCreateTransform(grey, TYPE_GRAY_8, srgb.get(), TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
    // Starting from a copy keeps the alpha, because the loop below overwrites just the three
    // colour bytes of a pixel.
    std::vector<uint8_t> converted(pixels);
    // Each call reads one byte, the pixel's first, as the grey value. That is why this oracle
    // needs pixels whose colour channels are equal.
    for (size_t at = 0; at < pixels.size(); at += static_cast<size_t>(channels))
        cmsDoTransform(transform, &pixels[at], &converted[at], 1);
    cmsDeleteTransform(transform);
    return converted;
}

// Linear light written with sRGB's curve: what a gAMA of 1.0 asks for.
std::vector<uint8_t> SrgbOfLinear(const std::vector<uint8_t>& pixels, int channels)
{
    std::vector<uint8_t> converted(pixels);
    for (size_t at = 0; at < pixels.size(); ++at) {
        // Index 3 of a pixel is alpha and keeps its copied value; with 3 channels the remainder
        // never reaches 3.
        if (at % static_cast<size_t>(channels) == 3) continue;
        const double linear = pixels[at] / 255.0;
        // Level 64 is 0.251 of full light and is written as 0.538, which rounds to 137. The
        // straight part of the curve ends below 1 / 255, so among byte values only 0 takes it.
        const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        converted[at] = static_cast<uint8_t>(std::lround(255 * encoded));
    }
    return converted;
}

// Metadata is a function so that fixtures are read and profiles built when the test runs, not
// while the table is set up at program start.
struct TConversionCase {
    const char* Name;
    int Channels;
    bool Grey;
    std::function<TPictureMetadata()> Metadata;
    // What the same pixels become by another way.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>& pixels, int channels)> Oracle;
};

TPictureMetadata WithIcc(const std::string& icc)
{
    TPictureMetadata metadata;
    metadata.Icc = icc;
    return metadata;
}

// Opens the same profile the case hands to the stage, but lets lcms2 apply it directly, as the
// reference.
std::vector<uint8_t> ThroughP3File(const std::vector<uint8_t>& pixels, int channels)
{
    const TProfile p3 = Opened(ReadFixture("newformats/profile.icc"));
    return LcmsSrgbOf(pixels, p3.get(), channels);
}

// Names become part of the test names, so they must be unique and free of spaces. Grey must be
// true wherever LcmsSrgbOfGrey is the oracle.
const TConversionCase ConversionCases[] = {
    {"DisplayP3Profile", 3, false, [] { return WithIcc(ReadFixture("newformats/profile.icc")); }, ThroughP3File},
    {"DisplayP3ProfileWithAlpha", 4, false, [] { return WithIcc(ReadFixture("newformats/profile.icc")); },
     ThroughP3File},
    // gAMA 1 / 2.2 and P3's primaries describe what the P3 file's profile does.
    {"PngGammaWithP3Chromaticities", 3, false,
     [] {
         TPictureMetadata metadata;
         // The value is the exponent the samples were written with, so reading them back to light
         // takes the power 2.2.
         metadata.Gamma = 1 / 2.2;
         metadata.Chromaticities = P3;
         return metadata;
     },
     ThroughP3File},
    {"PngGammaOneIsLinearLight", 4, false,
     [] {
         TPictureMetadata metadata;
         metadata.Gamma = 1.0;
         return metadata;
     },
     SrgbOfLinear},
    // A profile lcms2 cannot read counts as absent: the gAMA chunk describes the pixels.
    {"UnreadableProfileGivesWayToGamma", 3, false,
     [] {
         TPictureMetadata metadata = WithIcc(std::string(600, '\x5A'));
         metadata.Gamma = 1.0;
         return metadata;
     },
     SrgbOfLinear},
    {"GreyProfile", 3, true, [] { return WithIcc(LinearGreyIcc()); },
     [](const std::vector<uint8_t>& pixels, int channels) {
         const TProfile grey = Opened(LinearGreyIcc());
         return LcmsSrgbOfGrey(pixels, grey.get(), channels);
     }},
    {"GreyProfileWithAlpha", 4, true, [] { return WithIcc(LinearGreyIcc()); },
     [](const std::vector<uint8_t>& pixels, int channels) {
         const TProfile grey = Opened(LinearGreyIcc());
         return LcmsSrgbOfGrey(pixels, grey.get(), channels);
     }},
};

class ColourConversionTest : public testing::TestWithParam<TConversionCase> {};

TEST_P(ColourConversionTest, GivesWhatTheDescriptionMeansInSrgbAndKeepsAlpha)
{
    const TConversionCase& c = GetParam();
    const TPictureMetadata metadata = c.Metadata();
    const std::vector<uint8_t> pixels = RandomPixels(c.Channels, c.Grey);
    // The source gets its own copy, leaving pixels untouched for the oracle. It must outlive srgb,
    // which draws its rows from it.
    TMemoryRows source(pixels, Width, c.Channels);
    ASSERT_TRUE(HasColourDescription(metadata));
    const std::unique_ptr<TRowSource> srgb = SrgbRowsOf(source, metadata);
    ASSERT_NE(srgb, nullptr);
    EXPECT_EQ(srgb->Width(), Width);
    EXPECT_EQ(srgb->Height(), Height);
    ASSERT_EQ(srgb->Channels(), c.Channels);

    const std::vector<uint8_t> converted = PullBottomUp(*srgb);
    const std::vector<uint8_t> expected = c.Oracle(pixels, c.Channels);
    ASSERT_EQ(converted.size(), pixels.size());
    // The two ways round differently, so a small colour difference is allowed instead of equal
    // bytes.
    EXPECT_LE(LargestDeltaE(converted, expected, c.Channels), 1.0);
    // Catches the case where stage and oracle both changed nothing and would therefore agree.
    EXPECT_NE(converted, pixels) << "the colours were left as they were";
    // The channel count sits in the loop's condition, so pictures without alpha skip the loop.
    // Alpha must match exactly.
    for (size_t at = 3; c.Channels == 4 && at < pixels.size(); at += 4)
        ASSERT_EQ(converted[at], pixels[at]) << "alpha of pixel " << at / 4;
}

INSTANTIATE_TEST_SUITE_P(Descriptions, ColourConversionTest, testing::ValuesIn(ConversionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Linear light holds the dark tones in low values: written with sRGB's curve every value rises.
TEST(ColourStage, GammaOneMakesPixelsBrighter)
{
    TPictureMetadata metadata;
    metadata.Gamma = 1.0;
    const std::vector<uint8_t> pixels = RandomPixels(3, false);
    TMemoryRows source(pixels, Width, 3);
    TSrgbRows srgb(source, metadata);
    const std::vector<uint8_t> converted = PullBottomUp(srgb);
    for (size_t at = 0; at < pixels.size(); ++at) {
        ASSERT_GE(converted[at], pixels[at]) << "sample " << at;
        // 0 and 255 map to themselves, so equality is allowed near the ends. In between the rise
        // is well over one level, 128 becoming 188, and must be strict.
        if (pixels[at] > 10 && pixels[at] < 245) {
            ASSERT_GT(converted[at], pixels[at]) << "sample " << at;
        }
    }
}

struct TDescriptionCase {
    const char* Name;
    std::function<TPictureMetadata()> Metadata;
    bool Converts;
};

TPictureMetadata WithGamma(double gamma)
{
    TPictureMetadata metadata;
    metadata.Gamma = gamma;
    return metadata;
}

const TDescriptionCase DescriptionCases[] = {
    {"Nothing", [] { return TPictureMetadata{}; }, false},
    {"SrgbChunk", [] {
         TPictureMetadata metadata;
         metadata.SrgbIntent = 0;
         return metadata;
     }, false},
    {"GammaOfSrgb", [] { return WithGamma(0.45455); }, false},
    {"GammaWithinOnePercentOfSrgb", [] { return WithGamma(0.4510); }, false},
    {"GammaTwoPercentFromSrgb", [] { return WithGamma(0.4455); }, true},
    {"GammaOfSrgbWithSrgbChromaticities", [] {
         TPictureMetadata metadata = WithGamma(0.45455);
         metadata.Chromaticities = TChromaticities{0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
         return metadata;
     }, false},
    {"GammaOfSrgbWithP3Chromaticities", [] {
         TPictureMetadata metadata = WithGamma(0.45455);
         metadata.Chromaticities = P3;
         return metadata;
     }, true},
    {"P3ChromaticitiesAlone", [] {
         TPictureMetadata metadata;
         metadata.Chromaticities = P3;
         return metadata;
     }, true},
    // Chromaticities no colour has are passed over; what is left is sRGB.
    {"ImpossibleChromaticitiesWithSrgbGamma", [] {
         // The x and y of a real colour add up to at most 1; this white point adds up to 1.8.
         TPictureMetadata metadata = WithGamma(0.45455);
         metadata.Chromaticities = TChromaticities{0.9, 0.9, 0, 0, 0, 0, 0, 0};
         return metadata;
     }, false},
    {"ZeroGamma", [] { return WithGamma(0); }, false},
    // An sRGB chunk and a profile each outweigh gAMA.
    {"SrgbChunkOverGamma", [] {
         TPictureMetadata metadata = WithGamma(1.0);
         metadata.SrgbIntent = 1;
         return metadata;
     }, false},
    {"SrgbProfileOverGamma", [] {
         // Gamma 1.0 alone would be converted, so no conversion here shows that the profile was
         // the one followed.
         TPictureMetadata metadata = WithIcc(SrgbIcc());
         metadata.Gamma = 1.0;
         return metadata;
     }, false},
    {"P3ProfileOverSrgbChunk", [] {
         // The reverse check: the sRGB chunk alone would prevent a conversion, so converting shows
         // that the profile wins.
         TPictureMetadata metadata = WithIcc(ReadFixture("newformats/profile.icc"));
         metadata.SrgbIntent = 0;
         return metadata;
     }, true},
    {"SrgbProfile", [] { return WithIcc(SrgbIcc()); }, false},
    {"RandomBytesAsProfile", [] {
         std::mt19937 random(5);
         std::string bytes(3000, '\0');
         for (char& byte : bytes) byte = static_cast<char>(random());
         return WithIcc(bytes);
     }, false},
    // The rows were made RGB without the profile: it no longer describes them.
    {"CmykProfile", [] { return WithIcc(ReadFixture("photo/cmyk-profile.icc")); }, false},
};

class ColourDescriptionTest : public testing::TestWithParam<TDescriptionCase> {};

TEST_P(ColourDescriptionTest, ConvertsOnlyWhatIsNotSrgb)
{
    const TDescriptionCase& c = GetParam();
    const TPictureMetadata metadata = c.Metadata();
    EXPECT_EQ(HasColourDescription(metadata), c.Converts);
    TMemoryRows source(RandomPixels(3, false), Width, 3);
    // The yes-or-no question and the factory must agree: a null result means there is nothing to
    // convert. Building the stage directly has no such answer to give, so it throws.
    EXPECT_EQ(SrgbRowsOf(source, metadata) != nullptr, c.Converts);
    if (!c.Converts) {
        EXPECT_THROW(TSrgbRows(source, metadata), EInvalidGraphic);
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptions, ColourDescriptionTest, testing::ValuesIn(DescriptionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ColourStage, DroppingTheDescriptionLeavesTheOtherBlocks)
{
    TPictureMetadata metadata = WithIcc(SrgbIcc());
    metadata.Gamma = 1.0;
    metadata.Chromaticities = P3;
    metadata.SrgbIntent = 0;
    metadata.Exif = "MM";
    metadata.Resolution = TPictureResolution{1, 2};
    DropColourDescription(metadata);
    EXPECT_TRUE(metadata.Icc.empty());
    EXPECT_FALSE(metadata.Gamma || metadata.Chromaticities || metadata.SrgbIntent);
    EXPECT_EQ(metadata.Exif, "MM");
    EXPECT_TRUE(metadata.Resolution);
    // With the two blocks that were kept now cleared by hand, Empty() shows that the drop left
    // nothing else behind.
    metadata.Exif.clear();
    metadata.Resolution.reset();
    EXPECT_TRUE(metadata.Empty());
}

// Rows that fail part way fail the conversion with the source's own error.
class TFailingRows : public TMemoryRows {
public:
    using TMemoryRows::TMemoryRows;
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override
    {
        // Throws before any row is copied, and counts calls, not rows: the first call succeeds
        // whatever its size.
        if (++calls_ > 1) throw EReadError("picture damaged in its second strip");
        TMemoryRows::ReadRows(rows, count, stride);
    }

private:
    int calls_ = 0;
};

TEST(ColourStage, FailureOfTheSourcePassesThrough)
{
    TFailingRows source(RandomPixels(3, false), Width, 3);
    // The gamma has to differ from sRGB's, or the constructor itself would throw. The metadata is
    // a temporary, so the stage cannot rely on it once built.
    TSrgbRows srgb(source, WithGamma(1.0));
    std::vector<uint8_t> rows(static_cast<size_t>(Width * 3 * 2));
    // Stands outside the expectation on purpose: a stage that read ahead would reach the source's
    // second call here and fail the test.
    srgb.ReadRows(rows.data(), 2, Width * 3);
    EXPECT_THROW(srgb.ReadRows(rows.data(), 2, Width * 3), EReadError);
}

}  // namespace
