/*
 * Runs the shipped plug-ins through the picture classes on fixture files and compares the decoded
 * pixels with reference data stored beside them. The test fixture keeps the SPIBmp unit alive and
 * searches the plug-in folder, after which TPicture and TSPIBitmap reach the plug-ins by way of
 * the registered formats. Other tests cover damaged and oversized files, the choice of a plug-in
 * by content, and progress reports with cancellation. Refusals are compared as the text that
 * LoadFailure makes from the exception.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "BombTiff.h"
#include "FileFormats.h"
#include "Paths.h"
#include "Picture.h"
#include "SPIBmp.h"
#include "SpiTestSupport.h"
#include "TempDir.h"

namespace {

std::string Fixture(const std::string& name)
{
    return std::string(VESK_TEST_DATA_DIR) + "/spi/" + name;
}

// The shipped plug-ins found as the program finds them, registered through the unit.
class ShippedPluginsTest : public testing::Test {
protected:
    // The body runs after the members are built, so the unit is already set up when the search
    // registers what it finds.
    ShippedPluginsTest() { spis_.Search(std::string(SHIPPED_PLUGIN_DIR) + "/*.spi"); }

    // Must stay before spis_: members are destroyed in reverse order, so the plug-ins go while the
    // unit is still alive.
    TUnitLifetime units_{{SPIBmpUnit}};
    TSPIs spis_;
    TempDir dir_;
};

struct FixtureCase {
    const char* file;
    // Also decides whether alpha is compared, which happens only for pf32bit.
    TPixelFormat format;
    // Largest difference allowed in a channel: the two decoders round CMYK and 16-bit colour
    // table entries differently.
    int tolerance = 0;
};

int Difference(uint8_t a, uint8_t b)
{
    return a > b ? a - b : b - a;
}

// ShippedPluginsTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ShippedPluginPictures : public ShippedPluginsTest,
                              public testing::WithParamInterface<FixtureCase> {};

}  // namespace

TEST_F(ShippedPluginsTest, EachPluginAnnouncesItsFormats)
{
    std::vector<std::string> announced;
    for (int i = 0; i < spis_.Count(); ++i) {
        const TSPI& spi = *spis_.Items(i);
        EXPECT_STREQ(spi.ClassName(), "TInSPI") << spi.FileName();
        for (size_t pair = 0; pair < spi.Filters().size(); ++pair)
            announced.push_back(ExtractFileName(spi.FileName()) + " " + spi.Filters()[pair] + " " +
                                spi.Descriptions()[pair]);
    }
    // The order is part of the check: plug-ins as the search lists them, then the pairs of each in
    // the order it announces them. heif.spi and tiff.spi give two pairs each.
    EXPECT_EQ(announced,
              (std::vector<std::string>{
                  "gif.spi *.gif GIF picture", "heif.spi *.heic;*.heif;*.hif HEIF picture",
                  "heif.spi *.avif AVIF picture", "jxl.spi *.jxl JPEG XL picture",
                  "raw.spi *.dng;*.cr2;*.cr3;*.nef;*.arw;*.orf;*.rw2;*.raf;*.pef Camera raw picture",
                  "tiff.spi *.tif TIFF picture", "tiff.spi *.tiff TIFF picture",
                  "webp.spi *.webp WebP picture"}));
    // The filters are announced in lower case, so the upper-case names show that the look-up
    // ignores case.
    for (const char* extension : {"gif", "TIF", "tiff", "webp", "heic", "HIF", "avif", "jxl", "dng", "NEF"})
        EXPECT_EQ(FormatRegistry().ClassOfExtension(extension), &TSPIBitmap::Class) << extension;
}

TEST_P(ShippedPluginPictures, DecodeToThePixelsOfAnIndependentDecoder)
{
    const FixtureCase& row = GetParam();
    TPicture picture;
    picture.LoadFromFile(Fixture(row.file));
    ASSERT_NE(picture.Graphic(), nullptr);
    // The cast below relies on this class, so a different one has to end the test here.
    ASSERT_STREQ(picture.Graphic()->ClassName(), "TSPIBitmap");
    const auto& bitmap = static_cast<const TBitmap&>(*picture.Graphic());
    EXPECT_EQ(bitmap.PixelFormat(), row.format);

    // A 32-bit picture carries its alpha in the fourth byte; others have none to compare.
    const std::vector<uint8_t> want = ReadBytes(Fixture(std::string(row.file) + ".rgba"));
    // The reference holds four bytes per pixel, row after row without padding. Checking the size
    // first keeps the reads below inside the buffer.
    ASSERT_EQ(want.size(), static_cast<size_t>(bitmap.Width()) * bitmap.Height() * 4);
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            // In a picture 13 pixels wide, pixel (2, 1) starts at byte (1 * 13 + 2) * 4 = 60.
            const uint8_t* rgba = want.data() + (static_cast<size_t>(y) * bitmap.Width() + x) * 4;
            const COLORREF have = ColorToRGB(bitmap.Pixel(x, y));
            // The worst of the three channels decides, so an error in one colour is not evened out
            // by the others.
            const int difference = std::max({Difference(GetRValue(have), rgba[0]),
                                             Difference(GetGValue(have), rgba[1]),
                                             Difference(GetBValue(have), rgba[2])});
            ASSERT_LE(difference, row.tolerance)
                << "at " << x << "," << y << ": have " << std::hex << have << ", want "
                << RGB(rgba[0], rgba[1], rgba[2]);
            if (row.format == pf32bit) {
                // Alpha has to match exactly; the tolerance applies to the colour channels alone.
                ASSERT_EQ(bitmap.ScanLine(y)[4 * x + 3], rgba[3]) << "alpha at " << x << "," << y;
            }
        }
    }
}

// Rows without a number must match exactly. The expected format is that of the decoded bitmap, not
// of the file: grey and bilevel TIFFs arrive as 24-bit pictures, and the 4-bit palette one as an
// 8-bit picture.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ShippedPluginPictures,
    testing::Values(FixtureCase{"gif-palette.gif", pf8bit},
                    FixtureCase{"gif-interlaced.gif", pf8bit},
                    FixtureCase{"gif-transparent.gif", pf8bit},
                    FixtureCase{"gif-animated.gif", pf8bit},
                    FixtureCase{"tiff-rgb.tif", pf24bit},
                    FixtureCase{"tiff-rgb-lzw-strips.tif", pf24bit},
                    FixtureCase{"tiff-rgb-zip.tif", pf24bit},
                    FixtureCase{"tiff-rgb16.tif", pf24bit},
                    FixtureCase{"tiff-tiled.tif", pf24bit},
                    FixtureCase{"tiff-gray.tif", pf24bit},
                    FixtureCase{"tiff-bilevel.tif", pf24bit},
                    FixtureCase{"tiff-palette8.tif", pf8bit, 1},
                    FixtureCase{"tiff-palette4.tif", pf8bit},
                    FixtureCase{"tiff-cmyk.tif", pf24bit, 1},
                    FixtureCase{"webp-lossless.webp", pf24bit},
                    FixtureCase{"webp-lossy.webp", pf24bit},
                    FixtureCase{"webp-alpha.webp", pf32bit}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        std::string name = info.param.file;
        // Test names may hold only letters, digits and underscores, so gif-palette.gif becomes
        // gif_palette_gif.
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST_F(ShippedPluginsTest, DamagedFilesAreRefused)
{
    // Half of the palette TIFF keeps its pixels but cuts its directory, colour map included.
    for (const char* file : {"gif-interlaced.gif", "tiff-rgb-lzw-strips.tif", "tiff-tiled.tif",
                             "tiff-rgb.tif", "tiff-palette8.tif", "webp-lossy.webp",
                             "webp-lossless.webp"}) {
        const std::vector<uint8_t> whole = ReadBytes(Fixture(file));
        // Half a file leaves the header and part of the data, while 20 bytes leave hardly more
        // than the start of the header. Each fixture listed must be at least 20 bytes long, or the
        // iterator below would pass its end.
        for (size_t length : {whole.size() / 2, size_t{20}}) {
            SCOPED_TRACE(std::string(file) + " cut to " + std::to_string(length));
            const std::string damaged = dir_.File("cut" + ExtractFileExt(file));
            WriteBytes(damaged, std::vector<uint8_t>(whole.begin(), whole.begin() + length));
            TPicture picture;
            EXPECT_EQ(LoadFailure(picture, damaged), "EInvalidGraphic: 認識できない画像形式です");
        }
    }
    // This file is whole, yet an animated WebP is refused with the same message, whereas the
    // animated GIF among the fixtures is decoded.
    TPicture picture;
    EXPECT_EQ(LoadFailure(picture, Fixture("webp-animated.webp")),
              "EInvalidGraphic: 認識できない画像形式です");
}

TEST_F(ShippedPluginsTest, AFileIsDecodedByThePluginOfItsContentWhateverItsName)
{
    const std::string renamed = dir_.File("really-a-gif.tif");
    WriteBytes(renamed, ReadBytes(Fixture("gif-palette.gif")));
    TPicture picture;
    picture.LoadFromFile(renamed);
    // Size and format are those of the GIF, although tiff.spi announces the extension the file
    // carries.
    EXPECT_EQ(picture.Width(), 13);
    EXPECT_EQ(static_cast<const TBitmap&>(*picture.Graphic()).PixelFormat(), pf8bit);
}

TEST_F(ShippedPluginsTest, TheBitmapNamesThePluginAndFormatThatDecodedIt)
{
    const std::string renamedGif = dir_.File("really-a-gif.tif");
    WriteBytes(renamedGif, ReadBytes(Fixture("gif-palette.gif")));
    const std::string bmp = dir_.File("plain.tiff");
    TBitmap small;
    small.SetSize(2, 1);
    // Gives a plain bitmap under a TIFF name, the case in which TSPIBitmap reads the file without
    // a plug-in and DecodedBy stays empty.
    small.StoreToFile(bmp);
    struct Row {
        std::string file;
        std::string decodedBy;
    };
    const Row rows[] = {
        {Fixture("tiff-rgb.tif"), "tiff.spi: TIFF picture"},
        {Fixture("webp-lossy.webp"), "webp.spi: WebP picture"},
        // The format of the plug-in that read it, not of the name.
        {renamedGif, "gif.spi: GIF picture"},
        {bmp, "the bitmap's own reader"},
    };
    for (const Row& row : rows) {
        TSPIBitmap bitmap;
        bitmap.LoadFromFile(row.file);
        const auto& decodedBy = bitmap.DecodedBy();
        EXPECT_EQ(decodedBy ? ExtractFileName(decodedBy->FileName) + ": " + decodedBy->Format
                            : "the bitmap's own reader",
                  row.decodedBy)
            << row.file;
        TSPIBitmap copy;
        copy.Assign(&bitmap);
        EXPECT_EQ(copy.DecodedBy().has_value(), decodedBy.has_value()) << "an assigned copy tells it too";
    }
}

TEST_F(ShippedPluginsTest, ADecompressionBombIsRefusedFromItsHeaderBeforeItIsDecoded)
{
    // 18000 x 18000 makes 324000000 pixels, over the limit of 268435456, while the file itself
    // stays under 1 MiB. The size of the file therefore gives no warning; the dimensions do.
    const std::string bomb = dir_.File("bomb.tif");
    WriteBombTiff(bomb);
    ASSERT_LT(ReadBytes(bomb).size(), size_t{1} << 20) << "a small file";
    int running = 0;
    TPicture picture;
    // The comparison adds 1 for psRunning and 0 for other stages, so reports about the start or
    // end of loading do not count.
    picture.OnProgress = [&](TObject*, TProgressStage stage, uint8_t, bool, const TRect&,
                             const std::string&) { running += stage == psRunning; };
    EXPECT_EQ(LoadFailure(picture, bomb),
              "EInvalidGraphic: picture of 18000 x 18000 pixels is over the limit of 268435456 pixels");
    EXPECT_EQ(running, 0) << "the plug-in reports progress only while it decodes";
}

TEST_F(ShippedPluginsTest, PluginsReportProgressAndStopWhenAsked)
{
    for (const char* file : {"gif-interlaced.gif", "tiff-rgb-lzw-strips.tif", "tiff-palette8.tif",
                             "webp-lossy.webp"}) {
        SCOPED_TRACE(file);
        std::vector<int> running;
        // Captured by reference, so the same handler lets the first load finish and cancels the
        // second.
        bool stop = false;
        TPicture picture;
        picture.OnProgress = [&](TObject*, TProgressStage stage, uint8_t percent, bool,
                                 const TRect&, const std::string&) {
            if (stage != psRunning) return;
            // Recorded before the throw, so a cancelled load still leaves the report it was
            // stopped at.
            running.push_back(percent);
            if (stop) throw EAbort();
        };
        picture.LoadFromFile(Fixture(file));
        // front and back need entries to read, and two are asked for because the first and last
        // report must differ.
        ASSERT_GE(running.size(), 2u);
        EXPECT_EQ(running.front(), 1);
        EXPECT_EQ(running.back(), 99);
        EXPECT_TRUE(std::is_sorted(running.begin(), running.end()));

        running.clear();
        stop = true;
        // The EAbort thrown by the handler does not reach the caller; a cancelled load ends in the
        // same refusal as a damaged file. The single entry 1 shows that no report followed the one
        // that threw.
        EXPECT_EQ(LoadFailure(picture, Fixture(file)), "EInvalidGraphic: 認識できない画像形式です");
        EXPECT_EQ(running, std::vector<int>{1});
    }
}
