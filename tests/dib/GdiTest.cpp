// The platform services the DIB engine draws and exchanges through: transfers, DIB sections and
// the clipboard.
#include "Clipboard.h"
#include "DibTestSupport.h"
#include "Gdi.h"

namespace {

// A 24-bit DIB header followed by room for a colour table.
struct TInfo {
    // Header and Colors must stay first, adjacent and in this order: Get() hands the struct out as
    // a BITMAPINFO, whose colour table follows its header directly.
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[256];
    const BITMAPINFO* Get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
    BITMAPINFO* Get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// Leaves the bitmap 24 bits deep, width x height, with one colour throughout. Format and size come
// first because the fill paints the pixels they set up.
void Fill(TBitmap& bitmap, int width, int height, TColor color)
{
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    bitmap.Canvas().Brush.Color = color;
    bitmap.Canvas().FillRect(Rect(0, 0, width, height));
}

TEST(Gdi, StretchDIBitsCombinesByRasterOperation)
{
    // The results follow from applying the operation to each channel of source S and target D. For
    // red, S = 0x33 and D = 0x0F: SRCPAINT gives S | D = 0x3F, SRCERASE gives S & ~D = 0x30 and
    // MERGEPAINT gives ~S | D = 0xCF.
    const TInfo info{InfoHeader(1, 1, 24), {}};
    // The fourth byte pads the 3-byte row to the 4-byte boundary DIB rows end on.
    const uint8_t source[4] = {0xCC, 0x33, 0x33, 0};  // red 0x33, green 0x33, blue 0xCC
    const COLORREF d = RGB(0x0F, 0xF0, 0x55);
    struct Row {
        const char* name;
        uint32_t rop;
        COLORREF result;
    };
    const Row rows[] = {
        {"SRCCOPY", SRCCOPY, RGB(0x33, 0x33, 0xCC)},     {"SRCPAINT", SRCPAINT, RGB(0x3F, 0xF3, 0xDD)},
        {"SRCAND", SRCAND, RGB(0x03, 0x30, 0x44)},       {"SRCINVERT", SRCINVERT, RGB(0x3C, 0xC3, 0x99)},
        {"SRCERASE", SRCERASE, RGB(0x30, 0x03, 0x88)},   {"NOTSRCCOPY", NOTSRCCOPY, RGB(0xCC, 0xCC, 0x33)},
        {"NOTSRCERASE", NOTSRCERASE, RGB(0xC0, 0x0C, 0x22)}, {"MERGEPAINT", MERGEPAINT, RGB(0xCF, 0xFC, 0x77)},
        {"DSTINVERT", DSTINVERT, RGB(0xF0, 0x0F, 0xAA)}, {"BLACKNESS", BLACKNESS, RGB(0, 0, 0)},
        {"WHITENESS", WHITENESS, RGB(0xFF, 0xFF, 0xFF)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TBitmap target;
        // The result depends on what was there before, so each operation starts from a fresh
        // target.
        Fill(target, 1, 1, static_cast<TColor>(d));
        EXPECT_EQ(1, StretchDIBits(target.Canvas(), 0, 0, 1, 1, 0, 0, 1, 1, source, sizeof source, info.Get(),
                                   DIB_RGB_COLORS, row.rop));
        EXPECT_EQ(static_cast<TColor>(row.result), target.Pixel(0, 0));
    }
}

TEST(Gdi, StretchDIBitsRefusesWhatItCannotDraw)
{
    const uint8_t source[16] = {};
    struct Row {
        const char* name;
        BITMAPINFOHEADER header;
        size_t size;
        unsigned usage;
        uint32_t rop;
    };
    // Except for the fault its name gives, a row is drawable. For the short buffer, 2 pixels of 24
    // bits take 6 bytes, padded to 8, so two rows need 16 and 15 is one too few.
    const Row rows[] = {
        {"an unknown raster operation", InfoHeader(1, 1, 24), 4, DIB_RGB_COLORS, 0x00AA0029},
        {"palette-index colours", InfoHeader(1, 1, 24), 4, 1, SRCCOPY},
        {"fewer bytes than rows", InfoHeader(2, 2, 24), 15, DIB_RGB_COLORS, SRCCOPY},
        {"width 0", InfoHeader(0, 1, 24), 4, DIB_RGB_COLORS, SRCCOPY},
        {"16 bits", InfoHeader(1, 1, 16), 4, DIB_RGB_COLORS, SRCCOPY},
        {"RLE8 with 4 bits", InfoHeader(1, 1, 4, BI_RLE8), 4, DIB_RGB_COLORS, SRCCOPY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TInfo info{row.header, {}};
        TBitmap target;
        Fill(target, 2, 2, 0x123456);
        EXPECT_EQ(0, StretchDIBits(target.Canvas(), 0, 0, 2, 2, 0, 0, 2, 2, source, row.size, info.Get(),
                                   row.usage, row.rop));
        // A refusal must return 0 and also leave the target's pixels alone.
        EXPECT_EQ(0x123456, target.Pixel(1, 1));
    }
}

TEST(Gdi, StretchDIBitsDrawsASourceRectangleTopRowFirst)
{
    TInfo info{InfoHeader(4, 2, 8, BI_RGB, 4), {}};
    // Red is 80 times the index, so a drawn colour tells which source pixel it came from.
    for (uint8_t i = 0; i < 4; ++i) info.Colors[i] = RGBQUAD{0, 0, static_cast<uint8_t>(i * 80), 0};
    const uint8_t rows[8] = {3, 3, 3, 3, 0, 1, 2, 3};  // bottom row, then the top row
    TBitmap target;
    Fill(target, 2, 1, 0);
    // Source y 0 means the top row, although it is stored last. Columns 1 and 2 there hold indices
    // 1 and 2, hence reds 80 and 160; the bottom row would give 240 twice.
    EXPECT_EQ(1, StretchDIBits(target.Canvas(), 0, 0, 2, 1, 1, 0, 2, 1, rows, sizeof rows, info.Get(),
                               DIB_RGB_COLORS, SRCCOPY));
    EXPECT_EQ(static_cast<TColor>(RGB(80, 0, 0)), target.Pixel(0, 0));
    EXPECT_EQ(static_cast<TColor>(RGB(160, 0, 0)), target.Pixel(1, 0));
}

TEST(Gdi, GetDIBitsCopiesRowsInTheDIBsOrder)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf16bit);
    bitmap.SetSize(3, 4);
    // Red encodes the column and green the row, so a mixed-up order shows.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            bitmap.SetPixel(x, y, static_cast<TColor>(RGB(static_cast<uint8_t>(x * 80), static_cast<uint8_t>(y * 60), 8)));
    const BITMAP description = GetObject(bitmap);
    EXPECT_EQ(3, description.bmWidth);
    EXPECT_EQ(16, description.bmBitsPixel);

    // The negative height asks for rows top first. A row is 3 * 3 = 9 bytes padded to 12, so two
    // rows fill bytes 0 to 23 and byte 24 must keep its 0xEE.
    TInfo topDown{InfoHeader(3, -4, 24), {}};
    std::vector<uint8_t> bits(48, 0xEE);
    EXPECT_EQ(2, GetDIBits(bitmap, 1, 2, bits.data(), topDown.Get(), DIB_RGB_COLORS));
    // Read back from the bitmap, because 16-bit storage may round the colour that was set. Pixel
    // (2, 1) is the third of the first row copied, at bytes 6 to 8 as blue, green, red.
    const COLORREF wanted = ColorToRGB(bitmap.Pixel(2, 1));
    EXPECT_EQ(GetBValue(wanted), bits[6]);
    EXPECT_EQ(GetGValue(wanted), bits[7]);
    EXPECT_EQ(GetRValue(wanted), bits[8]);
    EXPECT_EQ(0xEE, bits[24]);

    TInfo indexed{InfoHeader(3, 4, 8), {}};
    std::vector<uint8_t> indices(16);
    // Ten rows are asked for but the bitmap has four, so four are copied and the 16 bytes suffice.
    EXPECT_EQ(4, GetDIBits(bitmap, 0, 10, indices.data(), indexed.Get(), DIB_RGB_COLORS));
    // biClrUsed 0 stands for a full table of 256 entries, which is why entry 255 is filled too.
    EXPECT_EQ(0u, indexed.Header.biClrUsed);
    const HPALETTE table = DefaultPalette(pf8bit);
    EXPECT_EQ(table->Entries[255].peRed, indexed.Colors[255].rgbRed);
    // A header width of 4 does not match the bitmap's 3, so nothing is copied.
    EXPECT_EQ(0, GetDIBits(bitmap, 0, 4, indices.data(), TInfo{InfoHeader(4, 4, 8), {}}.Get(), DIB_RGB_COLORS));

    TBitmap display;
    EXPECT_EQ(32, GetObject(display).bmBitsPixel);
}

TEST(Gdi, DIBSectionsMapTheSectionItself)
{
    const TInfo info{InfoHeader(2, 2, 24), {}};
    // Two rows of 8 bytes make 16, so the pixels exactly fill the section from offset 4096 to its
    // end. Offset 8192 lies beyond it, and offset 16 is refused even though the pixels would fit
    // there.
    HFILEMAPPING section = CreateFileMapping(4096 + 16);
    ASSERT_NE(nullptr, section);
    uint8_t* bits = nullptr;
    EXPECT_EQ(nullptr, CreateDIBSection(info.Get(), DIB_RGB_COLORS, &bits, section, 16));
    EXPECT_EQ(nullptr, CreateDIBSection(info.Get(), DIB_RGB_COLORS, &bits, section, 8192));
    {
        auto bitmap = CreateDIBSection(info.Get(), DIB_RGB_COLORS, &bits, section, 4096);
        ASSERT_NE(nullptr, bitmap);
        bitmap->Canvas().Brush.Color = static_cast<TColor>(RGB(9, 8, 7));
        // Paints pixel (0, 1), in the bottom row. A positive height stores that row first, so a
        // second view of the section must begin with its blue, green and red.
        bitmap->Canvas().FillRect(Rect(0, 1, 1, 2));
        uint8_t* view = MapViewOfFile(section, 4096, 16);
        EXPECT_EQ((std::vector<uint8_t>{7, 8, 9}), std::vector<uint8_t>(view, view + 3));
        EXPECT_TRUE(UnmapViewOfFile(view, 16));
    }
    EXPECT_TRUE(CloseHandle(section));
}

TEST(Gdi, ClipboardHoldsOneEntryAtATimeAndKnowsItsReaders)
{
    TClipboard clipboard;
    clipboard.Open();
    // Opens nest: the clipboard stays open until Close has been called as often as Open.
    clipboard.Open();
    clipboard.Close();
    EXPECT_TRUE(clipboard.IsOpen());
    clipboard.Close();
    EXPECT_FALSE(clipboard.IsOpen());
    clipboard.SetData(CF_DIB, {1, 2}, std::make_shared<TPaletteObject>());
    // Storing CF_BITMAP replaces the earlier entry whole, its CF_DIB bytes and its palette
    // included.
    clipboard.SetData(CF_BITMAP, {3});
    EXPECT_TRUE(clipboard.GetData(CF_DIB).empty());
    EXPECT_EQ(std::vector<uint8_t>{3}, clipboard.GetData(CF_BITMAP));
    EXPECT_FALSE(clipboard.GetPalette());

    RegisterClipboardFormat(77, &TGraphic::Class);
    // The later registration for the same format wins. Unregistering TGraphic below then leaves 77
    // without a class, although TBitmap was the one found for it.
    RegisterClipboardFormat(77, &TBitmap::Class);
    EXPECT_EQ(&TBitmap::Class, ClipboardFormatClass(77));
    UnregisterClipboardFormats(&TGraphic::Class);
    EXPECT_EQ(nullptr, ClipboardFormatClass(77));
}

}  // namespace
