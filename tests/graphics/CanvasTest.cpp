/*
 * Draws a small four-colour picture onto plain bitmaps and compares the outcome as text. FillBlank
 * prepares the target, FillQuad the source, and Rows turns the target into one letter per pixel,
 * so that a wrong pixel shows by its place in the string. Colours are written with red in the low
 * byte: 0x0000FF is red.
 */
#include <gtest/gtest.h>

#include "Canvas.h"

namespace {

// A 2 x 2 picture: red, green / blue, white.
void FillQuad(TBitmap& bitmap)
{
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 2);
    bitmap.SetPixel(0, 0, 0x0000FF);
    bitmap.SetPixel(1, 0, 0x00FF00);
    bitmap.SetPixel(0, 1, 0xFF0000);
    bitmap.SetPixel(1, 1, 0xFFFFFF);
}

void FillBlank(TBitmap& bitmap, int width, int height, TPixelFormat format = pf24bit)
{
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    bitmap.Canvas().Brush.Color = 0x123456;
    bitmap.Canvas().FillRect(Rect(0, 0, width, height));
}

// A dot is the background of FillBlank. A question mark is a colour the tests never put in, such
// as a blend of two neighbours.
std::string Rows(const TBitmap& bitmap)
{
    std::string text;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            switch (bitmap.Pixel(x, y)) {
            case 0x0000FF: text += 'R'; break;
            case 0x00FF00: text += 'G'; break;
            case 0xFF0000: text += 'B'; break;
            case 0xFFFFFF: text += 'W'; break;
            case 0x123456: text += '.'; break;
            default: text += '?';
            }
        }
        text += '/';
    }
    return text;
}

}  // namespace

TEST(Canvas, StretchDrawSamplesTheNearestPixel)
{
    struct Row {
        const char* name;
        TRect rect;
        const char* expected;
    };
    // A rectangle whose right lies before its left mirrors the picture. In the clipped row the
    // picture is doubled to 4 x 4 and its first row and column fall outside, which leaves
    // RGG/BWW/BWW.
    const Row rows[] = {
        {"doubled", Rect(0, 0, 4, 4), "RRGG/RRGG/BBWW/BBWW/"},
        {"own size at an offset", Rect(1, 1, 3, 3), "..../.RG./.BW./..../"},
        {"shrunk to one pixel", Rect(0, 0, 1, 1), "W.../..../..../..../"},
        {"mirrored", Rect(4, 0, 0, 2), "GGRR/WWBB/..../..../"},
        {"upside down", Rect(0, 2, 2, 0), "BW../RG../..../..../"},
        {"clipped", Rect(-1, -1, 3, 3), "RGG./BWW./BWW./..../"},
        {"outside", Rect(5, 5, 7, 7), "..../..../..../..../"},
        {"empty", Rect(0, 0, 0, 4), "..../..../..../..../"},
    };
    for (const Row& row : rows) {
        TBitmap target;
    FillBlank(target, 4, 4);
        TBitmap source;
    FillQuad(source);
        target.Canvas().StretchDraw(row.rect, source);
        EXPECT_EQ(Rows(target), row.expected) << row.name;
    }
}

TEST(Canvas, DrawPlacesThePictureInItsOwnSize)
{
    TBitmap target;
    FillBlank(target, 3, 3);
    TBitmap source;
    FillQuad(source);
    int changes = 0;
    // Attached after FillBlank, so that the fill is not counted.
    target.OnChange = [&changes](TObject*) { ++changes; };
    target.Canvas().Draw(1, 0, source);
    EXPECT_EQ(Rows(target), ".RG/.BW/.../");
    EXPECT_GT(changes, 0);
}

TEST(Canvas, TransparentPicturesLeaveTheirColourOut)
{
    TBitmap target;
    FillBlank(target, 2, 2);
    TBitmap source;
    FillQuad(source);
    source.SetTransparent(true);  // automatic colour: the bottom-left pixel, blue
    target.Canvas().Draw(0, 0, source);
    EXPECT_EQ(Rows(target), "RG/.W/");
}

TEST(Canvas, DrawingIntoAnIndexedBitmapUsesTheNearestColour)
{
    TBitmap target;
    FillBlank(target, 2, 2, pf4bit);
    TBitmap source;
    FillQuad(source);
    target.Canvas().StretchDraw(Rect(0, 0, 2, 2), source);
    EXPECT_EQ(Rows(target), "RG/BW/");
}

TEST(Canvas, DrawingABitmapOntoItselfReadsTheOriginal)
{
    TBitmap bitmap;
    FillQuad(bitmap);
    // Copying pixel by pixel in place would put green over red and then read that green back,
    // giving GG/WW/.
    bitmap.Canvas().StretchDraw(Rect(2, 0, 0, 2), bitmap);
    EXPECT_EQ(Rows(bitmap), "GR/WB/");
}
