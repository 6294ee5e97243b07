// Turning stored pixels upright. Which way each orientation turns is checked end to end on
// pictures made by netpbm (tests/cli/PhotoMetadataTest.cpp); here: what every pixel format keeps.
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "Orientation.h"

namespace {

// A 3 x 2 picture of black and white in a pattern no turn maps onto itself, in format.
void DrawPattern(TBitmap& bitmap, TPixelFormat format)
{
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(3, 2);
    const TColor colours[6] = {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000};
    for (int i = 0; i < 6; ++i) bitmap.SetPixel(i % 3, i / 3, colours[i]);
}

struct TFormatRow {
    const char* Name;
    TPixelFormat Format;
    TPixelFormat Turned;
};

class OrientationFormats : public ::testing::TestWithParam<TFormatRow> {};

// A quarter turn clockwise (orientation 6 shown): the stored left column becomes the top row.
TEST_P(OrientationFormats, KeepEveryColourAtItsTurnedPlace)
{
    TBitmap stored;
    DrawPattern(stored, GetParam().Format);
    TBitmap bitmap;
    bitmap.Assign(&stored);
    TurnUpright(bitmap, 6);
    ASSERT_EQ(bitmap.Width(), 2);
    ASSERT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(bitmap.PixelFormat(), GetParam().Turned);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(bitmap.Pixel(x, y), stored.Pixel(y, 1 - x)) << "pixel (" << x << ", " << y << ")";
    EXPECT_EQ(stored.Width(), 3) << "the stored picture's copy must not change";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OrientationFormats,
    ::testing::Values(TFormatRow{"one_bit", pf1bit, pf8bit}, TFormatRow{"four_bits", pf4bit, pf8bit},
                      TFormatRow{"eight_bits", pf8bit, pf8bit}, TFormatRow{"sixteen_bits", pf16bit, pf16bit},
                      TFormatRow{"twenty_four_bits", pf24bit, pf24bit},
                      TFormatRow{"thirty_two_bits", pf32bit, pf32bit}),
    [](const ::testing::TestParamInfo<TFormatRow>& info) { return std::string(info.param.Name); });

TEST(Orientation, ValuesOutsideOneToEightLeaveThePicture)
{
    for (const int value : {0, 1, 9, -3, 65535}) {
        TBitmap bitmap;
        TBitmap before;
        DrawPattern(bitmap, pf24bit);
        DrawPattern(before, pf24bit);
        TurnUpright(bitmap, value);
        EXPECT_EQ(bitmap.Width(), 3) << "orientation " << value;
        EXPECT_EQ(bitmap.Pixel(0, 0), before.Pixel(0, 0)) << "orientation " << value;
    }
}

TEST(Orientation, KeepsTheFourthByteOfThirtyTwoBitPixels)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(2, 1);
    bitmap.ScanLine(0)[3] = 0x11;
    bitmap.ScanLine(0)[7] = 0x22;
    TurnUpright(bitmap, 2);
    EXPECT_EQ(bitmap.ScanLine(0)[3], 0x22);
    EXPECT_EQ(bitmap.ScanLine(0)[7], 0x11);
}

}  // namespace
