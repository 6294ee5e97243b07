/*
 * Exercises TBitmap from its empty state through row layout, resizing, format changes, palettes,
 * shared pixels, wrapped memory, transparency and loading. Many tests start from one 3 x 2
 * picture: FillSixColours draws it, and Pixels reads it back for comparison with SixColourPixels.
 * TOddGraphic stands in for a graphic that cannot be assigned to a bitmap. Colours are written
 * with blue in the high byte, so 0x0000FF is red.
 */
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "Exceptions.h"
#include "Streams.h"

namespace {

// A 3 x 2 picture of six distinct colours.
void FillSixColours(TBitmap& bitmap, TPixelFormat format = pf24bit)
{
    // Drawing happens in 24 bits, where each colour is stored exactly, and the wanted format comes
    // last. The picture thus goes through the format conversion instead of being drawn with an
    // existing colour table.
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(3, 2);
    const TColor colours[6] = {0x0000FF, 0x00FF00, 0xFF0000, 0x000000, 0xFFFFFF, 0x00FFFF};
    // The index runs along the rows from the top left: 4 is column 1 of row 1.
    for (int i = 0; i < 6; ++i) bitmap.SetPixel(i % 3, i / 3, colours[i]);
    bitmap.SetPixelFormat(format);
}

const std::vector<TColor> SixColourPixels = {0x0000FF, 0x00FF00, 0xFF0000,
                                             0x000000, 0xFFFFFF, 0x00FFFF};

// Reads in the same order as SixColourPixels, row by row from the top left.
std::vector<TColor> Pixels(const TBitmap& bitmap)
{
    std::vector<TColor> pixels;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) pixels.push_back(bitmap.Pixel(x, y));
    return pixels;
}

HPALETTE Palette(std::vector<PALETTEENTRY> entries)
{
    TLogPalette description;
    description.palPalEntry = std::move(entries);
    return CreatePalette(description);
}

// A graphic that knows no way to become a bitmap.
class TOddGraphic : public TGraphic {
public:
    VESK_GRAPHIC_CLASS()
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    void Draw(TCanvas&, const TRect&) override {}
    void SetWidth(int) override {}
    void SetHeight(int) override {}

protected:
    bool GetEmpty() const override { return true; }
    int GetWidth() const override { return 0; }
    int GetHeight() const override { return 0; }
};
// TGraphic is named as the parent class, and the class name is the one expected in the message of
// the refused Assign.
const TGraphicClassInfo TOddGraphic::Class{"TOddGraphic", &TGraphic::Class, CreateGraphic<TOddGraphic>};

}  // namespace

TEST(Bitmap, NewBitmapIsAnEmptyDeviceBitmap)
{
    TBitmap bitmap;
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
    EXPECT_EQ(PixelFormatToBits(pfDevice), 24);
    EXPECT_STREQ(bitmap.ClassName(), "TBitmap");
    EXPECT_TRUE(TBitmap::Class.InheritsFrom(&TGraphic::Class));
    // Inheritance is asked from the derived class towards its base; the other way round the answer
    // is no.
    EXPECT_FALSE(TGraphic::Class.InheritsFrom(&TBitmap::Class));
    EXPECT_STREQ(TBitmap::Class.Create()->ClassName(), "TBitmap");
    // The base class has pure virtual methods, so its class record cannot make an instance.
    EXPECT_THROW(TGraphic::Class.Create(), EInvalidGraphic);
}

TEST(Bitmap, RowsArePackedAndFourByteAligned)
{
    struct Row {
        TPixelFormat format;
        int width;
        size_t stride;
    };
    // Strides are whole 4-byte units: 33 pixels of 1 bit need 64 bits or 8 bytes. The 15-bit
    // format is stored in 16 bits, so 3 pixels fill 48 bits and also take 8 bytes.
    const Row rows[] = {{pf1bit, 33, 8},  {pf4bit, 9, 8},   {pf8bit, 5, 8},  {pf15bit, 3, 8},
                        {pf16bit, 2, 4},  {pf24bit, 5, 16}, {pf32bit, 3, 12}, {pfDevice, 1, 4}};
    for (const Row& row : rows) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(row.format);
        bitmap.SetSize(row.width, 2);
        EXPECT_EQ(bitmap.Stride(), row.stride) << row.format;
        // The positive distance shows that rows lie top-down in a bitmap's own memory.
        EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(0), static_cast<ptrdiff_t>(row.stride));
    }

    TBitmap mono;
    mono.SetPixelFormat(pf1bit);
    mono.SetSize(9, 1);
    // Nine pixels reach into a second byte, and both are cleared so that only the two pixels set
    // below count. The leftmost pixel is the highest bit: pixel 1 gives 0x40, and pixel 8 starts
    // the next byte with 0x80.
    std::fill(mono.ScanLine(0), mono.ScanLine(0) + 2, 0);
    mono.SetPixel(1, 0, clWhite);
    mono.SetPixel(8, 0, clWhite);
    EXPECT_EQ(mono.ScanLine(0)[0], 0x40);
    EXPECT_EQ(mono.ScanLine(0)[1], 0x80);

    TBitmap nibbles;
    nibbles.SetPixelFormat(pf4bit);
    nibbles.SetSize(2, 1);
    // The left pixel sits in the high nibble.
    nibbles.ScanLine(0)[0] = 0x9F;  // bright red, then white in the 16-colour table
    EXPECT_EQ(nibbles.Pixel(0, 0), 0x0000FF);
    EXPECT_EQ(nibbles.Pixel(1, 0), 0xFFFFFF);
}

TEST(Bitmap, SizeChangesKeepTheOverlapAndWhitenTheRest)
{
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit, pfDevice}) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(3, 3);
        bitmap.SetPixel(1, 1, clBlack);
        // The width grows while the height shrinks, so pixel (1, 1) lies in the overlap and (8, 1)
        // in the new area.
        bitmap.SetSize(9, 2);
        EXPECT_EQ(bitmap.Pixel(1, 1), clBlack) << format;
        EXPECT_EQ(bitmap.Pixel(0, 0), clWhite) << format;
        EXPECT_EQ(bitmap.Pixel(8, 1), clWhite) << format;
        // A width of zero is enough to make the picture empty.
        bitmap.SetWidth(0);
        EXPECT_TRUE(bitmap.Empty());
    }
    TBitmap bitmap;
    EXPECT_THROW(bitmap.SetWidth(-1), EInvalidGraphic);
    // This asks for 2 to the power of 40 pixels, and the failed call must leave the bitmap empty.
    EXPECT_THROW(bitmap.SetSize(1 << 20, 1 << 20), EOutOfMemory);
    EXPECT_TRUE(bitmap.Empty());
}

TEST(Bitmap, PixelFormatChangesKeepThePicture)
{
    const std::vector<TColor>& original = SixColourPixels;
    // 15- and 16-bit keep these colours exactly: full and zero channels survive the widening.
    for (TPixelFormat format : {pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
        TBitmap bitmap;
    FillSixColours(bitmap, format);
        EXPECT_EQ(bitmap.PixelFormat(), format);
        EXPECT_EQ(Pixels(bitmap), original) << "format " << format;
        // Going back shows that the colours were really stored and not just reported.
        bitmap.SetPixelFormat(pf24bit);
        EXPECT_EQ(Pixels(bitmap), original) << "back from format " << format;
    }
    // Six colours do not fit one bit: each goes to the nearer of black and white.
    TBitmap mono;
    FillSixColours(mono, pf1bit);
    // Red, green and blue each have one full channel and are nearer to black, while yellow has two
    // and is nearer to white.
    EXPECT_EQ(Pixels(mono), (std::vector<TColor>{0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF}));
}

TEST(Bitmap, ReductionOfManyColoursUsesTheNearestTableColour)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(300, 1);
    // Green is 10 for the first 256 pixels and 60 for the rest, so all 300 colours differ and
    // cannot fit a table of 256.
    for (int x = 0; x < 300; ++x)
        bitmap.SetPixel(x, 0, static_cast<TColor>(RGB(x % 256, x / 256 * 50 + 10, 240)));
    bitmap.SetPixelFormat(pf8bit);
    EXPECT_EQ(bitmap.Palette()->Entries.size(), 256u);
    // (100, 10, 240) is nearest to the cube colour (102, 0, 255).
    EXPECT_EQ(bitmap.Pixel(100, 0), static_cast<TColor>(RGB(102, 0, 255)));
    bitmap.SetPixelFormat(pf4bit);
    // The second reduction starts from the 8-bit result, not from the colours first drawn.
    EXPECT_EQ(bitmap.Pixel(0, 0), static_cast<TColor>(RGB(0, 0, 255)));
}

TEST(Bitmap, IndexedFormatsKeepTheirIndicesAndPalette)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(4, 1);
    // Entries 1 and 2 have the same colour on purpose. A conversion that went by colour would
    // merge them, while one that keeps indices leaves the 2 in place.
    bitmap.SetPalette(Palette({{1, 2, 3, 0}, {4, 5, 6, 0}, {4, 5, 6, 0}}));
    for (int x = 0; x < 4; ++x) bitmap.ScanLine(0)[x] = static_cast<uint8_t>(x % 3);
    bitmap.SetPixelFormat(pf4bit);
    EXPECT_EQ(bitmap.Palette()->Entries.size(), 3u);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0x01);  // indices 0, 1
    EXPECT_EQ(bitmap.ScanLine(0)[1], 0x20);  // indices 2, 0: the duplicate entry is kept
    bitmap.SetPixelFormat(pf8bit);
    EXPECT_EQ(bitmap.ScanLine(0)[2], 2);
}

TEST(Bitmap, PaletteChangesRecolourIndexedPixels)
{
    TBitmap bitmap;
    FillSixColours(bitmap, pf8bit);
    const std::vector<uint8_t> indices(bitmap.ScanLine(0), bitmap.ScanLine(0) + 3);
    // The palette has 300 entries, more than 8 bits can index, so only 256 may remain.
    std::vector<PALETTEENTRY> grey(300, PALETTEENTRY{7, 7, 7, 0});
    bitmap.SetPalette(Palette(grey));
    EXPECT_EQ(bitmap.Palette()->Entries.size(), 256u);
    // A new palette changes the meaning of the indices, not the indices themselves, so the pixel
    // below turns grey.
    EXPECT_EQ(std::vector<uint8_t>(bitmap.ScanLine(0), bitmap.ScanLine(0) + 3), indices);
    EXPECT_EQ(bitmap.Pixel(0, 0), 0x070707);
    EXPECT_TRUE(bitmap.PaletteModified());
    bitmap.SetPalette(nullptr);
    EXPECT_EQ(bitmap.Palette(), DefaultPalette(pf8bit));

    TBitmap truecolour;
    FillSixColours(truecolour, pf24bit);
    const HPALETTE palette = Palette(grey);
    // A true-colour bitmap keeps the palette handle as given, and its pixels do not depend on it.
    truecolour.SetPalette(palette);
    EXPECT_EQ(truecolour.Palette(), palette);
    EXPECT_EQ(truecolour.Pixel(0, 0), 0x0000FF);
}

TEST(Bitmap, CopiesSharePixelsUntilOneChanges)
{
    TBitmap original;
    FillSixColours(original);
    TBitmap copy;
    int changes = 0;
    copy.OnChange = [&changes](TObject*) { ++changes; };
    copy.Assign(&original);
    EXPECT_TRUE(copy.SharesPixelsWith(original));
    EXPECT_EQ(changes, 1);
    // The write goes through a plain pointer that the bitmap cannot watch, so the pixels must be
    // separated when ScanLine is called.
    copy.ScanLine(0)[0] = 0x12;
    EXPECT_FALSE(copy.SharesPixelsWith(original));
    EXPECT_EQ(Pixels(original), SixColourPixels);

    // The other direction: the source changes this time, and the copy must keep its old format.
    copy.Assign(&original);
    original.SetPixelFormat(pf8bit);
    EXPECT_EQ(copy.PixelFormat(), pf24bit);
    // Assigning null empties this bitmap alone; the former source still has its picture.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(original.Width(), 3);
}

TEST(Bitmap, WrappedBottomUpMemoryShowsItsLastRowAtTheTop)
{
    // The first four bytes are the bottom row, with blue set, and the last four the top row, with
    // red set. Red must therefore appear at (0, 0).
    std::shared_ptr<uint8_t[]> memory(new uint8_t[8]{0xFF, 0, 0, 0, 0, 0, 0xFF, 0});
    auto image = WrapBitmapImage(1, 2, pf32bit, nullptr, memory, true);
    TBitmap bitmap;
    bitmap.SetImage(image);
    EXPECT_EQ(bitmap.Pixel(0, 0), 0x0000FF);
    EXPECT_EQ(bitmap.Pixel(0, 1), 0xFF0000);
    // Writes through the wrapped image reach the memory; a shared image is copied first.
    image->Row(0)[1] = 0x80;
    // Row 0 of the image starts at byte 4 of the memory, so its byte 1 is memory[5].
    EXPECT_EQ(memory[5], 0x80);
    // Giving up this reference leaves the bitmap as the only holder. Otherwise the ScanLine call
    // below would work on a copy and the write would not reach memory[2].
    image.reset();
    bitmap.ScanLine(1)[2] = 0x40;
    EXPECT_EQ(memory[2], 0x40);
}

TEST(Bitmap, AssigningAnUnknownGraphicIsRefused)
{
    TBitmap bitmap;
    FillSixColours(bitmap);
    TOddGraphic odd;
    try {
        bitmap.Assign(&odd);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "TOddGraphic を TBitmap に代入することはできません");
    }
    EXPECT_EQ(bitmap.Width(), 3);
}

TEST(Bitmap, TransparentColourIsTheBottomLeftPixelUnlessFixed)
{
    TBitmap bitmap;
    FillSixColours(bitmap);
    EXPECT_EQ(bitmap.TransparentMode(), tmAuto);
    // The bottom left pixel is (0, 1), the fourth colour of the picture, which is black.
    EXPECT_EQ(bitmap.TransparentColor(), 0x000000);
    // Setting a colour also switches the mode to fixed.
    bitmap.SetTransparentColor(0x00FF00);
    EXPECT_EQ(bitmap.TransparentMode(), tmFixed);
    EXPECT_EQ(bitmap.TransparentColor(), 0x00FF00);
    bitmap.SetTransparent(true);
    TBitmap copy;
    copy.Assign(&bitmap);
    EXPECT_TRUE(copy.Transparent());
    EXPECT_EQ(copy.TransparentColor(), 0x00FF00);
    bitmap.SetTransparentMode(tmAuto);
    EXPECT_EQ(bitmap.TransparentColor(), 0x000000);
}

TEST(Bitmap, ScanLineOutsideThePictureIsRefused)
{
    TBitmap bitmap;
    FillSixColours(bitmap);
    // The picture has two rows, so 2 is the first index past the end.
    EXPECT_THROW(bitmap.ScanLine(2), EInvalidGraphic);
    EXPECT_THROW(bitmap.ScanLine(-1), EInvalidGraphic);
    EXPECT_THROW(bitmap.SetPixelFormat(pfCustom), EInvalidGraphic);
}

TEST(Bitmap, FailedLoadKeepsThePicture)
{
    TBitmap bitmap;
    FillSixColours(bitmap);
    // The text begins with the BMP signature and is longer than the 14-byte file header, so
    // neither check alone would refuse it.
    const std::string garbage = "BMnot a bitmap at all";
    TMemoryViewStream stream(garbage.data(), static_cast<int64_t>(garbage.size()));
    EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic);
    EXPECT_EQ(Pixels(bitmap), SixColourPixels);
}

TEST(Bitmap, LoadStopsAtTheEndOfTheFile)
{
    TBitmap source;
    FillSixColours(source);
    TMemoryStream stream;
    source.SaveToStream(stream);
    // The size of the first file marks where its load must stop. The second load starts there and
    // would miss its header if the first had read further.
    const int64_t fileSize = stream.Size();
    source.SaveToStream(stream);
    stream.WriteBuffer("tail", 4);
    stream.SetPosition(0);
    TBitmap first;
    first.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), fileSize);
    TBitmap second;
    second.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), 2 * fileSize);
    EXPECT_EQ(Pixels(second), Pixels(source));
}
