/*
 * Checks how DIB bodies hold their memory: the state of a new body, row sizes and zero fill,
 * refusals that leave the old picture in place, heap against shared memory, and palettes built
 * from the colour table. The tests on bodies each make their own TNkInternalDIB, whose constructor
 * flag chooses between heap and file mapping, and read its header and buffer directly. GetMemory
 * and ReleaseMemory are also called on their own for their failure messages.
 */
#include "DibTestSupport.h"

namespace {

TEST(NkDIBStorage, FreshBodyIsOneBlackEightBitPixel)
{
    TNkInternalDIB body(false);
    const BITMAPINFOHEADER& h = body.DIB.Header();
    EXPECT_EQ(1, body.RefCount);
    EXPECT_EQ(1, body.Width);
    EXPECT_EQ(1, body.Height);
    EXPECT_EQ(40u, h.biSize);
    EXPECT_EQ(1, h.biWidth);
    EXPECT_EQ(1, h.biHeight);
    EXPECT_EQ(1, h.biPlanes);
    EXPECT_EQ(8, h.biBitCount);
    EXPECT_EQ(BI_RGB, h.biCompression);
    EXPECT_EQ(0u, h.biSizeImage);
    EXPECT_EQ(3780, h.biXPelsPerMeter);
    EXPECT_EQ(3780, h.biYPelsPerMeter);
    EXPECT_EQ(256u, h.biClrUsed);
    EXPECT_EQ(0u, h.biClrImportant);
    EXPECT_TRUE(body.PaletteModified);
    EXPECT_FALSE(body.Palette);
    // One 8-bit pixel still takes a full 4-byte row. The size is asserted before the bytes are
    // looked at.
    ASSERT_EQ(4, body.DIB.ImageSize);
    EXPECT_EQ(std::vector<uint8_t>(4, 0), Pixels(body.DIB));
    for (const RGBQUAD& color : body.DIB.BitmapInfo.bmiColors) {
        EXPECT_EQ(0, color.rgbRed | color.rgbGreen | color.rgbBlue | color.rgbReserved);
    }
}

TEST(NkDIBStorage, CreateDIBSizesRowsByTheStrideRule)
{
    struct Row {
        const char* name;
        int32_t width, height, colors, bits;
        int32_t imageSize;
    };
    // A row is rounded up to 32 bits: 10 pixels of 24 bits are 240 bits, which become 256 or 32
    // bytes, and 5 rows make 160. The negative height counts as 5 rows.
    const Row rows[] = {
        {"top-down 24-bit, 32-byte rows", 10, -5, 0, 24, 160},
        {"3 pixels of 24 bits take 12 bytes", 3, 1, 0, 24, 12},
        {"3 pixels of 1 bit take 4 bytes", 3, 1, 2, 1, 4},
        {"33 pixels of 1 bit take 8 bytes", 33, 1, 2, 1, 8},
        {"9 pixels of 4 bits take 8 bytes", 9, 2, 16, 4, 16},
        {"5 pixels of 8 bits take 8 bytes", 5, 3, 256, 8, 24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TNkInternalDIB body(false);
        body.CreateDIB(row.width, row.height, row.colors, row.bits);
        EXPECT_EQ(row.imageSize, body.DIB.ImageSize);
        EXPECT_EQ(row.width, body.Width);
        EXPECT_EQ(std::abs(row.height), body.Height);
        // The sign of the height lives only in the header, while body.Height is the absolute
        // value.
        EXPECT_EQ(row.height, body.DIB.Header().biHeight);
        EXPECT_EQ(static_cast<uint32_t>(row.colors), body.DIB.Header().biClrUsed);
        EXPECT_EQ(std::vector<uint8_t>(static_cast<size_t>(row.imageSize), 0), Pixels(body.DIB));
    }
}

TEST(NkDIBStorage, CreateDIBRefusesInvalidParametersAndKeepsTheBody)
{
    struct Row {
        const char* name;
        int32_t width, height, colors, bits;
    };
    // Each row breaks a single parameter, so no refusal can hide behind another.
    const Row rows[] = {
        {"width 0", 0, 1, 0, 24},   {"height 0", 1, 0, 0, 24},  {"257 colours", 1, 1, 257, 8},
        {"-1 colours", 1, 1, -1, 8}, {"2 bits", 1, 1, 4, 2},     {"16 bits", 1, 1, 0, 16},
        {"32 bits", 1, 1, 0, 32},    {"negative width", -4, 1, 0, 24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TNkInternalDIB body(false);
        // The starting body differs from a fresh one, so a reset would be noticed as well as a
        // partial change. Seven pixels of 4 bits take 4 bytes, and 3 rows make the 12 checked
        // below.
        body.CreateDIB(7, 3, 16, 4);
        EXPECT_RAISES(body.CreateDIB(row.width, row.height, row.colors, row.bits),
                      ENkDIBInvalidDIBPara, "TNkInternalDIB.CreateDIB: Invalid Parameters");
        EXPECT_EQ(7, body.Width);
        EXPECT_EQ(4, body.DIB.Header().biBitCount);
        EXPECT_EQ(12, body.DIB.ImageSize);
    }
}

TEST(NkDIBStorage, PicturesBeyondABodysSizeAreOutOfMemoryBeforeAllocation)
{
    TNkInternalDIB body(false);
    // A row is 300,000 bytes, so the picture would need 30,000,000,000, far more than a 32-bit
    // size can hold.
    EXPECT_THROW(body.CreateDIB(100000, 100000, 0, 24), EOutOfMemory);
    EXPECT_EQ(1, body.Width);
}

TEST(NkDIBStorage, HeapBuffersHaveNoFileMapping)
{
    TNkInternalDIB body(false);
    body.CreateDIB(64, 64, 0, 24);
    EXPECT_EQ(nullptr, body.DIB.FileMapping);
    EXPECT_NE(nullptr, body.DIB.Bits);
}

TEST(NkDIBStorage, MappedBuffersAreSharedMemoryOfTheExactSize)
{
    TNkInternalDIB body(true);
    body.CreateDIB(5, 3, 0, 24);
    ASSERT_NE(nullptr, body.DIB.FileMapping);
    // Five pixels of 24 bits take 16 bytes and three rows 48. A view of 49 bytes must fail, so the
    // mapping may not report a size rounded up to a page.
    EXPECT_EQ(nullptr, MapViewOfFile(body.DIB.FileMapping, 0, 49));
    uint8_t* view = MapViewOfFile(body.DIB.FileMapping, 0, 48);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(0, view[47]);
    // Writing through a second view and reading through the body proves that both see the same
    // memory; byte 47 is the last one.
    view[47] = 0x5A;
    EXPECT_EQ(0x5A, body.DIB.Bits[47]);
    EXPECT_TRUE(UnmapViewOfFile(view, 48));
}

TEST(NkDIBStorage, MemoryFailuresRaiseTheirMessages)
{
    EXPECT_RAISES(GetMemory(0, true), EOutOfResources, "GetMemory: Cannot Make File Mapping Object");
    EXPECT_ASSERTION(ReleaseMemory(nullptr, nullptr, 4, true),
                     "ReleaseMemory: Failed To Unmap View of File map");
}

TEST(NkDIBStorage, PaletteComesFromTheUsedColourEntries)
{
    TNkInternalDIB body(false);
    body.CreateDIB(1, 1, 3, 8);
    SetColor(body.DIB, 0, 10, 20, 30);
    SetColor(body.DIB, 1, 40, 50, 60);
    SetColor(body.DIB, 2, 70, 80, 90);
    // This entry lies beyond the three used colours and must not reach the palette.
    SetColor(body.DIB, 3, 1, 1, 1);
    HPALETTE palette = GetPaletteFromDIBInfos(body.DIB);
    ASSERT_TRUE(palette);
    ASSERT_EQ(3u, palette->Entries.size());
    EXPECT_EQ(40, palette->Entries[1].peRed);
    EXPECT_EQ(50, palette->Entries[1].peGreen);
    EXPECT_EQ(60, palette->Entries[1].peBlue);
    EXPECT_EQ(0, palette->Entries[1].peFlags);

    // A 24-bit body has no colour table, so there is no palette to build.
    body.CreateDIB(1, 1, 0, 24);
    EXPECT_FALSE(GetPaletteFromDIBInfos(body.DIB));
}

TEST(NkDIBStorage, UpdatePaletteNeedsAnUnsharedBody)
{
    TNkInternalDIB body(false);
    body.RefCount = 2;
    EXPECT_ASSERTION(body.UpdatePalette(), "TNkInternalDIB.UpdatePalette: RefCount Must be 1");
    // The count returns to its starting value before the body is destroyed at the end of the
    // scope.
    body.RefCount = 1;
}

}  // namespace
