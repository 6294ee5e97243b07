// The HEIF, JPEG XL and camera raw plug-ins read through the plug-in bitmap as the program reads
// them, and the metadata the shipped plug-ins hand over. The fixtures (tests/data/newformats, made by its make-fixtures.sh) hold one picture whose
// raw pixels the fixture script wrote beside them, so the expected pixels come from no decoder.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "Paths.h"
#include "Picture.h"
#include "SPIBmp.h"
#include "SpiTestSupport.h"
#include "ScopedPixelLimit.h"
#include "TempDir.h"

namespace {

constexpr int Width = 64;
constexpr int Height = 48;

std::string DataFile(const std::string& relative)
{
    return std::string(VESK_TEST_DATA_DIR) + "/" + relative;
}

std::string Fixture(const std::string& name)
{
    return DataFile("newformats/" + name);
}

std::string FixtureText(const std::string& name)
{
    const std::vector<uint8_t> bytes = ReadBytes(Fixture(name));
    return std::string(bytes.begin(), bytes.end());
}

std::string LoadFailure(const std::string& fileName)
{
    TPicture picture;
    return LoadFailure(picture, fileName);
}

class NewFormatPluginsTest : public testing::Test {
protected:
    NewFormatPluginsTest() { spis_.Search(std::string(SHIPPED_PLUGIN_DIR) + "/*.spi"); }

    // The plug-in bitmap the file loads as; fails the test when another graphic class reads it.
    const TSPIBitmap& Load(TPicture& picture, const std::string& file)
    {
        picture.LoadFromFile(file);
        EXPECT_STREQ(picture.Graphic()->ClassName(), "TSPIBitmap") << file;
        return static_cast<const TSPIBitmap&>(*picture.Graphic());
    }

    TUnitLifetime units_{{SPIBmpUnit}};
    TSPIs spis_;
    TempDir dir_;
};

struct PictureCase {
    const char* file;
    const char* decodedBy;  // plug-in file: format
    const char* expected;   // raw RGBA pixels, top row first
    TPixelFormat format;
    TAlphaFormat alpha;
    // Largest difference allowed in a channel: lossless HEVC still stores YCbCr, whose rounding
    // moves colours by a step or two.
    int tolerance;
};

class NewFormatPictures : public NewFormatPluginsTest,
                          public testing::WithParamInterface<PictureCase> {};

std::string RowName(const testing::TestParamInfo<PictureCase>& info)
{
    std::string name = info.param.file;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

}  // namespace

TEST_P(NewFormatPictures, DecodeUprightToTheSourcePixels)
{
    const PictureCase& row = GetParam();
    TPicture picture;
    const TSPIBitmap& bitmap = Load(picture, Fixture(row.file));
    ASSERT_TRUE(bitmap.DecodedBy());
    EXPECT_EQ(ExtractFileName(bitmap.DecodedBy()->FileName) + ": " + bitmap.DecodedBy()->Format,
              row.decodedBy);
    ASSERT_EQ(bitmap.Width(), Width) << "the stored picture is turned upright";
    ASSERT_EQ(bitmap.Height(), Height);
    EXPECT_EQ(bitmap.PixelFormat(), row.format);
    EXPECT_EQ(bitmap.AlphaFormat(), row.alpha);

    const std::vector<uint8_t> want = ReadBytes(Fixture(row.expected));
    ASSERT_EQ(want.size(), size_t{Width} * Height * 4);
    const bool hasAlpha = row.format == pf32bit;
    int largest = 0;
    for (int y = 0; y < Height; ++y) {
        const uint8_t* have = bitmap.Image().Row(y);
        for (int x = 0; x < Width; ++x, have += hasAlpha ? 4 : 3) {
            const uint8_t* rgba = want.data() + (size_t{Width} * y + x) * 4;
            const int channels[] = {std::abs(have[2] - rgba[0]), std::abs(have[1] - rgba[1]),
                                    std::abs(have[0] - rgba[2]),
                                    hasAlpha ? std::abs(have[3] - rgba[3]) : 0};
            largest = std::max(largest, *std::max_element(std::begin(channels), std::end(channels)));
            ASSERT_LE(largest, row.tolerance)
                << "at " << x << "," << y << ": have BGR(A) " << int{have[0]} << " " << int{have[1]}
                << " " << int{have[2]} << ", want RGBA " << int{rgba[0]} << " " << int{rgba[1]}
                << " " << int{rgba[2]} << " " << int{rgba[3]};
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, NewFormatPictures,
    testing::Values(
        PictureCase{"heic-irot.heic", "heif.spi: HEIF picture", "upright.rgba", pf24bit,
                    afIgnored, 2},
        PictureCase{"avif-alpha.avif", "heif.spi: AVIF picture", "alpha.rgba", pf32bit,
                    afDefined, 0},
        PictureCase{"jxl-lossless.jxl", "jxl.spi: JPEG XL picture", "upright.rgba", pf24bit,
                    afIgnored, 0}),
    RowName);

// libraw develops the linear data through the camera's colour matrix and a tone curve, so the
// pixels are not the source's; where the red block lands shows which way the picture was turned.
TEST_F(NewFormatPluginsTest, ADngIsDevelopedAndTurnedAsItsOrientationSays)
{
    TPicture picture;
    const TSPIBitmap& bitmap = Load(picture, Fixture("dng-turned.dng"));
    ASSERT_TRUE(bitmap.DecodedBy());
    EXPECT_EQ(ExtractFileName(bitmap.DecodedBy()->FileName), "raw.spi");
    ASSERT_EQ(bitmap.Width(), Width) << "stored 48 x 64 with orientation 6";
    ASSERT_EQ(bitmap.Height(), Height);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    const auto redness = [&](int x, int y) {
        const COLORREF color = ColorToRGB(bitmap.Pixel(x, y));
        return GetRValue(color) - std::max(GetGValue(color), GetBValue(color));
    };
    EXPECT_GT(redness(4, 4), 100) << "the red block is at the top left";
    for (const auto& [x, y] : {std::pair{Width - 5, 4}, std::pair{4, Height - 5},
                               std::pair{Width - 5, Height - 5}})
        EXPECT_LT(redness(x, y), 100) << "no red block at " << x << "," << y;
}

TEST_F(NewFormatPluginsTest, TheMetadataTheFileCarriesIsHandedOver)
{
    struct Row {
        const char* file;
        bool icc;          // profile.icc, byte for byte
        const char* exif;  // a TIFF structure holding this text, or none
        bool xmp;          // the packet exiftool wrote
    };
    const Row rows[] = {
        {"newformats/heic-irot.heic", true, "VeskConv", false},
        {"newformats/jxl-lossless.jxl", true, "VeskConv", true},
        // avifenc's nclx box says sRGB, which needs no profile.
        {"newformats/avif-alpha.avif", false, nullptr, false},
        // libraw develops into sRGB: a camera's profile would not describe the result. Its EXIF
        // is made from the fields libraw reads.
        {"newformats/dng-turned.dng", false, "VeskConv", false},
        // A TIFF file's EXIF is its first directory's descriptive tags, read by the host.
        {"spi/tiff-profile.tif", true, "", true},
    };
    const std::string profile = FixtureText("profile.icc");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        TPicture picture;
        const TPictureMetadata& metadata = Load(picture, DataFile(row.file)).Metadata;
        EXPECT_EQ(metadata.Icc.empty(), !row.icc);
        if (row.icc) {
            EXPECT_TRUE(metadata.Icc == profile) << "the stored profile, unchanged";
        }
        EXPECT_EQ(metadata.Exif.empty(), row.exif == nullptr);
        if (row.exif != nullptr) {
            EXPECT_TRUE(metadata.Exif.starts_with(std::string("II*\0", 4)) ||
                        metadata.Exif.starts_with(std::string("MM\0*", 4)))
                << "the TIFF structure, without the box's offset";
            EXPECT_NE(metadata.Exif.find(row.exif), std::string::npos);
        }
        EXPECT_EQ(metadata.Xmp.find("VeskConv fixture") != std::string::npos, row.xmp);
    }
}

// libexif reads the block as JPEG files carry it, behind "Exif\0\0".
std::string ExifValue(const std::string& exif, ExifIfd ifd, ExifTag tag)
{
    const std::string app1 = std::string("Exif\0\0", 6) + exif;
    ExifData* data = exif_data_new_from_data(reinterpret_cast<const unsigned char*>(app1.data()),
                                             static_cast<unsigned>(app1.size()));
    if (data == nullptr) return "no EXIF";
    ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
    char value[64] = "missing";
    if (entry != nullptr) exif_entry_get_value(entry, value, sizeof value);
    exif_data_unref(data);
    return value;
}

TEST_F(NewFormatPluginsTest, ARawFilesShotFactsBecomeItsExif)
{
    TPicture picture;
    const std::string exif = Load(picture, Fixture("dng-turned.dng")).Metadata.Exif;
    struct Row {
        ExifIfd ifd;
        ExifTag tag;
        const char* value;  // as libexif shows it
    };
    const Row rows[] = {
        {EXIF_IFD_0, EXIF_TAG_MAKE, "VeskConv"},
        {EXIF_IFD_0, EXIF_TAG_MODEL, "Fixture camera"},
        {EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, "1/250 sec."},
        {EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, "f/2.8"},
        {EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, "200"},
        {EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2026:12:15 10:20:30"},
        {EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, "50.0 mm"},
        {EXIF_IFD_0, EXIF_TAG_ORIENTATION, "missing"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ExifValue(exif, row.ifd, row.tag), row.value) << exif_tag_get_name(row.tag);
}

TEST_F(NewFormatPluginsTest, APictureReadAfterOneWithMetadataCarriesOnlyItsOwn)
{
    TSPIBitmap bitmap;
    bitmap.LoadFromFile(Fixture("jxl-lossless.jxl"));
    ASSERT_FALSE(bitmap.Metadata.Icc.empty());
    bitmap.LoadFromFile(Fixture("avif-alpha.avif"));
    EXPECT_TRUE(bitmap.Metadata.Empty());
}

TEST_F(NewFormatPluginsTest, DamagedAndForeignFilesAreRefused)
{
    std::mt19937 random(16);
    std::vector<uint8_t> noise(4096);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    for (const char* file : {"heic-irot.heic", "avif-alpha.avif", "jxl-lossless.jxl",
                             "dng-turned.dng"}) {
        const std::vector<uint8_t> whole = ReadBytes(Fixture(file));
        struct Damage {
            std::string name;
            std::vector<uint8_t> bytes;
        };
        const Damage damages[] = {
            {"empty", {}},
            {"cut to 20 bytes", {whole.begin(), whole.begin() + 20}},
            {"cut in half", {whole.begin(), whole.begin() + whole.size() / 2}},
            {"cut short of its end", {whole.begin(), whole.end() - 16}},
            {"random bytes", noise},
        };
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(file) + " " + damage.name);
            const std::string damaged = dir_.File("damaged" + ExtractFileExt(file));
            WriteBytes(damaged, damage.bytes);
            EXPECT_EQ(LoadFailure(damaged), "EInvalidGraphic: 認識できない画像形式です");
        }
    }
}

// The HEIC fixture with every image size box ("ispe": version, width, height) claiming 20000 x
// 20000 pixels: a small file whose picture would take 1.6 GB.
std::vector<uint8_t> HeicBomb()
{
    std::vector<uint8_t> bytes = ReadBytes(Fixture("heic-irot.heic"));
    const std::string box = "ispe";
    for (auto at = std::search(bytes.begin(), bytes.end(), box.begin(), box.end());
         at != bytes.end() && bytes.end() - at >= 16;
         at = std::search(at + 4, bytes.end(), box.begin(), box.end()))
        for (const int field : {8, 12}) {
            at[field] = 0;
            at[field + 1] = 0;
            at[field + 2] = 20000 >> 8;
            at[field + 3] = 20000 & 0xFF;
        }
    return bytes;
}

TEST_F(NewFormatPluginsTest, ADecompressionBombIsRefusedFromItsHeaderBeforeItIsDecoded)
{
    const std::string bomb = dir_.File("bomb.heic");
    WriteBytes(bomb, HeicBomb());
    int running = 0;
    TPicture picture;
    picture.OnProgress = [&](TObject*, TProgressStage stage, uint8_t, bool, const TRect&,
                             const std::string&) { running += stage == psRunning; };
    EXPECT_EQ(LoadFailure(picture, bomb),
              "EInvalidGraphic: picture of 20000 x 20000 pixels is over the limit of 268435456 pixels");
    EXPECT_EQ(running, 0) << "the plug-in was not asked to decode";

    // Without the host's limit the plug-in refuses a picture too large to hold before libheif
    // allocates one.
    const TScopedPixelLimit noLimit(0);
    EXPECT_EQ(LoadFailure(picture, bomb), "EInvalidGraphic: 認識できない画像形式です");
}

TEST_F(NewFormatPluginsTest, PluginsReportProgressAndStopWhenAsked)
{
    for (const char* file : {"heic-irot.heic", "jxl-lossless.jxl", "dng-turned.dng"}) {
        SCOPED_TRACE(file);
        std::vector<int> running;
        bool stop = false;
        TPicture picture;
        picture.OnProgress = [&](TObject*, TProgressStage stage, uint8_t percent, bool,
                                 const TRect&, const std::string&) {
            if (stage != psRunning) return;
            running.push_back(percent);
            if (stop) throw EAbort();
        };
        picture.LoadFromFile(Fixture(file));
        ASSERT_GE(running.size(), 2u);
        EXPECT_EQ(running.back(), 99);
        EXPECT_TRUE(std::is_sorted(running.begin(), running.end()));

        running.clear();
        stop = true;
        EXPECT_EQ(LoadFailure(picture, Fixture(file)), "EInvalidGraphic: 認識できない画像形式です");
        EXPECT_EQ(running.size(), 1u) << "the first report stops the plug-in";
    }
}
