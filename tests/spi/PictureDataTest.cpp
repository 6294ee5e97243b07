/*
 * Feeds hand-built header and pixel blocks to TSPIBitmap::PictureData and checks the bitmap or the
 * refusal that results. InfoBlock makes the header with its colour table, and Outcome turns the
 * call into one string, so success, a plain return and an exception can all be compared with
 * expected text. The cases cover short blocks, impossible or oversized headers, row order,
 * palettes, depths and alpha masks. Limits on the pixel count are set through TPixelLimitGuard
 * objects that must be alive while PictureData runs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DibRecords.h"
#include "PixelLimit.h"
#include "SPIBmp.h"
#include "SpiTestSupport.h"

namespace {

// An info block: the header, then table entries (blue, green, red, 0) of (i * 10, i * 20, i * 30).
std::vector<uint8_t> InfoBlock(int32_t width, int32_t height, uint16_t bits, uint32_t colorsUsed,
                               size_t tableEntries)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bits;
    // Kept apart from tableEntries so that a header can claim a table the block does not hold.
    // Zero stands for the full table of the depth, 16 entries at 4 bits.
    header.biClrUsed = colorsUsed;
    std::vector<uint8_t> block(sizeof header + 4 * tableEntries);
    std::memcpy(block.data(), &header, sizeof header);
    for (size_t i = 0; i < tableEntries; ++i) {
        // The cast keeps the low byte, so long tables wrap: entry 26 has blue 260, stored as 4.
        block[sizeof header + 4 * i] = static_cast<uint8_t>(i * 10);
        block[sizeof header + 4 * i + 1] = static_cast<uint8_t>(i * 20);
        block[sizeof header + 4 * i + 2] = static_cast<uint8_t>(i * 30);
    }
    return block;
}

// Passes both blocks with their exact sizes and reports what happened. If done was already set
// when the exception came, " (done)" is appended, so a refusal that also claims success fails the
// comparison with the plain message.
std::string Outcome(TSPIBitmap& bitmap, const std::vector<uint8_t>& info,
                    const std::vector<uint8_t>& bits)
{
    bool done = false;
    try {
        bitmap.PictureData({info.data(), info.size(), bits.data(), bits.size()}, {}, done);
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message() + (done ? " (done)" : "");
    }
    return done ? "done" : "not done";
}

}  // namespace

TEST(PictureData, BlocksThatHoldLessThanTheHeaderSaysAreRefused)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> info;
        size_t bitsSize;
    };
    // This block is 40 header bytes plus 16 * 4 table bytes, 104 in all. A row of three 4-bit
    // pixels takes 12 bits, padded to 4 bytes, so two rows need exactly 8 bytes. That is why 39
    // bytes of header, 103 bytes of info or 7 bytes of pixels are each one too few. INT32_MIN is
    // in the table because its negation does not fit in an int32_t.
    const std::vector<uint8_t> fourBit = InfoBlock(3, 2, 4, 0, 16);
    const std::vector<Row> rows = {
        {"no header", {}, 8},
        {"header cut short", std::vector<uint8_t>(fourBit.begin(), fourBit.begin() + 39), 8},
        {"table one byte short", std::vector<uint8_t>(fourBit.begin(), fourBit.end() - 1), 8},
        {"pixels one byte short", fourBit, 7},
        {"table larger than any block", InfoBlock(3, 2, 4, 0xFFFFFFFF, 16), 8},
        {"negative width", InfoBlock(-3, 2, 24, 0, 0), 64},
        {"rows overflow", InfoBlock(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, 0), 64},
        {"lowest height", InfoBlock(1, INT32_MIN, 24, 0, 0), 64},
        {"pixels larger than 4 GiB", InfoBlock(65536, 65536, 8, 0, 0), 64},
    };
    // Without a pixel limit, sizes are judged against the blocks alone.
    const TPixelLimitGuard noLimit(0);
    for (const Row& row : rows) {
        TSPIBitmap bitmap;
        EXPECT_EQ(Outcome(bitmap, row.info, std::vector<uint8_t>(row.bitsSize)),
                  "EInvalidGraphic: 認識できない画像形式です")
            << row.name;
        EXPECT_TRUE(bitmap.Empty()) << row.name;
    }
}

TEST(PictureData, BuildsTheBitmapFromHeaderTableAndRows)
{
    // 4 bits, 3 colours, bottom-up: the top row is stored last.
    TSPIBitmap four;
    // Each row is 4 bytes with the high nibble leftmost. The first four bytes are the bottom row,
    // indices 0, 1, 5; the last four are the top row, indices 1, 2, 0. Index 5 lies outside the
    // three-entry table.
    const std::vector<uint8_t> rows4 = {0x01, 0x50, 0, 0, 0x12, 0x00, 0, 0};
    EXPECT_EQ(Outcome(four, InfoBlock(3, 2, 4, 3, 3), rows4), "done");
    EXPECT_EQ(four.PixelFormat(), pf4bit);
    ASSERT_EQ(GetPaletteEntries(four.Palette(), 0, 0, nullptr), 3u);
    PALETTEENTRY entries[3];
    GetPaletteEntries(four.Palette(), 0, 3, entries);
    EXPECT_EQ(entries[2].peRed, 60);
    EXPECT_EQ(entries[2].peGreen, 40);
    EXPECT_EQ(entries[2].peBlue, 20);
    EXPECT_EQ(entries[2].peFlags, 0);
    // Index 1 is stored as blue 10, green 20, red 30, so the expected colour names the same bytes
    // in the opposite order.
    EXPECT_EQ(four.Pixel(0, 0), static_cast<TColor>(RGB(30, 20, 10)));
    EXPECT_EQ(four.Pixel(1, 0), static_cast<TColor>(RGB(60, 40, 20)));
    EXPECT_EQ(four.Pixel(1, 1), static_cast<TColor>(RGB(30, 20, 10)));
    // An index beyond the table shows black.
    EXPECT_EQ(four.Pixel(2, 1), static_cast<TColor>(RGB(0, 0, 0)));

    // 24 bits without a table, top-down, the blocks larger than needed.
    TSPIBitmap full;
    // Two 24-bit pixels take 6 bytes, padded to 8, so the picture needs 16 bytes and 5 are left
    // over. The filler 0x77 reappears in the second row, which starts at offset 8.
    std::vector<uint8_t> rows24(2 * 8 + 5, 0x77);
    const uint8_t top[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(rows24.data(), top, sizeof top);
    // The negative height marks the rows as top-down, so the first stored row is row 0.
    std::vector<uint8_t> info24 = InfoBlock(2, -2, 24, 0, 0);
    info24.resize(info24.size() + 9, 0x55);
    EXPECT_EQ(Outcome(full, info24, rows24), "done");
    EXPECT_EQ(full.PixelFormat(), pf24bit);
    EXPECT_EQ(full.Pixel(0, 0), static_cast<TColor>(RGB(3, 2, 1)));
    EXPECT_EQ(full.Pixel(1, 0), static_cast<TColor>(RGB(6, 5, 4)));
    EXPECT_EQ(full.Pixel(0, 1), static_cast<TColor>(RGB(0x77, 0x77, 0x77)));
}

TEST(PictureData, HeadersThatDescribeNoPictureToHoldAreRefusedByName)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> info;
        uint64_t limit;
        const char* failure;
    };
    const Row rows[] = {
        {"7 bits per pixel", InfoBlock(2, 2, 7, 0, 0), 0,
         "EInvalidGraphic: the plug-in's picture has 7 bits per pixel, which no bitmap holds"},
        {"no width", InfoBlock(0, 2, 24, 0, 0), 0,
         "EInvalidGraphic: the plug-in's picture has no width or height"},
        {"no height", InfoBlock(2, 0, 24, 0, 0), 0,
         "EInvalidGraphic: the plug-in's picture has no width or height"},
        {"over the limit", InfoBlock(3, 2, 24, 0, 0), 5,
         "EInvalidGraphic: picture of 3 x 2 pixels is over the limit of 5 pixels"},
        {"over the limit, top-down", InfoBlock(3, -2, 24, 0, 0), 5,
         "EInvalidGraphic: picture of 3 x 2 pixels is over the limit of 5 pixels"},
        // Checked before the blocks: a bomb's header alone decides.
        {"over the default limit", InfoBlock(18000, 18000, 24, 0, 0), DefaultMaxPicturePixels,
         "EInvalidGraphic: picture of 18000 x 18000 pixels is over the limit of 268435456 pixels"},
    };
    for (const Row& row : rows) {
        // Constructed for each row because the limits differ. With 5, a picture of 3 x 2 = 6
        // pixels is one too many; with 0, only the header's own faults can cause the refusal.
        const TPixelLimitGuard limit(row.limit);
        TSPIBitmap bitmap;
        EXPECT_EQ(Outcome(bitmap, row.info, std::vector<uint8_t>(64)), row.failure) << row.name;
        EXPECT_TRUE(bitmap.Empty()) << row.name;
    }
    const TPixelLimitGuard atTheLimit(6);
    TSPIBitmap bitmap;
    EXPECT_EQ(Outcome(bitmap, InfoBlock(3, 2, 24, 0, 0), std::vector<uint8_t>(64)), "done")
        << "a picture of exactly the limit";
}

TEST(PictureData, EveryDepthKeepsItsPixelFormatAndRows)
{
    struct Row {
        uint16_t bits;
        TPixelFormat format;
        uint8_t firstByte;
    };
    // The picture is one pixel wide, so at every depth here a row fits in 4 bytes and both rows in
    // 8. A 16-bit picture without masks holds 5 bits per colour, hence pf15bit. At 1 bit the
    // leftmost pixel is the high bit, hence 0x80.
    for (const Row& row : {Row{1, pf1bit, 0x80}, Row{8, pf8bit, 2}, Row{16, pf15bit, 0x1F},
                           Row{32, pf32bit, 0x40}}) {
        SCOPED_TRACE(row.bits);
        // Two rows, bottom-up: the top row is stored second.
        std::vector<uint8_t> bits(8, 0);
        bits[4] = row.firstByte;
        TSPIBitmap bitmap;
        // Indexed depths get their full table, 2 entries for 1 bit and 256 for 8 bits; deeper
        // pictures have none.
        ASSERT_EQ(Outcome(bitmap, InfoBlock(1, 2, row.bits, 0, row.bits <= 8 ? 1u << row.bits : 0), bits),
                  "done");
        EXPECT_EQ(bitmap.PixelFormat(), row.format);
        EXPECT_EQ(bitmap.ScanLine(0)[0], row.firstByte);
        EXPECT_EQ(bitmap.ScanLine(1)[0], 0);
    }
}

TEST(PictureData, OnlyTheAlphaMasksOfTheInterfaceDeclareAlpha)
{
    struct Row {
        const char* name;
        uint32_t compression;
        std::vector<uint32_t> masks;  // after the header
        TAlphaFormat alpha;
    };
    const std::vector<uint32_t> interfaceMasks = {SPI_RED_MASK, SPI_GREEN_MASK, SPI_BLUE_MASK,
                                                  SPI_ALPHA_MASK};
    const Row rows[] = {
        {"the interface's masks", SPI_BI_ALPHABITFIELDS, interfaceMasks, afDefined},
        {"plain 32 bits: the fourth byte unused", BI_RGB, {}, afIgnored},
        {"plain 32 bits followed by masks", BI_RGB, interfaceMasks, afIgnored},
        {"masks cut short", SPI_BI_ALPHABITFIELDS, {SPI_RED_MASK, SPI_GREEN_MASK, SPI_BLUE_MASK},
         afIgnored},
        {"alpha in the first byte", SPI_BI_ALPHABITFIELDS,
         {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu}, afIgnored},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> info = InfoBlock(2, 1, 32, 0, 0);
        reinterpret_cast<BITMAPINFOHEADER*>(info.data())->biCompression = row.compression;
        // Masks go straight after the 40-byte header, 4 bytes each, so a full set makes the block
        // 56 bytes long.
        for (uint32_t mask : row.masks) {
            info.resize(info.size() + sizeof mask);
            std::memcpy(info.data() + info.size() - sizeof mask, &mask, sizeof mask);
        }
        const std::vector<uint8_t> bits = {1, 2, 3, 40, 5, 6, 7, 80};
        TSPIBitmap bitmap;
        // Starting from afDefined shows that PictureData sets the alpha format itself: the rows
        // expecting afIgnored would fail if the earlier value survived.
        bitmap.SetAlphaFormat(afDefined);
        ASSERT_EQ(Outcome(bitmap, info, bits), "done") << row.name;
        EXPECT_EQ(bitmap.PixelFormat(), pf32bit) << row.name;
        EXPECT_EQ(bitmap.AlphaFormat(), row.alpha) << row.name;
        // Byte 7 is the fourth byte of the second pixel. It must stay 80 even where alpha is
        // ignored.
        EXPECT_EQ(bitmap.Image().Row(0)[7], 80) << row.name << ": the bytes kept as handed over";
    }
}
