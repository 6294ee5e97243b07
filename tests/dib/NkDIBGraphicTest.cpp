/*
 * Checks a DIB graphic class end to end: fixture files or painted bitmaps go in through Load or
 * Assign, and the results are read back from saved bytes, the raw header and pixels of the
 * internal body, or the text of the rendered colours. Bodies are reference counted and shared
 * between graphics, so many tests compare body pointers and counts to see when a change makes a
 * separate copy. Failure cases check the exact message and also that the earlier picture survived.
 * Some tests alter state shared by the whole process, namely DefaultUseFMO, the clipboard and the
 * format registry, and set it back before later code relies on it.
 */
#include <tuple>

#include "Canvas.h"
#include "Clipboard.h"
#include "DibTestSupport.h"
#include "RleCases.h"
#include "FileFormats.h"
#include "Gdi.h"
#include "Picture.h"

namespace {

// Copies the written bytes into a vector of their own, because the stream and its memory are gone
// once this returns.
std::vector<uint8_t> Save(TNkDIB& dib)
{
    TMemoryStream stream;
    dib.SaveToStream(stream);
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

// Reads through a view over the caller's bytes, so the vector must outlive the call. Exceptions
// from the load pass straight through, which the failure tests depend on.
void Load(TNkDIB& dib, const std::vector<uint8_t>& bytes)
{
    TMemoryViewStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    dib.LoadFromStream(stream);
}

// Reads the pixel data offset that a BMP file header keeps in bytes 10 to 13. The buffer must hold
// at least 14 bytes; memcpy avoids a misaligned read, and the value is taken in the host's byte
// order, which fits BMP on a little-endian machine.
uint32_t OffBits(const std::vector<uint8_t>& file)
{
    uint32_t value;
    std::memcpy(&value, file.data() + 10, 4);
    return value;
}

// Each call makes a new shared object, so comparing two handles tests identity and not equal
// colours.
HPALETTE Palette(std::vector<PALETTEENTRY> entries)
{
    auto palette = std::make_shared<TPaletteObject>();
    palette->Entries = std::move(entries);
    return palette;
}

// A bitmap of the given format whose pixels count through colours.
void Paint(TBitmap& bitmap, TPixelFormat format, int width, int height)
{
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    // The casts wrap channels above 255. At the 5 by 3 size used below the largest values are 160,
    // 120 and 150, so nothing wraps there.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, static_cast<TColor>(RGB(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60),
                                                          static_cast<uint8_t>((x + y) * 25))));
}

TEST(NkDIBGraphic, ANewDIBIsOneBlackPixelOfEightBits)
{
    TNkDIB dib;
    EXPECT_TRUE(dib.UseFMO());
    EXPECT_FALSE(dib.Empty());
    EXPECT_TRUE(dib.PaletteModified());
    const std::vector<uint8_t> file = Save(dib);
    // 14 bytes of file header, 40 of info header and 256 colours of 4 bytes put the pixels at
    // 1078; the single one-byte row is padded to 4, giving 1082.
    EXPECT_EQ(1082u, file.size());
    EXPECT_EQ(1078u, OffBits(file));
    // Everything from byte 54 on is zero, meaning a black colour table followed by one padded row
    // with index 0.
    EXPECT_EQ(std::vector<uint8_t>(1024 + 4, 0), std::vector<uint8_t>(file.begin() + 54, file.end()));
}

TEST(NkDIBGraphic, SizeAndDepthChangesMakeBlankPictures)
{
    TNkDIB dib;
    Load(dib, ReadBytes(DibFixture("4bit.bmp")));
    int changes = 0;
    // Counts notifications so that setters which leave the picture alone can be told from those
    // that replace it.
    dib.OnChange = [&](TObject*) { ++changes; };
    dib.SetWidth(20);
    EXPECT_EQ(1, changes);
    EXPECT_EQ(20, dib.Width());
    EXPECT_EQ(7, dib.Height());
    EXPECT_EQ(4, dib.BitCount());
    EXPECT_EQ(16u, dib.InternalDIB()->DIB.Header().biClrUsed);
    // 20 pixels of 4 bits take 10 bytes, padded to 12 for each of the 7 rows. The old pixels are
    // cleared instead of being cropped or stretched, and the colour table is blanked as well.
    EXPECT_EQ(std::vector<uint8_t>(7 * 12, 0), Pixels(dib.InternalDIB()->DIB));
    EXPECT_EQ(0, dib.InternalDIB()->DIB.BitmapInfo.bmiColors[3].rgbGreen);

    dib.SetHeight(-20);
    EXPECT_EQ(-20, dib.InternalDIB()->DIB.Header().biHeight);
    const TNkInternalDIB* topDown = dib.InternalDIB();
    // Only the magnitude counts when a height is compared: asking for 20 on a DIB stored as -20
    // keeps the same top-down body and reports no change.
    dib.SetHeight(20);
    EXPECT_EQ(topDown, dib.InternalDIB());
    dib.SetWidth(20);
    EXPECT_EQ(topDown, dib.InternalDIB());
    EXPECT_EQ(2, changes);

    dib.SetBitCount(24);
    EXPECT_EQ(0u, dib.InternalDIB()->DIB.Header().biClrUsed);
    // The body built for a new depth is bottom-up, so the stored height turns from -20 to 20 here.
    EXPECT_EQ(20, dib.InternalDIB()->DIB.Header().biHeight);
    dib.SetBitCount(1);
    EXPECT_EQ(2u, dib.InternalDIB()->DIB.Header().biClrUsed);

    EXPECT_RAISES(dib.SetWidth(0), ENkDIBInvalidDIBPara, "TNkDIB.SetWidth: Invalid Width");
    EXPECT_RAISES(dib.SetWidth(-3), ENkDIBInvalidDIBPara, "TNkDIB.SetWidth: Invalid Width");
    EXPECT_RAISES(dib.SetHeight(0), ENkDIBInvalidDIBPara, "TNkDIB.SetWidth: Invalid Height");
    // Only a few depths are accepted. A refused value must leave the current depth of 1 in place,
    // which the check after the loop confirms.
    for (int bits : {0, 2, 16, 32})
        EXPECT_RAISES(dib.SetBitCount(bits), ENkDIBInvalidDIBPara, "TNkDIB.SetBitCount: Invalid BitCount");
    EXPECT_EQ(1, dib.BitCount());
}

TEST(NkDIBGraphic, SetPaletteFillsTheColourTable)
{
    TNkDIB dib;
    Load(dib, ReadBytes(DibFixture("24bit.bmp")));
    const std::vector<uint8_t> pixels = Pixels(dib.InternalDIB()->DIB);
    std::vector<PALETTEENTRY> sixteen;
    // Each entry has its own value per channel, so a swapped channel order would show: entry 10 is
    // 10, 20, 30 and its blue must come out as 30.
    for (uint8_t i = 0; i < 16; ++i) sixteen.push_back({i, static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i), 0});
    HPALETTE palette = Palette(sixteen);
    dib.SetPalette(palette);
    EXPECT_EQ(palette, dib.Palette());
    const std::vector<uint8_t> file = Save(dib);
    // 14 + 40 + 16 * 4 = 118. A 24-bit DIB needs no colour table to show its pixels, yet a palette
    // set on it is stored in the file and moves the pixel offset.
    EXPECT_EQ(118u, OffBits(file));
    EXPECT_EQ(16u, dib.InternalDIB()->DIB.Header().biClrUsed);
    EXPECT_EQ(30, dib.InternalDIB()->DIB.BitmapInfo.bmiColors[10].rgbBlue);
    EXPECT_EQ(pixels, Pixels(dib.InternalDIB()->DIB));

    // A palette without entries is refused before the table is touched, so the 16 colours from the
    // earlier call remain.
    EXPECT_RAISES(dib.SetPalette(Palette({})), ENkDIBInvalidPalette, "TNkDIB.SetPalette: Invalid Palette");
    EXPECT_EQ(16u, dib.InternalDIB()->DIB.Header().biClrUsed);

    // A colour table holds at most 256 entries, so the other 44 of these 300 are dropped.
    dib.SetPalette(Palette(std::vector<PALETTEENTRY>(300, PALETTEENTRY{9, 9, 9, 0})));
    EXPECT_EQ(256u, dib.InternalDIB()->DIB.Header().biClrUsed);

    // At 24 bits the pixels carry their own colours, so the table can go entirely and no palette
    // is left to return.
    dib.SetPalette(nullptr);
    EXPECT_EQ(0u, dib.InternalDIB()->DIB.Header().biClrUsed);
    EXPECT_FALSE(dib.Palette());
}

// Without a palette an indexed DIB keeps its colour table: its file must read back.
TEST(NkDIBGraphic, RemovingThePaletteOfAnIndexedDIBKeepsItsColours)
{
    TNkDIB dib;
    Load(dib, ReadBytes(DibFixture("8bit.bmp")));
    const std::string before = RgbText(dib);
    dib.SetPalette(nullptr);
    EXPECT_EQ(256u, dib.InternalDIB()->DIB.Header().biClrUsed);
    TNkDIB again;
    Load(again, Save(dib));
    EXPECT_EQ(before, RgbText(again));
}

TEST(NkDIBGraphic, CopiesShareTheBodyUntilOneChanges)
{
    TNkDIB first;
    // Set before the load to show that loading keeps these settings, and that Assign later carries
    // them over along with the body.
    first.MaskColor = 0x123456;
    first.ConvertMode = cmHigh;
    Load(first, ReadBytes(DibFixture("8bit.bmp")));
    TNkDIB second;
    second.Assign(&first);
    EXPECT_EQ(first.InternalDIB(), second.InternalDIB());
    EXPECT_EQ(2, first.InternalDIB()->RefCount);
    EXPECT_EQ(0x123456, second.MaskColor);
    EXPECT_EQ(cmHigh, second.ConvertMode);
    // Assigning a graphic to itself must not release or add a reference; a wrong order of release
    // and share could free the body.
    second.Assign(&second);
    EXPECT_EQ(2, first.InternalDIB()->RefCount);

    const RGBQUAD firstColor = first.InternalDIB()->DIB.BitmapInfo.bmiColors[0];
    // The first write to a shared body splits it: second gets its own, both counts fall to 1, and
    // the table seen through first stays as it was.
    second.SetPalette(Palette({{1, 2, 3, 0}}));
    EXPECT_NE(first.InternalDIB(), second.InternalDIB());
    EXPECT_EQ(1, first.InternalDIB()->RefCount);
    EXPECT_EQ(1, second.InternalDIB()->RefCount);
    EXPECT_EQ(0, std::memcmp(&firstColor, &first.InternalDIB()->DIB.BitmapInfo.bmiColors[0], 4));
    EXPECT_EQ(256u, first.InternalDIB()->DIB.Header().biClrUsed);

    TNkDIB third;
    third.Assign(&first);
    const std::vector<uint8_t> pixels = Pixels(first.InternalDIB()->DIB);
    // Conversion must also leave the shared body alone. Going from 8 to 24 bits loses no colour,
    // so both graphics still render the same.
    third.SetPixelFormat(nk24Bit);
    EXPECT_EQ(nk8Bit, first.PixelFormat());
    EXPECT_EQ(pixels, Pixels(first.InternalDIB()->DIB));
    EXPECT_EQ(RgbText(first), RgbText(third));
    {
        TNkDIB fourth;
        fourth.Assign(&first);
        // The count is 2 while fourth lives and returns to 1 after the scope, showing that
        // destruction gives its reference back.
        EXPECT_EQ(2, first.InternalDIB()->RefCount);
    }
    EXPECT_EQ(1, first.InternalDIB()->RefCount);

    // Assigning nothing resets to the initial picture, one pixel of 8 bits, instead of leaving the
    // graphic without a body.
    first.Assign(nullptr);
    EXPECT_EQ(1, first.Width());
    EXPECT_EQ(8, first.BitCount());
}

TEST(NkDIBGraphic, BodiesKeepTheirMemoryKind)
{
    // The default is read when a graphic is constructed, so it is switched for that one line and
    // restored at once to keep other graphics and tests on file mappings.
    DefaultUseFMO = false;
    TNkDIB heap;
    DefaultUseFMO = true;
    EXPECT_FALSE(heap.UseFMO());
    Load(heap, ReadBytes(DibFixture("24bit.bmp")));
    // Load, resize and conversion each need storage for a new picture, and each must take the
    // memory kind from the graphic's present body and not from the global default, which is true
    // again by now.
    heap.SetWidth(3);
    heap.SetPixelFormat(nk8Bit);
    EXPECT_FALSE(heap.UseFMO());
    EXPECT_EQ(nullptr, heap.InternalDIB()->DIB.FileMapping);

    TNkDIB mapped;
    // Constructed under the mapped default, this graphic takes on the heap kind because Assign
    // shares the source's body, and it keeps that kind when the conversion builds a new one.
    mapped.Assign(&heap);
    EXPECT_FALSE(mapped.UseFMO());
    mapped.SetPixelFormat(nk24Bit);
    EXPECT_FALSE(mapped.UseFMO());

    TNkDIB shared;
    Load(shared, ReadBytes(DibFixture("24bit.bmp")));
    EXPECT_NE(nullptr, shared.InternalDIB()->DIB.FileMapping);
}

TEST(NkDIBGraphic, AFailedLoadKeepsThePicture)
{
    TNkDIB dib;
    Load(dib, ReadBytes(DibFixture("4bit.bmp")));
    const TNkInternalDIB* body = dib.InternalDIB();
    std::vector<uint8_t> broken = ReadBytes(DibFixture("24bit.bmp"));
    // The info header starts at byte 14 and keeps its bit count 14 bytes further on, hence 28. A
    // depth of 7 is invalid, so the load must fail.
    broken[28] = 7;  // biBitCount
    EXPECT_THROW(Load(dib, broken), ENkDIBInvalidDIB);
    // The same pointer proves that the new data is checked before the old body is let go.
    EXPECT_EQ(body, dib.InternalDIB());
    EXPECT_EQ(4, dib.BitCount());
}

TEST(NkDIBGraphic, AssignedBitmapsBecomeDIBsOfTheirDepth)
{
    struct Row {
        const char* name;
        TPixelFormat format;
        int bits;
        uint32_t colors;
    };
    // Formats of more than 8 bits, and the device format, become 24-bit DIBs without a colour
    // table; indexed formats keep their depth and get a full table of 2, 16 or 256 entries.
    const Row rows[] = {
        {"display", pfDevice, 24, 0}, {"32 bits", pf32bit, 24, 0}, {"16 bits", pf16bit, 24, 0},
        {"15 bits", pf15bit, 24, 0},  {"24 bits", pf24bit, 24, 0}, {"8 bits", pf8bit, 8, 256},
        {"4 bits", pf4bit, 4, 16},    {"1 bit", pf1bit, 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TBitmap bitmap;
        Paint(bitmap, row.format, 5, 3);
        TNkDIB dib;
        int changes = 0;
        dib.OnChange = [&](TObject*) { ++changes; };
        dib.Assign(&bitmap);
        EXPECT_EQ(1, changes);
        const BITMAPINFOHEADER& h = dib.InternalDIB()->DIB.Header();
        EXPECT_EQ(row.bits, h.biBitCount);
        EXPECT_EQ(row.colors, h.biClrUsed);
        EXPECT_EQ(3, h.biHeight);
        // 3780 pixels per metre is 96 dots per inch, rounded from 96 / 0.0254 = 3779.5.
        EXPECT_EQ(3780, h.biXPelsPerMeter);
        EXPECT_EQ(RgbText(bitmap), RgbText(dib));
    }
    TBitmap empty;
    TNkDIB dib;
    // A bitmap without a size cannot become a DIB; the graphic keeps its initial one-pixel
    // picture.
    EXPECT_RAISES(dib.Assign(&empty), ENkDIBInvalidDIBPara, "TNkInternalDIB.CreateDIB: Invalid Parameters");
    EXPECT_EQ(1, dib.Width());
}

TEST(NkDIBGraphic, AssignedToABitmapInTheMatchingFormat)
{
    struct Row {
        const char* file;
        TPixelFormat format;
        int width, height;
    };
    const Row rows[] = {
        {"1bit", pf1bit, 13, 7},  {"4bit", pf4bit, 13, 7},    {"4bit-rle", pf4bit, 9, 4},
        {"8bit", pf8bit, 13, 7},  {"8bit-rle", pf8bit, 13, 7}, {"24bit-top-down", pf24bit, 13, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        TNkDIB dib;
        // A halftone draw mode must not affect the conversion: the pixels have to equal the
        // fixture's exactly, and the mode must still be set afterwards.
        dib.DrawMode = dmHalfTone;
        Load(dib, ReadBytes(DibFixture(std::string(row.file) + ".bmp")));
        TBitmap bitmap;
        dib.AssignTo(&bitmap);
        EXPECT_EQ(row.format, bitmap.PixelFormat());
        EXPECT_EQ(dmHalfTone, dib.DrawMode);
        EXPECT_EQ(RgbText(ReadBytes(DibFixture(std::string(row.file) + ".rgba")), row.width, row.height),
                  RgbText(bitmap));
    }

    TNkDIB odd;
    Load(odd, ReadBytes(DibFixture("24bit.bmp")));
    // Makes the header inconsistent on purpose: 8-bit run-length compression at a depth of 24
    // matches no pixel format, so AssignTo has to refuse it.
    odd.InternalDIB()->DIB.Header().biCompression = BI_RLE8;
    TBitmap bitmap;
    EXPECT_RAISES(odd.AssignTo(&bitmap), ENkDIBInvalidDIB, "TNkInternalDIB.GetPixelFormat: Invalid DIB(24Bit)");
    // A picture is not a target the graphic can convert to, so the call ends in the general
    // conversion error.
    TPicture picture;
    EXPECT_THROW(odd.AssignTo(&picture), EConvertError);
}

// A compressed .dib source converts to exactly the pixels its stream holds, or fails with the
// decoder's own message and leaves the bitmap as it was; never an all-black picture.
class RleSourceToBitmap : public testing::TestWithParam<TRleCase> {};

TEST_P(RleSourceToBitmap, FollowsTheSharedRule)
{
    const TRleCase& c = GetParam();
    TNkDIB dib;
    Load(dib, RleFile(c));
    TBitmap bitmap;
    // Gives the target a known size and format that differ from the source's, so that a failed
    // conversion which had already altered it would be noticed.
    Paint(bitmap, pf24bit, 2, 3);
    // A case without expected lines stands for data the decoder must reject, and BadData is the
    // number in its message. The prefix depends on the depth, since each has its own decoder.
    if (c.Lines.empty()) {
        const std::string message =
            Format("%s: Bad RLE Data %d",
                   c.Bits == 8 ? "Convert8BitRLETo8BitRGB" : "Convert4BitRLETo4BitRGB", c.BadData);
        EXPECT_RAISES(dib.AssignTo(&bitmap), ENkDIBInvalidDIB, message);
        EXPECT_EQ(bitmap.Width(), 2);
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
        // Drawn at another size, as the resized bitmap target does, it fails the same way.
        EXPECT_RAISES(bitmap.Canvas().StretchDraw(Rect(0, 0, 2, 3), dib), ENkDIBInvalidDIB, message);
        return;
    }
    dib.AssignTo(&bitmap);
    // Asserted, not just expected, because the loop below reads raw scan lines and would misread
    // memory if the format or height were wrong.
    ASSERT_EQ(bitmap.PixelFormat(), c.Bits == 8 ? pf8bit : pf4bit);
    ASSERT_EQ(bitmap.Height(), c.Height);
    for (int32_t line = 0; line < c.Height; ++line) {
        const uint8_t* row = bitmap.ScanLine(c.Height - 1 - line);
        EXPECT_EQ(std::vector<uint8_t>(row, row + RleLineBytes(c)), c.Lines[static_cast<size_t>(line)])
            << "line " << line << " from the bottom";
    }
}

// The case names become part of the test names, so each must be unique and made of letters, digits
// and underscores as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Cases, RleSourceToBitmap, testing::ValuesIn(RleCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(NkDIBGraphic, DrawingStretchesAndRestoresTheCanvas)
{
    TNkDIB dib;
    Load(dib, ReadBytes(DibFixture("8bit.bmp")));
    TBitmap reference;
    dib.AssignTo(&reference);

    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(26, 14);
    TCanvas& canvas = target.Canvas();
    // An unusual palette and stretch mode are set first, so that a draw which changes them without
    // putting them back is caught.
    HPALETTE selected = Palette({{1, 1, 1, 0}});
    canvas.SelectedPalette = selected;
    canvas.StretchBltMode = HALFTONE;
    canvas.StretchDraw(Rect(0, 0, 26, 14), dib);
    EXPECT_EQ(HALFTONE, canvas.StretchBltMode);
    EXPECT_EQ(selected, canvas.SelectedPalette);
    // The target is exactly twice 13 by 7, so each source pixel covers a 2 by 2 block: (25, 13)
    // must equal (12, 6), with no blending even though the canvas was set to HALFTONE.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 26; ++x) ASSERT_EQ(reference.Pixel(x / 2, y / 2), target.Pixel(x, y)) << x << "," << y;

    const TColor underneath = target.Pixel(3, 3);
    // With SRCINVERT the DIB is combined by exclusive or with what is there, which shows that Draw
    // follows the canvas's copy mode.
    target.Canvas().CopyMode = static_cast<int32_t>(SRCINVERT);
    target.Canvas().Draw(0, 0, dib);
    EXPECT_EQ(underneath ^ reference.Pixel(3, 3), target.Pixel(3, 3));
    // Draw at natural size covers 13 by 7 pixels, so (13, 7) lies just outside and still holds the
    // stretched value, from source pixel (6, 3).
    EXPECT_EQ(reference.Pixel(6, 3), target.Pixel(13, 7));
}

TEST(NkDIBGraphic, HalftoneModesDrawAHalftonedCopy)
{
    TNkDIB grey;
    TBitmap source;
    source.SetPixelFormat(pf24bit);
    source.SetSize(2, 1);
    source.Canvas().Brush.Color = static_cast<TColor>(RGB(128, 128, 128));
    source.Canvas().FillRect(Rect(0, 0, 2, 1));
    grey.Assign(&source);

    struct Row {
        const char* name;
        TNkDrawMode mode;
        TRect rect;
        std::string pixels;  // the bottom row: the intermediate DIB is bottom-up, so its scan starts there
    };
    // The grey has 128 in each channel. In the colour mode its red alternates between 0x99 and
    // 0x66, that is 153 and 102, which average close to 128; in black and white whole pixels
    // alternate instead.
    const Row rows[] = {
        {"colour", dmHalfTone, Rect(0, 0, 4, 2), "998080 668080 "},
        {"black and white", dmHalfToneBW, Rect(0, 0, 4, 2), "ffffff 000000 "},
        {"colour, mirrored", dmHalfTone, Rect(4, 0, 0, 2), "998080 "},
        {"nothing for zero width", dmHalfTone, Rect(1, 0, 1, 2), "123456 123456 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TBitmap target;
        target.SetPixelFormat(pf24bit);
        target.SetSize(4, 2);
        // TColor keeps red in the low byte, so this background reads as 123456 in the text and
        // shows where nothing was drawn.
        target.Canvas().Brush.Color = 0x563412;
        target.Canvas().FillRect(Rect(0, 0, 4, 2));
        grey.DrawMode = row.mode;
        target.Canvas().StretchDraw(row.rect, grey);
        // A pixel takes 7 characters, six digits and a space, so the top row is 4 * 7 characters
        // plus one separator, and the bottom row follows.
        const std::string bottom = RgbText(target).substr(4 * 7 + 1);
        // When left exceeds right the picture is mirrored, so the pattern's first pixel lands in
        // the last column, at text offset 3 * 7.
        if (row.rect.Left > row.rect.Right) {
            EXPECT_EQ(row.pixels, bottom.substr(3 * 7, 7));
        } else {
            EXPECT_EQ(row.pixels, bottom.substr(0, row.pixels.size()));
        }
        // Drawing works from a halftoned copy, so the graphic itself keeps its mode.
        EXPECT_EQ(row.mode, grey.DrawMode);
    }
    grey.DrawMode = dmHalfTone;
    EXPECT_EQ(215u, grey.Palette()->Entries.size());
    // The draw mode decides which palette is reported. The shared object itself is returned, not a
    // copy, so the handles compare equal.
    EXPECT_EQ(HalfTonePalette(), grey.Palette());
    grey.DrawMode = dmHalfToneBW;
    EXPECT_EQ(2u, grey.Palette()->Entries.size());
    EXPECT_EQ(BWPalette(), grey.Palette());
}

TEST(NkDIBGraphic, DIBCanvasDrawsIntoTheDIBsOwnPixels)
{
    TNkDIB dib;
    Load(dib, ReadBytes(DibFixture("24bit.bmp")));
    TNkDIB other;
    other.Assign(&dib);
    int changes = 0;
    dib.OnChange = [&](TObject*) { ++changes; };
    {
        TNkDIBCanvas canvas(&dib);
        // Opening a canvas counts as a write: the body must be split off from other before
        // anything is drawn, or the fill would appear in both.
        EXPECT_NE(other.InternalDIB(), dib.InternalDIB());
        canvas.Brush.Color = static_cast<TColor>(RGB(1, 2, 3));
        canvas.FillRect(Rect(0, 0, 2, 1));
        // A bottom-up DIB stores its top row last. 13 pixels of 3 bytes pad to 40 per row, so the
        // seventh row starts at byte 6 * 40 = 240.
        const uint8_t* top = dib.InternalDIB()->DIB.Bits + 6 * 40;
        EXPECT_EQ(3, top[0]);
        EXPECT_EQ(2, top[1]);
        // Pixels are stored as blue, green, red, so byte 5 is the red of the second pixel, showing
        // that the fill covered both.
        EXPECT_EQ(1, top[5]);
    }
    // One notification for the whole life of the canvas, read after its scope has closed.
    EXPECT_EQ(1, changes);
    EXPECT_NE(static_cast<TColor>(RGB(1, 2, 3)), [&] {
        TBitmap bitmap;
        other.AssignTo(&bitmap);
        return bitmap.Pixel(0, 0);
    }());

    DefaultUseFMO = false;
    TNkDIB heap;
    DefaultUseFMO = true;
    // A canvas needs a body in a file mapping, so a heap body is refused with the same error as a
    // missing graphic. A compressed body, tried last, gets past that check and fails when the
    // memory DC is set up.
    EXPECT_RAISES(TNkDIBCanvas{&heap}, ENkDIBCanvasFailed, "TNkDIBCanvas.Create: Cannot Create Canvas");
    EXPECT_RAISES(TNkDIBCanvas{nullptr}, ENkDIBCanvasFailed, "TNkDIBCanvas.Create: Cannot Create Canvas");
    TNkDIB compressed;
    Load(compressed, ReadBytes(DibFixture("8bit-rle.bmp")));
    EXPECT_RAISES(TNkDIBCanvas{&compressed}, EOutOfResources, "TNkDIBCanvas.Create: Cannot Create Memory DC");
}

TEST(NkDIBGraphic, ClipboardBlocksTravelThroughTheClipboardService)
{
    TNkDIB dib;
    Load(dib, ReadBytes(DibFixture("4bit-rle.bmp")));
    uint16_t format = 0;
    std::vector<uint8_t> data;
    // Starts as a real handle so that the check for an empty one proves SaveToClipboardFormat
    // resets it.
    HPALETTE palette = Palette({{1, 1, 1, 0}});
    dib.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(CF_DIB, format);
    EXPECT_FALSE(palette);
    EXPECT_EQ(dib.ClipboardFormat(), format);
    Clipboard().SetData(format, data);

    TNkDIB pasted;
    pasted.Assign(&Clipboard());
    // Assign opens the clipboard for itself and must close it again, both here and after the
    // failing paste further down.
    EXPECT_FALSE(Clipboard().IsOpen());
    EXPECT_EQ(Save(dib), Save(pasted));

    EXPECT_RAISES(pasted.LoadFromClipboardFormat(CF_BITMAP, data, nullptr), EInvalidGraphic,
                  "TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Format or No Data");
    EXPECT_RAISES(pasted.LoadFromClipboardFormat(CF_DIB, {}, nullptr), EInvalidGraphic,
                  "TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Format or No Data");
    // Five bytes are too few for any bitmap header, whatever size the first field claims. The
    // paste must fail and leave the earlier picture intact.
    Clipboard().SetData(CF_DIB, {12, 0, 0, 0, 1});
    EXPECT_THROW(pasted.Assign(&Clipboard()), ENkDIBInvalidDIB);
    EXPECT_FALSE(Clipboard().IsOpen());
    EXPECT_EQ(Save(dib), Save(pasted));
    // The clipboard is shared by the whole process, so the broken block must not remain for later
    // tests.
    Clipboard().Clear();
}

TEST(NkDIBGraphic, PixelFormatChangesReportProgress)
{
    struct Row {
        const char* name;
        TNkPixelFormat from, to;
        const char* message;
        int total;
    };
    // A total is the number of progress steps, equal to the number of colours in the target
    // format. A null message marks conversions that must stay silent.
    const Row rows[] = {
        {"24 to 8", nk24Bit, nk8Bit, "PixelFormat 24Bit -> 8Bit", 256},
        {"24 to 8 RLE", nk24Bit, nk8BitRLE, "PixelFormat 24Bit -> 8BitRLE", 256},
        {"24 to 4", nk24Bit, nk4Bit, "PixelFormat 24Bit -> 4Bit", 16},
        {"24 to 4 RLE", nk24Bit, nk4BitRLE, "PixelFormat 24Bit -> 4BitRLE", 16},
        {"8 to 4", nk8Bit, nk4Bit, "PixelFormat 8Bit -> 4Bit", 16},
        {"8 to 4 RLE", nk8Bit, nk4BitRLE, "PixelFormat 8Bit -> 4BitRLE", 16},
        {"8 RLE to 4", nk8BitRLE, nk4Bit, "PixelFormat 8BitRLE -> 4Bit", 16},
        {"8 RLE to 4 RLE", nk8BitRLE, nk4BitRLE, "PixelFormat 8BitRLE -> 4BitRLE", 16},
        {"24 to 1: no report", nk24Bit, nk1Bit, nullptr, 0},
        {"4 to 24: no report", nk4Bit, nk24Bit, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TNkDIB dib;
        TBitmap source;
        source.SetPixelFormat(pf24bit);
        source.SetSize(40, 4);
        source.Canvas().Brush.Color = static_cast<TColor>(RGB(200, 10, 10));
        source.Canvas().FillRect(Rect(0, 0, 20, 4));
        dib.Assign(&source);
        // The starting format is set up before OnProgress is attached, so the reports of this
        // preparatory conversion are not counted.
        if (row.from != nk24Bit) dib.SetPixelFormat(row.from);
        std::vector<std::tuple<TProgressStage, int, bool, std::string>> events;
        dib.OnProgress = [&](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect& r,
                             const std::string& msg) {
            EXPECT_EQ(&dib, sender);
            EXPECT_EQ(Rect(0, 0, 40, 4), r);
            events.emplace_back(stage, percent, redraw, msg);
        };
        dib.SetPixelFormat(row.to);
        EXPECT_EQ(row.to, dib.PixelFormat());
        if (row.message == nullptr) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        // One start, total - 1 running reports and one end make total + 1 events, for example 1 +
        // 15 + 1 = 17 for 16 colours.
        ASSERT_EQ(static_cast<size_t>(row.total + 1), events.size());
        EXPECT_EQ(std::make_tuple(psStarting, 0, false, std::string(row.message)), events.front());
        EXPECT_EQ(std::make_tuple(psEnding, 100, true, std::string(row.message)), events.back());
        // Percentages are cut to whole numbers: with 16 steps the first running report is 6 and
        // the last 93, so 100 comes with the ending event.
        for (int i = 1; i < row.total; ++i)
            ASSERT_EQ(std::make_tuple(psRunning, i * 100 / row.total, false, std::string(row.message)),
                      events[static_cast<size_t>(i)]);
    }
}

TEST(NkDIBGraphic, AFailedConversionStillEndsItsProgress)
{
    TNkDIB dib;
    TNkInternalDIB& body = *dib.InternalDIB();
    body.CreateDIB(64, 2, 256, 8);
    // Fills both 64-byte rows with indexes that change at every pixel and repeat after 16, which
    // leaves run-length encoding no runs to shorten. The 16 used colours get distinct reds from 0
    // to 240.
    for (int i = 0; i < 128; ++i) body.DIB.Bits[i] = static_cast<uint8_t>(i % 16);
    for (unsigned i = 0; i < 16; ++i) SetColor(body.DIB, i, static_cast<uint8_t>(i * 16), 0, 0);
    std::vector<TProgressStage> stages;
    dib.OnProgress = [&](TObject*, TProgressStage stage, uint8_t, bool, const TRect&, const std::string&) {
        stages.push_back(stage);
    };
    EXPECT_RAISES(dib.SetPixelFormat(nk4BitRLE), ENkDIBCompressionFailed, "Convert4BitRGBTo4BitRLE: Compression Failed");
    ASSERT_FALSE(stages.empty());
    // The ending event must arrive although the conversion throws, otherwise a progress display
    // would stay open. The 8-bit body is also kept.
    EXPECT_EQ(psEnding, stages.back());
    EXPECT_EQ(nk8Bit, dib.PixelFormat());
}

TEST(NkDIBGraphic, UnitRegistersTheDIBFormat)
{
    StartNkDIB();
    // Looked up in capitals while the entry is listed as "dib", so the search must ignore case.
    EXPECT_EQ(&TNkDIB::Class, FormatRegistry().ClassOfExtension("DIB"));
    EXPECT_EQ(&TNkDIB::Class, ClipboardFormatClass(CF_DIB));
    bool described = false;
    for (const TFileFormat& entry : FormatRegistry().Entries())
        described = described || (entry.Extension == "dib" && entry.Description == "Device Independent Bitmap");
    EXPECT_TRUE(described);
    TempDir dir;
    const std::vector<uint8_t> file = ReadBytes(DibFixture("8bit-rle.bmp"));
    WriteBytes(dir.File("picture.dib"), file);
    TPicture picture;
    picture.LoadFromFile(dir.File("picture.dib"));
    // The picture chooses its graphic class from the file extension, so this checks that the
    // registration really leads to the DIB class.
    ASSERT_NE(nullptr, dynamic_cast<TNkDIB*>(picture.Graphic()));
    picture.StoreToFile(dir.File("copy.dib"));
    EXPECT_EQ(file.size(), ReadBytes(dir.File("copy.dib")).size());

    // Holding this handle keeps the old palette alive, so the one made after FinishNkDIB cannot
    // reuse its address and the final comparison is reliable.
    const HPALETTE halftone = HalfTonePalette();
    EXPECT_EQ(halftone, HalfTonePalette());
    // Undoes the registration and drops the cached palette, so later tests find neither the
    // extension nor the clipboard format taken.
    FinishNkDIB();
    EXPECT_EQ(nullptr, FormatRegistry().ClassOfExtension("dib"));
    EXPECT_EQ(nullptr, ClipboardFormatClass(CF_DIB));
    EXPECT_NE(halftone, HalfTonePalette());
}

TEST(NkDIBGraphic, OperationsWithoutABodyFailTheirAssertions)
{
    TNkDIB dib;
    // Leaves the graphic without a body, a state in which the calls below must stop at their own
    // assertion instead of following a null pointer.
    dib.ReleaseInternalDIB();
    TBitmap bitmap;
    TMemoryStream stream;
    uint16_t format;
    std::vector<uint8_t> data;
    HPALETTE palette;
    struct Row {
        std::function<void()> call;
        const char* assertion;
    };
    // The message names the routine that notices the missing body first. For SetPixelFormat that
    // is GetPixelFormat, because the current format is queried before anything else; a second
    // release is caught too.
    const Row rows[] = {
        {[&] { dib.SaveToStream(stream); }, "TNkDIB.SaveToStream: InternalDIB Should not be Nil"},
        {[&] { dib.Assign(nullptr); }, "TNkDIB.Assign: InternalDIB Should not be Nil"},
        {[&] { dib.AssignTo(&bitmap); }, "TNkDIB.AssignTo: InternalDIB Should not be Nil"},
        {[&] { dib.SaveToClipboardFormat(format, data, palette); }, "TNkDIB.SaveToClipboardFormat: InternalDIB Should not be Nil"},
        {[&] { dib.Empty(); }, "TNkDIB.GetEmpty: InternalDIB Should not be Nil"},
        {[&] { dib.Height(); }, "TNkDIB.GetHeight: InternalDIB Should not be Nil"},
        {[&] { dib.Width(); }, "TNkDIB.GetWidth: InternalDIB Should not be Nil"},
        {[&] { dib.SetWidth(4); }, "TNkDIB.SetWidth: InternalDIB Should not be Nil"},
        {[&] { dib.SetHeight(4); }, "TNkDIB.SetWidth: InternalDIB Should not be Nil"},
        {[&] { dib.SetBitCount(4); }, "TNkDIB.SetBitCount: InternalDIB Should not be Nil"},
        {[&] { dib.Palette(); }, "TNkDIB.GetPalette: InternalDIB Should not be Nil"},
        {[&] { dib.SetPalette(nullptr); }, "TNkDIB.SetPalette: InternalDIB Should not be Nil"},
        {[&] { dib.BitCount(); }, "TNkDIB.GetBitCount: InternalDIB Should not be Nil"},
        {[&] { dib.SetPixelFormat(nk4Bit); }, "TNkDIB.GetPixelFormat: InternalDIB Should not be Nil"},
        {[&] { dib.UniqueDIB(); }, "TNkDIB.UniqueDIB: InternalDIB Should not be Nil"},
        {[&] { dib.UseFMO(); }, "TNkDIB.GetUseFMO: InternalDIB Should not be Nil"},
        {[&] { dib.ReleaseInternalDIB(); }, "TNKDIB.ReleaseInternalDIB: InternalDIB should not be Nil"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.assertion);
        EXPECT_ASSERTION(row.call(), row.assertion);
    }
    TCanvas canvas(bitmap);
    // Draw is the exception: without a body it must simply return, with no assertion or error.
    dib.Draw(canvas, Rect(0, 0, 1, 1));
}

}  // namespace
