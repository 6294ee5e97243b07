// Icon pictures: decoding every colour depth (compared with ImageMagick's own reading of the same
// files), masks and opacity, PNG-compressed pictures through the installed decoder, and drawing
// onto a canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "GLDPNG.h"
#include "Icon.h"
#include "PixelConvert.h"
#include "Streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A missing file is reported, but the test goes on with empty bytes; callers that index into the
// result must check its size first.
Bytes ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(VESK_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << "missing fixture " << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Callers pass temporaries, so the icon must not refer to the bytes once this returns.
void LoadIcon(TIcon& icon, const Bytes& bytes)
{
    TMemoryViewStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    icon.LoadFromStream(stream);
}

// Overwrites in place, low byte first, as icon files store numbers. The bytes must already exist,
// since nothing here makes the vector longer.
void Put16(Bytes& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, size_t offset, uint32_t value)
{
    Put16(bytes, offset, static_cast<uint16_t>(value));
    Put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

// ---------------------------------------------------------------------------------------------
// Pictures from an independent writer

struct TPictureCase {
    const char* Icon;
    int Entry;
    const char* Reference;  // RGBA rows from the top, as ImageMagick reads the picture
};

class IconPictureTest : public testing::TestWithParam<TPictureCase> {};

TEST_P(IconPictureTest, MatchesAnIndependentReading)
{
    TIcon icon;
    LoadIcon(icon, ReadFixture(GetParam().Icon));
    const auto picture = icon.EntryPicture(GetParam().Entry);
    const Bytes reference = ReadFixture(GetParam().Reference);
    // Must stop the test: the loops below index the reference by the picture's own size and would
    // otherwise run past its end.
    ASSERT_EQ(reference.size(), 4u * picture->Width * picture->Height);
    int differences = 0;
    for (int y = 0; y < picture->Height; ++y)
        for (int x = 0; x < picture->Width; ++x) {
            // The decoded picture stores blue, green, red, alpha and the reference red, green,
            // blue, alpha, hence the crossed indices 2 and 0 below.
            const uint8_t* have = picture->Row(y) + 4 * x;
            const uint8_t* want = &reference[4 * (size_t(y) * picture->Width + x)];
            // A difference of one step is allowed for rounding.
            const bool sameAlpha = std::abs(have[3] - want[3]) <= 1;
            // Colours under full transparency are invisible and writers differ on them.
            const bool sameColor = want[3] == 0 || (std::abs(have[2] - want[0]) <= 1 &&
                                                    std::abs(have[1] - want[1]) <= 1 &&
                                                    std::abs(have[0] - want[2]) <= 1);
            // Reports the first three pixels and merely counts the rest, so that a wholly wrong
            // picture does not flood the log.
            if (!(sameAlpha && sameColor) && ++differences <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(differences, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Icon, IconPictureTest,
    testing::Values(TPictureCase{"icon/multi.ico", 0, "icon/multi-0.rgba"},   // 1 bit
                    TPictureCase{"icon/multi.ico", 1, "icon/multi-1.rgba"},   // 1 bit, 32 x 32
                    TPictureCase{"icon/multi.ico", 2, "icon/multi-2.rgba"},   // 32 bits
                    TPictureCase{"icon/multi.ico", 3, "icon/multi-3.rgba"},   // 1 bit, 48 x 48
                    TPictureCase{"icon/depths.ico", 0, "icon/depths-0.rgba"}, // 4 bits
                    TPictureCase{"icon/depths.ico", 1, "icon/depths-1.rgba"}, // 8 bits
                    TPictureCase{"icon/depths.ico", 2, "icon/depths-2.rgba"}, // half opaque
                    TPictureCase{"icon/depths.ico", 3, "icon/depths-3.rgba"}),// shaped
    [](const auto& info) {
        // The character after "icon/" tells the two files apart: m for multi, d for depths. With
        // the entry number this gives names such as Multi0.
        return std::string(info.param.Icon[5] == 'm' ? "Multi" : "Depths") +
               std::to_string(info.param.Entry);
    });

// ---------------------------------------------------------------------------------------------
// Hand-made pictures: depths and mask uses ImageMagick does not write

// A one-picture icon of a 2 x 2 DIB. rows: the colour rows bottom-up, each padded to 4 bytes;
// mask: the AND mask's two rows bottom-up (bits from the left), or none at all.
Bytes MakeIcon(uint16_t bits, const Bytes& colorTable, const Bytes& rows, const Bytes& mask)
{
    // The file is a 6-byte header, one 16-byte directory entry and then the DIB, whose own header
    // takes the 40 bytes reserved here.
    Bytes dib(40, 0);
    Put32(dib, 0, 40);
    Put32(dib, 4, 2);
    // Icons give the height of the colour rows and the mask together, so 2 rows become 4. It stays
    // 4 even when no mask is passed.
    Put32(dib, 8, 4);
    Put16(dib, 12, 1);
    Put16(dib, 14, bits);
    Put32(dib, 32, static_cast<uint32_t>(colorTable.size() / 4));
    dib.insert(dib.end(), colorTable.begin(), colorTable.end());
    dib.insert(dib.end(), rows.begin(), rows.end());
    // A mask row of two pixels uses the top two bits of one byte and is padded to four bytes.
    for (uint8_t bitsOfRow : mask) dib.insert(dib.end(), {bitsOfRow, 0, 0, 0});
    Bytes file(6 + 16 + dib.size(), 0);
    Put16(file, 2, 1);
    Put16(file, 4, 1);
    file[6] = 2;
    file[7] = 2;
    Put16(file, 6 + 4, 1);
    Put16(file, 6 + 6, bits);
    Put32(file, 6 + 8, static_cast<uint32_t>(dib.size()));
    // The DIB starts right after header and entry, at 6 + 16 = 22. The damaged files below are
    // patched relative to this offset.
    Put32(file, 6 + 12, 22);
    std::copy(dib.begin(), dib.end(), file.begin() + 22);
    return file;
}

// Pixels (x, y) = (0,0) (1,0) (0,1) (1,1) as 0xAARRGGBB.
using TFourPixels = std::array<uint32_t, 4>;

TFourPixels PixelsOf(const TBitmapImage& picture)
{
    TFourPixels pixels{};
    for (int i = 0; i < 4; ++i) {
        // Row 0 is the top row here, although the file stores the bottom row first.
        const uint8_t* p = picture.Row(i / 2) + 4 * (i % 2);
        pixels[i] = uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
    return pixels;
}

TEST(IconPicture, DecodesHandMadeDepthsAndMasks)
{
    struct Case {
        const char* Name;
        Bytes File;
        TFourPixels Expected;
    };
    // Top row: blue, green; bottom row: red, white (stored bottom-up as B, G, R).
    const Bytes rows24 = {0, 0, 255, 255, 255, 255, 0, 0, /**/ 255, 0, 0, 0, 255, 0, 0, 0};
    // The fourth byte is zero in all four pixels, which counts as having no alpha channel.
    const Bytes rows32 = {0, 0, 255, 0, 255, 255, 255, 0, /**/ 255, 0, 0, 0, 0, 255, 0, 0};
    // The same colours with alpha 255 and 64 in the bottom row, 0 and 128 in the top row.
    const Bytes rows32Alpha = {0, 0, 255, 255, 255, 255, 255, 64, /**/ 255, 0, 0, 0, 0, 255, 0, 128};
    // Mask bytes run bottom-up like the colours: in {0x40, 0x80} the first byte hides the right
    // pixel of the bottom row and the second the left pixel of the top row. In the 8-bit case the
    // rows {0, 1} and {5, 0} read red, blue at the bottom and black, red at the top.
    const Case cases[] = {
        // Mask bit set at top-left and bottom-right.
        {"24BitsWithMask", MakeIcon(24, {}, rows24, {0x40, 0x80}),
         {0x000000FF, 0xFF00FF00, 0xFFFF0000, 0x00FFFFFF}},
        // An empty alpha channel gives way to the mask.
        {"32BitsClearAlphaUsesMask", MakeIcon(32, {}, rows32, {0x00, 0x80}),
         {0x000000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF}},
        // A used alpha channel wins over the mask; a missing mask is tolerated.
        {"32BitsAlphaNoMask", MakeIcon(32, {}, rows32Alpha, {}),
         {0x000000FF, 0x8000FF00, 0xFFFF0000, 0x40FFFFFF}},
        // Colour table: red, blue. Index 5 lies past it and shows black.
        {"8BitsIndexPastTable",
         MakeIcon(8, {0, 0, 255, 0, 255, 0, 0, 0}, {0, 1, 0, 0, /**/ 5, 0, 0, 0}, {0x00, 0x00}),
         {0xFF000000, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF}},
    };
    for (const Case& c : cases) {
        TIcon icon;
        LoadIcon(icon, c.File);
        EXPECT_EQ(PixelsOf(*icon.EntryPicture(0)), c.Expected) << c.Name;
    }
}

TEST(IconPicture, DamagedPicturesRaiseInvalidGraphic)
{
    // 86 bytes in all: 22 before the DIB, 40 of header, 16 of colour rows and 8 of mask. Each case
    // below damages one aspect of it.
    const Bytes good = MakeIcon(24, {}, Bytes(16, 0), {0, 0});
    struct Case {
        const char* Name;
        std::function<void(Bytes&)> Damage;
    };
    // The two cut files also correct the size in the directory entry, at 6 + 8, so that the entry
    // still fits the file and the fault lies in the picture alone. PixelsCut keeps the header and
    // one colour row, 40 + 8 = 48 bytes.
    const Case cases[] = {
        {"NoHeader", [](Bytes& f) { Put32(f, 22, 12); }},
        {"NegativeWidth", [](Bytes& f) { Put32(f, 22 + 4, 0xFFFFFFFE); }},
        {"HugeHeight", [](Bytes& f) { Put32(f, 22 + 8, 0x7FFFFFFF); }},
        {"Compressed", [](Bytes& f) { Put32(f, 22 + 16, 1); }},
        {"SixteenBits", [](Bytes& f) { Put16(f, 22 + 14, 16); }},
        {"HeaderPastPicture", [](Bytes& f) { Put32(f, 22, 4000); }},
        {"MaskCut", [](Bytes& f) { f.resize(f.size() - 4); Put32(f, 6 + 8, static_cast<uint32_t>(f.size() - 22)); }},
        {"PixelsCut", [](Bytes& f) { f.resize(22 + 40 + 8); Put32(f, 6 + 8, 48); }},
    };
    for (const Case& c : cases) {
        Bytes file = good;
        c.Damage(file);
        TIcon icon;
        // Loading must succeed even with a damaged picture: the error is expected from drawing,
        // when the picture is decoded.
        LoadIcon(icon, file);
        TBitmap bitmap;
        bitmap.SetSize(4, 4);
        EXPECT_THROW(icon.Draw(bitmap.Canvas(), Rect(0, 0, 4, 4)), EInvalidGraphic) << c.Name;
    }
}

TEST(IconPicture, SidesOverThePixelLimitAreRefusedFromTheHeader)
{
    Bytes file = MakeIcon(24, {}, Bytes(16, 0), {0, 0});
    Put32(file, 22 + 4, 20000);
    // The height counts the mask too, so the picture has 20000 rows. 20000 x 20000 is 400000000
    // pixels, over the limit of 268435456.
    Put32(file, 22 + 8, 2 * 20000);
    TIcon icon;
    LoadIcon(icon, file);
    try {
        // The file holds pixels for 2 x 2 only. The exact message checked below shows that the
        // size was refused before the missing data was noticed.
        icon.EntryPicture(0);
        FAIL() << "have a picture, want a refusal";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "picture of 20000 x 20000 pixels is over the limit of 268435456 pixels");
    }
}

TEST(IconPicture, PngPicturesNeedTheInstalledDecoder)
{
    TIcon icon;
    LoadIcon(icon, ReadFixture("icon/large.ico"));
    // Entries count from 0, while the message below counts pictures from 1, so entry 1 is reported
    // as picture 2.
    ASSERT_EQ(icon.CurrentEntry(), 1);
    try {
        icon.EntryPicture(1);
        FAIL() << "nothing raised";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Invalid icon: picture 2 is PNG-compressed and no PNG decoder is installed");
    }

    // The decoder is installed for one call only and removed before the assertions, since a
    // failing ASSERT leaves the test at once and would leave it installed for later tests.
    StartGLDPNG();
    const auto picture = icon.EntryPicture(1);
    FinishGLDPNG();
    ASSERT_EQ(picture->Width, 256);
    ASSERT_EQ(picture->Height, 256);
    // ImageMagick's "orange" is #FFA500, opaque.
    for (int y : {0, 128, 255}) {
        // Walks the diagonal from the top right to the bottom left: columns 255, 127 and 0.
        const uint8_t* p = picture->Row(y) + 4 * (255 - y);
        EXPECT_EQ((TFourPixels{p[0], p[1], p[2], p[3]}), (TFourPixels{0x00, 0xA5, 0xFF, 0xFF}));
    }
    // With the decoder gone the same entry fails again, so the picture decoded before must not be
    // handed out from a store.
    EXPECT_THROW(icon.EntryPicture(1), EInvalidGraphic);
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST(IconDraw, BlendsByOpacityAndStretchesMirrored)
{
    const Bytes rows32Alpha = {0, 0, 255, 255, 255, 255, 255, 64, /**/ 255, 0, 0, 0, 0, 255, 0, 128};
    TIcon icon;
    LoadIcon(icon, MakeIcon(32, {}, rows32Alpha, {}));
    // Picture: top (blue, transparent; green, half), bottom (red, opaque; white, quarter).
    struct Case {
        const char* Name;
        TRect Rect;
        TPixelFormat Format;
        // Canvas pixels at (0,0), (3,0), (0,3), (3,3) over a black background.
        std::array<TColor, 4> Expected;
    };
    // Over black a colour is scaled by its alpha: green at 128 gives 0x80, white at 64 gives 0x40
    // in each channel, and the transparent blue leaves black. In the last case only the picture's
    // bottom right quarter falls on the canvas, as 2 x 2 pixels at the top left.
    const Case cases[] = {
        {"Upright", Rect(0, 0, 4, 4), pf24bit, {0x000000, 0x008000, 0x0000FF, 0x404040}},
        {"Mirrored", Rect(4, 0, 0, 4), pf24bit, {0x008000, 0x000000, 0x404040, 0x0000FF}},
        {"Flipped", Rect(0, 4, 4, 0), pf32bit, {0x0000FF, 0x404040, 0x000000, 0x008000}},
        {"PartlyOutside", Rect(-2, -2, 2, 2), pfDevice, {0x404040, 0x000000, 0x000000, 0x000000}},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(c.Format);
        bitmap.SetSize(4, 4);
        // The expected blends hold over black only, so the canvas is filled before drawing.
        bitmap.Canvas().Brush.Color = clBlack;
        bitmap.Canvas().FillRect(Rect(0, 0, 4, 4));
        int changes = 0;
        // Attached after the fill, so that the count covers StretchDraw alone, which must report
        // one change and not one for each pixel.
        bitmap.Canvas().OnChange = [&](TObject*) { ++changes; };
        bitmap.Canvas().StretchDraw(c.Rect, icon);
        const std::array<TColor, 4> have = {bitmap.Pixel(0, 0), bitmap.Pixel(3, 0),
                                            bitmap.Pixel(0, 3), bitmap.Pixel(3, 3)};
        EXPECT_EQ(have, c.Expected) << c.Name;
        EXPECT_EQ(changes, 1) << c.Name;
    }
}

TEST(IconDraw, DrawsTheShownPictureOntoAnIndexedCanvas)
{
    TIcon icon;
    LoadIcon(icon, ReadFixture("icon/multi.ico"));
    const auto picture = icon.EntryPicture(icon.CurrentEntry());
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(64, 64);
    bitmap.Canvas().Draw(16, 16, icon);
    // The gradient runs from red at the top to blue at the bottom; the 8-bit canvas holds
    // nearest colours.
    const auto colorAt = [&](int y) {
        // Takes the first pixel of the row. The canvas is read at column 20, the picture's column
        // 4, which is comparable because the gradient changes from top to bottom only.
        const uint8_t* p = picture->Row(y);
        return RGB(p[2], p[1], p[0]);
    };
    for (int y : {0, 15, 31}) {
        const TColor have = bitmap.Pixel(20, 16 + y);
        // The wide tolerance makes room for the coarse steps of an 8-bit palette.
        EXPECT_LE(std::abs(GetRValue(have) - GetRValue(colorAt(y))), 40) << y;
        EXPECT_LE(std::abs(GetBValue(have) - GetBValue(colorAt(y))), 40) << y;
    }
    // The picture covers 16 to 47 both ways. These two pixels lie just outside its corners and
    // must keep the white of a new bitmap.
    EXPECT_EQ(bitmap.Pixel(15, 15), clWhite);
    EXPECT_EQ(bitmap.Pixel(48, 48), clWhite);
}

}  // namespace
