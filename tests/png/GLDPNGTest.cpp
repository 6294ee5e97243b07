// The PNG graphic class: what it hands the engines and takes back, its transparency mirror, its
// registration, progress and drawing.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "Canvas.h"
#include "FileFormats.h"
#include "GLDPNG.h"
#include "LibpngOracle.h"
#include "Picture.h"
#include "PixelConvert.h"
#include "PngFiles.h"
#include "TempDir.h"

namespace {

const std::string SuiteDir = VESK_TEST_DATA_DIR "/pngsuite";

// A function that returns a value cannot use ASSERT, so a file libpng rejects is recorded as a
// failure and the test goes on with whatever the image holds by then.
TOracleImage Decode(const TBytes& file)
{
    TOracleImage oracle;
    std::string error;
    EXPECT_TRUE(DecodeWithLibpng(file, oracle, error)) << error;
    return oracle;
}

// SignificantBits lists the expected sBIT bytes in the order red, green, blue; an empty list means
// that the file must have no such chunk.
struct TWideningCase {
    TPixelFormat Format;
    TBytes SignificantBits;
};

class WidenedPicture : public testing::TestWithParam<TWideningCase> {};

// Formats the encoder does not take row by row go out as 24 bits, with the precision they had.
TEST_P(WidenedPicture, IsWrittenAsTrueColour)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(GetParam().Format);
    bitmap.SetSize(6, 3);
    // Over the 6 x 3 pixels red runs from 0 to 200, green from 0 to 180 and blue from 200 down to
    // 160, so no value leaves the range of a byte.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            bitmap.SetPixel(x, y, static_cast<TColor>(RGB(x * 40, y * 90, 200 - x * 8)));
    TGLDPNG png;
    png.Assign(&bitmap);
    const TBytes file = SaveToBytes(png);
    // Widening happens for the file only: after the save the graphic still holds its bitmap in the
    // original format.
    EXPECT_EQ(png.Bitmap().PixelFormat(), GetParam().Format);
    const auto sbit = ChunksOfType(ListChunks(file), "sBIT");
    if (GetParam().SignificantBits.empty()) {
        EXPECT_TRUE(sbit.empty());
    } else {
        ASSERT_EQ(sbit.size(), 1u);
        EXPECT_EQ(sbit[0].Data, GetParam().SignificantBits);
    }
    const TOracleImage oracle = Decode(file);
    ASSERT_EQ(oracle.ColorType, PNG_COLOR_TYPE_RGB);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            // The expected colour is read back from the bitmap and not computed again, because a
            // 15- or 16-bit format keeps fewer bits than SetPixel was given.
            const COLORREF color = ColorToRGB(bitmap.Pixel(x, y));
            EXPECT_EQ(oracle.Sample(x, y, 0), GetRValue(color));
            EXPECT_EQ(oracle.Sample(x, y, 1), GetGValue(color));
            EXPECT_EQ(oracle.Sample(x, y, 2), GetBValue(color));
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, WidenedPicture,
                         testing::Values(TWideningCase{pf16bit, {5, 6, 5}},
                                         TWideningCase{pf15bit, {5, 5, 5}},
                                         TWideningCase{pfDevice, {}}),
                         [](const auto& info) {
                             // Test names must be unique within the suite. A format added above
                             // without its own branch here would also be called Device and clash.
                             return std::string(info.param.Format == pf16bit   ? "Sixteen"
                                                : info.param.Format == pf15bit ? "Fifteen"
                                                                               : "Device");
                         });

TEST(GLDPNG, IDATSizeIsCheckedOnlyWhenSaving)
{
    TGLDPNG png;
    png.SetIDATSize(50);
    EXPECT_EQ(png.IDATSize(), 50);
    TMemoryStream stream;
    EXPECT_THROW(png.SaveToStream(stream), EGLDPNG);
}

TEST(GLDPNG, GreyFilesAreSavedAsGreyWithTheirLevels)
{
    for (const char* name : {"basn0g08.png", "basn0g02.png", "basn0g16.png", "basi0g04.png"}) {
        SCOPED_TRACE(name);
        const TBytes original = ReadBytes(SuiteDir + "/" + name);
        TGLDPNG png;
        LoadFromBytes(png, original);
        ASSERT_TRUE(png.GrayScale());
        const TBytes saved = SaveToBytes(png);
        const auto chunks = ListChunks(saved);
        // The first chunk is the header: four bytes each of width and height, one of bit depth,
        // then the colour type at offset 9, where 0 means grey.
        EXPECT_EQ(chunks[0].Data[9], 0);
        EXPECT_EQ(ChunksOfType(chunks, "PLTE").size(), 1u);
        const TOracleImage before = Decode(original);
        const TOracleImage after = Decode(saved);
        EXPECT_EQ(after.Interlace, before.Interlace);
        // Levels as 8-bit values: 2-bit pictures are held as 4-bit ones, 16-bit ones as 8-bit.
        const auto level = [](const TOracleImage& image, uint32_t x, uint32_t y) {
            // Shallow samples are stretched to 0..255 so that different depths compare equal: a
            // 2-bit 2 gives 2 * 255 / 3 = 170, and so does the 4-bit 10, as 10 * 255 / 15.
            const unsigned sample = image.Sample(x, y, 0);
            return image.BitDepth >= 8 ? sample : sample * 255 / ((1u << image.BitDepth) - 1);
        };
        for (uint32_t y = 0; y < before.Height; ++y)
            for (uint32_t x = 0; x < before.Width; ++x)
                ASSERT_EQ(level(after, x, y), level(before, x, y))
                    << "pixel (" << x << ", " << y << ")";
    }
}

TEST(GLDPNG, FileSettingsSurviveASaveAndLoad)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(9, 7);
    TGLDPNG png;
    png.Assign(&bitmap);
    png.SetInterlaced(true);
    png.SetComment("a picture");
    // A gAMA chunk counts in steps of 1/100000, so this value is seven steps and can be compared
    // exactly after the load.
    png.SetGamma(0.00007);
    // The three bytes differ, as they do in the two colours below, so channels stored in the wrong
    // order would be noticed. The two resolutions differ by one for the same reason.
    png.SetSignificantBits(0x060708);
    png.SetPhysUnit(puMetre);
    png.SetPhysX(3780);
    png.SetPhysY(3781);
    png.SetBackgroundColor(0x102030);
    png.SetTransColor(0x405060);

    // These five settings have to be made before the load; made afterwards, the checks at the end
    // would pass whatever loading does.
    TGLDPNG loaded;
    loaded.SetIDATSize(1000);
    loaded.SetCompressLevel(pcMax);
    loaded.SetFilter(fiPaeth);
    loaded.SetRowKey("key");
    loaded.SetMacBinaryCheck(false);
    LoadFromBytes(loaded, SaveToBytes(png));
    EXPECT_TRUE(loaded.Interlaced());
    // The text does not come back as it was set: loading puts the keyword on a line of its own
    // before it and ends both lines with CR LF.
    EXPECT_EQ(loaded.Comment(), "Comment\r\na picture\r\n");
    EXPECT_EQ(loaded.Gamma(), 0.00007);
    EXPECT_EQ(loaded.SignificantBits(), 0x060708);
    EXPECT_EQ(loaded.PhysUnit(), puMetre);
    EXPECT_EQ(loaded.PhysX(), 3780);
    EXPECT_EQ(loaded.PhysY(), 3781);
    EXPECT_EQ(loaded.BackgroundColor(), 0x102030);
    EXPECT_EQ(loaded.TransColor(), 0x405060);
    // SetTransparent is not called in this test; giving the first graphic a transparent colour is
    // enough to make the loaded one transparent.
    EXPECT_TRUE(loaded.Transparent());
    EXPECT_FALSE(loaded.GrayScale());
    EXPECT_EQ(loaded.SourceBits(), 24);
    // Loading never touches the writer's own settings.
    EXPECT_EQ(loaded.IDATSize(), 1000);
    EXPECT_EQ(loaded.CompressLevel(), pcMax);
    EXPECT_EQ(loaded.Filter(), fiPaeth);
    EXPECT_EQ(loaded.RowKey(), "key");
    EXPECT_FALSE(loaded.MacBinaryCheck());
}

TEST(GLDPNG, AlphaSurvivesASaveAndLoad)
{
    TGLDPNG png;
    png.LoadFromFile(SuiteDir + "/basn6a08.png");
    ASSERT_TRUE(png.AlphaChannel());
    TGLDPNG loaded;
    LoadFromBytes(loaded, SaveToBytes(png));
    ASSERT_TRUE(loaded.AlphaChannel());
    for (int y = 0; y < png.Height(); ++y) {
        // The picture is 32 pixels wide, so an alpha row is 32 bytes at one byte a pixel and a
        // colour row below is 96 bytes at three.
        ASSERT_EQ(std::memcmp(loaded.AlphaBitmap().ScanLine(y), png.AlphaBitmap().ScanLine(y), 32),
                  0);
        ASSERT_EQ(std::memcmp(loaded.Bitmap().ScanLine(y), png.Bitmap().ScanLine(y), 96), 0);
    }
}

TEST(GLDPNG, TransparencyIsMirroredOnTheBitmap)
{
    TGLDPNG png;
    int changes = 0;
    png.OnChange = [&](TObject*) { ++changes; };
    png.SetTransparent(true);
    EXPECT_TRUE(png.Bitmap().Transparent());
    png.SetTransparent(false);
    EXPECT_FALSE(png.Bitmap().Transparent());
    // Each SetTransparent changes both the graphic and its bitmap but must notify once. The count
    // is checked here because the Assign below is not part of it.
    EXPECT_EQ(changes, 2);

    // The other direction: the flag of an assigned bitmap is taken over by the graphic.
    TBitmap transparent;
    transparent.SetSize(2, 2);
    transparent.SetTransparent(true);
    png.Assign(&transparent);
    EXPECT_TRUE(png.Transparent());

    TGLDPNG loaded;
    loaded.LoadFromFile(SuiteDir + "/tbrn2c08.png");
    EXPECT_TRUE(loaded.Transparent());
    EXPECT_TRUE(loaded.Bitmap().Transparent());
}

TEST(GLDPNG, AssignSharesThePictureBothWays)
{
    TGLDPNG png;
    png.LoadFromFile(SuiteDir + "/basn2c08.png");
    TBitmap bitmap;
    bitmap.Assign(&png);
    // Assigning hands over the same pixel storage instead of copying it, from graphic to bitmap
    // here and from graphic to graphic below.
    EXPECT_TRUE(bitmap.SharesPixelsWith(png.Bitmap()));
    TGLDPNG copy;
    int changes = 0;
    copy.OnChange = [&](TObject*) { ++changes; };
    copy.Assign(&png);
    EXPECT_TRUE(copy.Bitmap().SharesPixelsWith(png.Bitmap()));
    // The handler was set before Assign, so this counts all its notifications: taking over pixels
    // and settings together must raise just one.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(copy.PaletteModified());
}

TEST(GLDPNG, UnitRegistersAndRemovesThePngFormat)
{
    StartGLDPNG();
    EXPECT_EQ(FormatRegistry().ClassOfExtension("png"), &TGLDPNG::Class);
    const auto& entries = FormatRegistry().Entries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [](const TFileFormat& f) {
        return f.GraphicClass == &TGLDPNG::Class;
    });
    ASSERT_NE(entry, entries.end());
    EXPECT_EQ(entry->Extension, "png");
    EXPECT_EQ(entry->Description, "PNG Format");
    // The picture is given only a path, so this part has to run while the format is registered.
    TPicture picture;
    picture.LoadFromFile(SuiteDir + "/basn3p04.png");
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TGLDPNG");
    EXPECT_EQ(picture.Width(), 32);
    // The iterator found above points into the registry's list and must not be used after this
    // call, which takes the entry out.
    FinishGLDPNG();
    EXPECT_EQ(FormatRegistry().ClassOfExtension("png"), nullptr);
}

// Records progress events in three parallel lists: index i in each belongs to the same event. The
// handler keeps a pointer to the log, so the log must stay in place for as long as a graphic may
// call it.
struct TProgressLog {
    std::vector<TObject*> Senders;
    std::vector<TProgressStage> Stages;
    std::vector<int> Percents;
    TProgressEvent Handler()
    {
        return [this](TObject* sender, TProgressStage stage, uint8_t percent, bool, const TRect&,
                      const std::string&) {
            Senders.push_back(sender);
            Stages.push_back(stage);
            Percents.push_back(percent);
        };
    }
};

TEST(GLDPNG, ProgressArrivesFromTheBitmapThatIsWorkedOn)
{
    TGLDPNG png;
    TProgressLog loading;
    png.OnProgress = loading.Handler();
    png.LoadFromFile(SuiteDir + "/basi2c08.png");
    // Start, end and at least one step between them. Being fatal, this check also makes the
    // front() and back() calls below valid.
    ASSERT_GE(loading.Stages.size(), 3u);
    EXPECT_EQ(loading.Stages.front(), psStarting);
    EXPECT_EQ(loading.Stages.back(), psEnding);
    EXPECT_EQ(loading.Percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(loading.Percents.begin(), loading.Percents.end()));
    EXPECT_TRUE(std::all_of(loading.Senders.begin(), loading.Senders.end(),
                            [&](TObject* s) { return s == &png.Bitmap(); }));
    // The bitmap has the handler only while the work lasts; left in place, it would keep reporting
    // to this log later.
    EXPECT_FALSE(png.Bitmap().OnProgress);

    TProgressLog saving;
    png.OnProgress = saving.Handler();
    SaveToBytes(png);
    EXPECT_EQ(saving.Stages.front(), psStarting);
    EXPECT_EQ(saving.Stages.back(), psEnding);
    EXPECT_TRUE(std::is_sorted(saving.Percents.begin(), saving.Percents.end()));
    // Only the first sender is compared when saving, whereas loading requires the bitmap as the
    // sender of each event.
    EXPECT_EQ(saving.Senders.front(), &png.Bitmap());
    EXPECT_FALSE(png.Bitmap().OnProgress);
}

TEST(GLDPNG, DrawingLeavesTheTransparentEntryOut)
{
    TGLDPNG png;
    png.LoadFromFile(SuiteDir + "/tp1n3p08.png");
    ASSERT_TRUE(png.Transparent());
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(png.Width(), png.Height());
    // Green marks the pixels that drawing leaves alone: under a transparent source pixel it must
    // still be there, and elsewhere the source colour must have replaced it.
    target.Canvas().Brush.Color = 0x00FF00;
    target.Canvas().FillRect(Rect(0, 0, png.Width(), png.Height()));
    target.Canvas().Draw(0, 0, png);
    const TColor transparent = png.TransColor();
    int kept = 0;
    for (int y = 0; y < png.Height(); ++y)
        for (int x = 0; x < png.Width(); ++x) {
            const TColor source = png.Bitmap().Pixel(x, y);
            if (source == transparent) {
                ++kept;
                EXPECT_EQ(target.Pixel(x, y), 0x00FF00);
            } else {
                EXPECT_EQ(target.Pixel(x, y), source);
            }
        }
    // Without a single transparent pixel in the file the loop would never test what the test is
    // about.
    EXPECT_GT(kept, 0);
}

}  // namespace
