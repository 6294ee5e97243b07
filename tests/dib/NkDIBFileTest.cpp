/*
 * Checks that TNkInternalDIB reads and writes BMP files, and packed blocks that lack the 14-byte
 * file header, byte for byte. Input is either built in memory or read from fixtures, loaded
 * through a stream or LoadFromClipboardFormat, and then compared by header, colour table and pixel
 * bytes. Saved output is parsed again, loaded into a second body or handed to TBitmap. The refusal
 * tests also look at the body after the exception, since a failed load must leave the earlier
 * picture in place. Each test creates its own bodies, so the tests do not depend on their order.
 */
#include <bit>

#include "DibTestSupport.h"
#include "ScopedPixelLimit.h"

namespace {

// Whatever LoadFromStream raises passes straight through to the caller, which is what lets the
// refusal tests wrap this call in EXPECT_RAISES or EXPECT_THROW.
void LoadBytes(TNkInternalDIB& body, const std::vector<uint8_t>& bytes)
{
    TMemoryViewStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    body.LoadFromStream(stream);
}

// Copies the header out, as a byte vector promises no alignment for a cast pointer. There is no
// length check: the caller must pass at least 14 bytes.
BITMAPFILEHEADER FileHeaderOf(const std::vector<uint8_t>& file)
{
    BITMAPFILEHEADER header;
    std::memcpy(&header, file.data(), sizeof header);
    return header;
}

// Needs at least 54 bytes, the 14 of the file header plus 40. It does not look at the size field,
// so a file with a 12-byte core header has to be told apart before the result is used.
BITMAPINFOHEADER InfoHeaderOf(const std::vector<uint8_t>& file)
{
    BITMAPINFOHEADER header;
    std::memcpy(&header, file.data() + 14, sizeof header);
    return header;
}

// A 2 x 2 24-bit picture, bottom-up.
std::vector<uint8_t> Small24BitFile()
{
    // A row of 2 pixels takes 6 bytes and is padded to 8, so two rows make 16 pixel bytes and the
    // whole file is 54 + 16 = 70 bytes.
    return BmpFile({InfoHeader(2, 2, 24), {}, std::vector<uint8_t>(16, 0x44)});
}

TEST(NkDIBFile, RefusalsKeepThePreviousPicture)
{
    // Builds a valid file and lets the caller spoil one thing in it, so that a refusal can be
    // traced to that change. The base picture has 4 colours (16 bytes) and two rows of 3 pixels
    // padded to 4, which puts its pixels at 54 + 16 = 70.
    auto with = [](auto change) {
        TBmpParts parts{InfoHeader(3, 2, 8, BI_RGB, 4), RampTable(4), std::vector<uint8_t>(8, 1)};
        change(parts);
        return BmpFile(parts);
    };
    // The two signature bytes are swapped. This case is tested apart from the table below because
    // it raises ENkDIBInvalidDIBFile, not ENkDIBInvalidDIB.
    std::vector<uint8_t> notBm = Small24BitFile();
    notBm[0] = 'M';
    notBm[1] = 'B';
    std::vector<uint8_t> v4Header = Small24BitFile();
    // Offset 14 is the low byte of the info header's size field. Only the declared size changes;
    // the bytes after it are still those of a 40-byte header.
    v4Header[14] = 108;
    std::vector<uint8_t> v5Header = Small24BitFile();
    v5Header[14] = 124;
    std::vector<uint8_t> coreSixteen;
    // A core header is 12 bytes, so the pixels start at 14 + 12 = 26. Two 16-bit pixels fill a
    // 4-byte row, and two rows give the 8 bytes added by the resize.
    AppendBytes(coreSixteen, BITMAPFILEHEADER{BitmapSignature, 26 + 8, 0, 0, 26});
    AppendBytes(coreSixteen, BITMAPCOREHEADER{12, 2, 2, 1, 16});
    coreSixteen.resize(26 + 8);
    std::vector<uint8_t> masksZero;
    {
        TBmpParts parts{InfoHeader(2, 1, 16, BI_BITFIELDS), {}, std::vector<uint8_t>(4, 0xFF)};
        // Red and blue are ordinary 5-bit masks and only green is zero, so a single empty mask is
        // enough for the refusal.
        for (uint32_t mask : {0xF800u, 0u, 0x001Fu}) AppendBytes(parts.ColorArea, mask);
        masksZero = BmpFile(parts);
    }

    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    };
    // The offsets sit right at the edges. With 4 colours the table ends at 70, so a bfOffBits of
    // 54 + 15 = 69 is one byte short, while a bfSize of 70 leaves no pixel bytes at all.
    const Row invalidDib[] = {
        {"108-byte header", v4Header, "TNkInternalDIB.LoadFromStream: Invalid Bitmap Header Size"},
        {"124-byte header", v5Header, "TNkInternalDIB.LoadFromStream: Invalid Bitmap Header Size"},
        {"2 bits", with([](TBmpParts& p) { p.Header.biBitCount = 2; }),
         "TNkInternalDIB.LoadFromStream: Invalid BitCout"},
        {"core header with 16 bits", coreSixteen, "TNkInternalDIB.LoadFromStream: Invalid BitCount"},
        {"bfOffBits before the end of the colour table", with([](TBmpParts& p) { p.OffBits = 54 + 15; }),
         "TNkInternalDIB.LoadFromFile: bfOffBits is too small"},
        {"bfOffBits counts all 300 colour entries",
         with([](TBmpParts& p) {
             p.Header.biClrUsed = 300;
             p.ColorArea = RampTable(300);
             // The table in the file takes 300 x 4 = 1200 bytes, so the pixels cannot start before
             // 1254. An offset of 1078 allows for 256 entries only and is refused, even though no
             // more than 256 are kept after a load.
             p.OffBits = 54 + 1024;
         }),
         "TNkInternalDIB.LoadFromFile: bfOffBits is too small"},
        {"width 0", with([](TBmpParts& p) { p.Header.biWidth = 0; }),
         "TNkInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"negative width", with([](TBmpParts& p) { p.Header.biWidth = -3; }),
         "TNkInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"height 0", with([](TBmpParts& p) { p.Header.biHeight = 0; }),
         "TNkInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"no pixel data", with([](TBmpParts& p) { p.FileSize = 54 + 16; }),
         "TNkInternalDIB.LoadFromStream: Invalid Image Size"},
        {"bfSize before bfOffBits", with([](TBmpParts& p) { p.FileSize = 20; }),
         "TNkInternalDIB.LoadFromStream: Invalid Image Size"},
        {"8 bits with bit-field masks", with([](TBmpParts& p) { p.Header.biCompression = BI_BITFIELDS; }),
         "TNkInternalDIB.LoadFromStream: Invalid Compression"},
        {"16 bits RLE8-compressed",
         with([](TBmpParts& p) {
             p.Header.biBitCount = 16;
             p.Header.biCompression = BI_RLE8;
         }),
         "TNkInternalDIB.LoadFromStream: Invalid Compression"},
        {"a zero mask", masksZero, "TNkInternalDIB.LoadFromStream: Invalid Masks"},
    };
    for (const Row& row : invalidDib) {
        SCOPED_TRACE(row.name);
        TNkInternalDIB body(false);
        // Gives the body a picture that differs from every file in the table, 7 wide with 4 bits,
        // so the two checks after the refusal would notice a partly applied load.
        body.CreateDIB(7, 3, 16, 4);
        EXPECT_RAISES(LoadBytes(body, row.file), ENkDIBInvalidDIB, row.message);
        EXPECT_EQ(7, body.Width);
        EXPECT_EQ(4, body.DIB.Header().biBitCount);
    }

    TNkInternalDIB body(false);
    EXPECT_RAISES(LoadBytes(body, notBm), ENkDIBInvalidDIBFile,
                  "TNkInternalDIB.LoadFromFile: File type is invalid");
    std::vector<uint8_t> headerCut = Small24BitFile();
    // Leaves the 14-byte file header and only 16 of the info header's 40 bytes, so the stream
    // itself runs out and the error is EReadError.
    headerCut.resize(30);
    EXPECT_THROW(LoadBytes(body, headerCut), EReadError);
    // The RLE data is a run of four pixels of colour 1, then the end-of-bitmap pair 0, 1. Removing
    // the last byte leaves bfSize unchanged. Compressed data that ends early raises EReadError,
    // whereas uncompressed rows get the "pixel data truncated" refusal.
    std::vector<uint8_t> rleCut = BmpFile({InfoHeader(4, 1, 8, BI_RLE8), RampTable(256), {4, 1, 0, 1}});
    rleCut.pop_back();
    EXPECT_THROW(LoadBytes(body, rleCut), EReadError);
    // A new body is 1 pixel wide, so a width of 1 shows that none of the three failed loads
    // changed it.
    EXPECT_EQ(1, body.Width);
}

// Uncompressed rows must all be there, whatever bfSize claims: the last row's padding alone may
// be missing, and is then zero. Nothing is taken for rows that are not there.
TEST(NkDIBFile, ShortPixelDataIsRefused)
{
    // Three 24-bit pixels take 9 bytes and are padded to 12. The 21 bytes are one full row of 12
    // plus the 9 used bytes of the last row, without its 3 bytes of padding.
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    auto withoutLast = [](std::vector<uint8_t> file, size_t count) {
        file.erase(file.end() - static_cast<ptrdiff_t>(count), file.end());
        return file;
    };
    // Overwrites bfSize, which follows the 2-byte signature, and leaves the real length of the
    // file alone. This lets the claimed and the actual length disagree.
    auto claiming = [](std::vector<uint8_t> file, uint32_t fileSize) {
        std::memcpy(&file[2], &fileSize, 4);
        return file;
    };
    const std::vector<uint8_t> whole = BmpFile({InfoHeader(3, 2, 24), {}, pixels});
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        bool loads;
    };
    // Both one-byte cuts leave the last row incomplete: 20 of 21 bytes at 24 bits, and 13 of 14 at
    // 16 bits, where the rows are 8 + 6 bytes. The 20000 x 10000 picture has 200 million pixels,
    // under the limit of 268435456, so it is the missing 600 million bytes that refuse it and not
    // the pixel limit.
    const Row rows[] = {
        {"every row but the last one's padding", whole, true},
        {"bfSize beyond the end of the file", claiming(whole, 0x7FFFFFF0), true},
        {"the file cut inside the last row", withoutLast(whole, 1), false},
        {"bfSize short of the last row", claiming(whole, 54 + 20), false},
        {"a tiny file declaring 20000 x 10000",
         BmpFile({InfoHeader(20000, 10000, 24), {}, std::vector<uint8_t>(16, 0x44)}), false},
        {"16 bits cut inside the last row",
         withoutLast(BmpFile({InfoHeader(3, 2, 16), {}, std::vector<uint8_t>(8 + 6, 0x44)}), 1), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TNkInternalDIB body(false);
        if (!row.loads) {
            EXPECT_RAISES(LoadBytes(body, row.file), ENkDIBInvalidDIB,
                          "TNkInternalDIB.LoadFromStream: pixel data truncated");
            EXPECT_EQ(1, body.Width);
            continue;
        }
        LoadBytes(body, row.file);
        std::vector<uint8_t> want = pixels;
        // The 3 padding bytes missing from the file are expected as zeros, which brings the two
        // rows to 2 x 12 = 24 bytes.
        want.resize(24, 0);
        EXPECT_EQ(want, Pixels(body.DIB));
    }
}

TEST(NkDIBFile, PicturesOverThePixelLimitOrTooLargeAreTheReadersRefusals)
{
    TNkInternalDIB body(false);
    // 65536 x 65536 is 2 to the power 32, a product that would wrap to 0 in 32 bits. The refusal
    // therefore also shows that the pixel count is worked out in a wider type.
    const std::vector<uint8_t> huge = BmpFile({InfoHeader(65536, 65536, 24), {}, std::vector<uint8_t>(16)});
    EXPECT_RAISES(LoadBytes(body, huge), EInvalidGraphic,
                  "picture of 65536 x 65536 pixels is over the limit of 268435456 pixels");
    // With the limit lifted, the same file gets past the first check and reaches the one on byte
    // size: 196608 bytes a row times 65536 rows is about 12.9 billion. The object must stay in
    // scope during the second load.
    const TScopedPixelLimit noLimit(0);
    EXPECT_RAISES(LoadBytes(body, huge), ENkDIBInvalidDIB,
                  "TNkInternalDIB.LoadFromStream: Picture too large to hold");
    EXPECT_EQ(1, body.Width);
}

TEST(NkDIBFile, ColourCountsAndOffsetsAtTheirLimits)
{
    TNkInternalDIB body(false);
    // The header gives no colour count, yet the loaded body must report all 256. The offset 1078
    // is 54 + 256 x 4, the smallest one that clears the full table.
    LoadBytes(body, BmpFile({InfoHeader(2, 1, 8), RampTable(256), {7, 9, 0, 0}, 0, 1078}));
    EXPECT_EQ(256u, body.DIB.Header().biClrUsed);
    EXPECT_EQ((std::vector<uint8_t>{7, 9, 0, 0}), Pixels(body.DIB));

    // Of the 300 entries in the file the body keeps the first 256. The pixels must still be found
    // behind all 300, which the last check of this test proves.
    LoadBytes(body, ReadBytes(DibFixture("8bit-300-colours.bmp")));
    EXPECT_EQ(256u, body.DIB.Header().biClrUsed);
    EXPECT_EQ(255, body.DIB.BitmapInfo.bmiColors[255].rgbBlue);
    EXPECT_EQ((255 * 3) % 256, body.DIB.BitmapInfo.bmiColors[255].rgbGreen);
    EXPECT_EQ(0, body.DIB.BitmapInfo.bmiColors[255].rgbRed);
    // Rows of 13 bytes are padded to 16 and stored bottom-up, so the top row is row 6 in memory
    // and its last pixel is at 6 x 16 + 12 = 108. The expected value is 228.
    EXPECT_EQ(19 * 12 % 256, body.DIB.Bits[(7 - 1) * 16 + 12]);  // top row, last pixel
}

TEST(NkDIBFile, ReadsFromTheCurrentPositionAndStopsAfterThePixels)
{
    std::vector<uint8_t> bytes = {'x', 'x', 'x', 'x', 'x'};
    const std::vector<uint8_t> file = Small24BitFile();
    bytes.insert(bytes.end(), file.begin(), file.end());
    bytes.insert(bytes.end(), {'t', 'a', 'i', 'l'});
    TMemoryViewStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Skips the 5 filler bytes. Offsets in the file header count from the start of the picture,
    // not of the stream, so a reader seeking to bfOffBits itself would land 5 bytes too early.
    stream.SetPosition(5);
    TNkInternalDIB body(false);
    body.LoadFromStream(stream);
    // The load must end right behind the pixels, at 5 + 70 = 75, with the 4 trailing bytes unread,
    // so a caller can go on reading whatever follows the picture.
    EXPECT_EQ(static_cast<int64_t>(5 + file.size()), stream.Position());
    EXPECT_EQ(2, body.Width);
}

// File streams move mapped pixels inside the kernel; positions must come out as with any stream.
TEST(NkDIBFile, FileStreamsReadAndWriteFromTheirPositions)
{
    const std::vector<uint8_t> file = ReadBytes(DibFixture("8bit-rle.bmp"));
    std::vector<uint8_t> bytes = {'x', 'x', 'x'};
    bytes.insert(bytes.end(), file.begin(), file.end());
    bytes.insert(bytes.end(), {'t', 'a', 'i', 'l'});
    TempDir dir;
    WriteBytes(dir.File("in.bin"), bytes);
    TNkInternalDIB body(true);
    {
        TFileStream input(dir.File("in.bin"), fmOpenRead);
        input.SetPosition(3);
        body.LoadFromStream(input);
        EXPECT_EQ(static_cast<int64_t>(3 + file.size()), input.Position());
    }
    // The same picture loaded from memory is the reference, both for the pixels read from the file
    // stream and, through SaveBody, for the bytes written to out.bin.
    TNkInternalDIB fromMemory(false);
    LoadBytes(fromMemory, file);
    EXPECT_EQ(Pixels(fromMemory.DIB), Pixels(body.DIB));
    {
        // Bytes are written before and after the picture, so a save that started at offset 0 or
        // left the position wrong would damage the "ab" or misplace the "z". The inner block
        // closes the stream before the file is read back.
        TFileStream output(dir.File("out.bin"), fmCreate);
        output.WriteBuffer("ab", 2);
        body.SaveToStream(output);
        EXPECT_EQ(static_cast<int64_t>(2 + file.size()), output.Position());
        output.WriteBuffer("z", 1);
    }
    std::vector<uint8_t> want = {'a', 'b'};
    const std::vector<uint8_t> saved = SaveBody(fromMemory);
    want.insert(want.end(), saved.begin(), saved.end());
    want.push_back('z');
    EXPECT_EQ(want, ReadBytes(dir.File("out.bin")));
}

TEST(NkDIBFile, TopDownAndBottomUpDifferInSignAndRowOrderOnly)
{
    TNkInternalDIB topDown(false), bottomUp(false);
    LoadBytes(topDown, ReadBytes(DibFixture("24bit-top-down.bmp")));
    LoadBytes(bottomUp, ReadBytes(DibFixture("24bit.bmp")));
    EXPECT_EQ(-7, topDown.DIB.Header().biHeight);
    EXPECT_EQ(7, bottomUp.DIB.Header().biHeight);
    EXPECT_EQ(7, topDown.Height);
    const size_t stride = 40;
    // Row y of the top-down picture is compared with row 6 - y of the bottom-up one. Each row has
    // 39 bytes of colour and 1 of padding, and the padding byte is left out of the comparison.
    for (int y = 0; y < 7; ++y) {
        const uint8_t* a = topDown.DIB.Bits + static_cast<size_t>(y) * stride;
        const uint8_t* b = bottomUp.DIB.Bits + static_cast<size_t>(6 - y) * stride;
        EXPECT_EQ(0, std::memcmp(a, b, 39)) << "row " << y;
    }
}

// The widening rule: each channel scaled so that the top of its mask is 255 (for masks of 8 bits
// or more, their top eight bits).
uint8_t MaskRule(uint32_t pixel, uint32_t mask)
{
    const int low = std::countr_zero(mask);
    const int width = std::popcount(mask);
    const uint32_t v = (pixel & mask) >> low;
    return static_cast<uint8_t>(width >= 8 ? v >> (width - 8) : v * 255 / ((1u << width) - 1));
}

TEST(NkDIBFile, SixteenAndThirtyTwoBitPicturesWidenByTheMaskRule)
{
    struct Row {
        const char* file;
        int bits;
        uint32_t red, green, blue;
    };
    const Row rows[] = {
        {"16bit-555.bmp", 16, 0x7C00, 0x03E0, 0x001F},
        {"16bit-565.bmp", 16, 0xF800, 0x07E0, 0x001F},
        {"32bit.bmp", 32, 0xFF0000, 0x00FF00, 0x0000FF},
        {"32bit-10bit-masks.bmp", 32, 0x3FF00000, 0x000FFC00, 0x000003FF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::vector<uint8_t> file = ReadBytes(DibFixture(row.file));
        TNkInternalDIB body(false);
        LoadBytes(body, file);
        const BITMAPINFOHEADER& h = body.DIB.Header();
        // The body holds these pictures as plain 24-bit ones whatever the file had, so the header
        // must no longer mention bit fields, an image size or colours.
        EXPECT_EQ(24, h.biBitCount);
        EXPECT_EQ(BI_RGB, h.biCompression);
        EXPECT_EQ(0u, h.biSizeImage);
        EXPECT_EQ(0u, h.biClrUsed);
        ASSERT_EQ(40 * 7, body.DIB.ImageSize);
        const uint8_t* source = file.data() + FileHeaderOf(file).bfOffBits;
        // The source rows are 13 x 2 = 26 bytes padded to 28, or 13 x 4 = 52 with no padding. The
        // widened rows are 13 x 3 = 39 bytes padded to 40.
        const size_t sourceStride = row.bits == 16 ? 28 : 52;
        for (size_t y = 0; y < 7; ++y) {
            for (size_t x = 0; x < 13; ++x) {
                // Zeroed first because a 16-bit pixel fills only the two low bytes; otherwise the
                // upper half would keep stale bits.
                uint32_t pixel = 0;
                std::memcpy(&pixel, source + y * sourceStride + x * static_cast<size_t>(row.bits / 8),
                            static_cast<size_t>(row.bits / 8));
                const uint8_t* p = body.DIB.Bits + y * 40 + 3 * x;
                // Widened pixels are stored blue, green, red, so the masks are applied in the
                // reverse of their order in the table.
                ASSERT_EQ(MaskRule(pixel, row.blue), p[0]) << x << "," << y;
                ASSERT_EQ(MaskRule(pixel, row.green), p[1]) << x << "," << y;
                ASSERT_EQ(MaskRule(pixel, row.red), p[2]) << x << "," << y;
            }
        }
    }
}

TEST(NkDIBFile, WideningExamplesTopDownAndOptionalTable)
{
    TBmpParts parts{InfoHeader(3, -2, 16, BI_BITFIELDS, 2), {}, {}};
    // The three masks come directly after the header and the optional colour table follows them. A
    // reader that skipped the masks would take 0xF800 for the first colour.
    for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) AppendBytes(parts.ColorArea, mask);
    const std::vector<uint8_t> table = RampTable(2);
    parts.ColorArea.insert(parts.ColorArea.end(), table.begin(), table.end());
    // Each row has three pixels and one padding word, 8 bytes in all. In the second row 0x8000 has
    // red 16, giving 16 x 255 / 31 = 131, and 0x0001 has blue 1, giving 255 / 31 = 8.
    for (uint16_t pixel : {0x07E0, 0x0020, 0xFFFF, 0, 0x8000, 0x0001, 0, 0}) AppendBytes(parts.Pixels, pixel);
    TNkInternalDIB body(false);
    LoadBytes(body, BmpFile(parts));
    EXPECT_EQ(-2, body.DIB.Header().biHeight);
    // The table plays no part in showing a 24-bit picture, but its count and entries must survive
    // the widening unchanged.
    EXPECT_EQ(2u, body.DIB.Header().biClrUsed);
    EXPECT_EQ(0, std::memcmp(body.DIB.BitmapInfo.bmiColors, table.data(), table.size()));
    // 0x0020 is the lowest green step: 1 x 255 div 63.
    const std::vector<uint8_t> want = {
        0, 255, 0, 0, 4, 0, 255, 255, 255, 0, 0, 0,
        0, 0, 131, 8, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(want, Pixels(body.DIB));
}

// Reading and writing again changes only bfSize, bfOffBits, the reserved fields, zero resolutions,
// a zero colour count and the gap before the pixels; a core header becomes a 40-byte header.
TEST(NkDIBFile, FilesReadAndWrittenAgainKeepHeaderAndPixels)
{
    const char* files[] = {"1bit.bmp", "4bit.bmp", "8bit.bmp", "8bit-rle.bmp", "4bit-rle.bmp",
                           "24bit.bmp", "24bit-top-down.bmp", "8bit-gap.bmp",
                           "8bit-300-colours.bmp", "core-8bit.bmp"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> original = ReadBytes(DibFixture(name));
        TNkInternalDIB body(true);
        LoadBytes(body, original);
        const std::vector<uint8_t> written = SaveBody(body);

        const BITMAPFILEHEADER in = FileHeaderOf(original);
        // The low byte of the header size tells the two layouts apart: 12 is a core header with
        // 3-byte colours from offset 26, while the other fixtures have 40 bytes and 4-byte colours
        // from offset 54.
        const bool core = original[14] == 12;
        BITMAPINFOHEADER want{};
        if (core) {
            BITMAPCOREHEADER c;
            std::memcpy(&c, original.data() + 14, sizeof c);
            want = InfoHeader(c.bcWidth, c.bcHeight, c.bcBitCount, BI_RGB, 256);
        } else {
            want = InfoHeaderOf(original);
            if (want.biXPelsPerMeter == 0) want.biXPelsPerMeter = 3780;
            if (want.biYPelsPerMeter == 0) want.biYPelsPerMeter = 3780;
            // A zero count means a full table up to 8 bits, for example 1 << 4 = 16 at 4 bits. At
            // 24 bits it stays zero, as no table is needed. The next line then cuts 300 down to
            // 256.
            if (want.biClrUsed == 0 && want.biBitCount <= 8) want.biClrUsed = 1u << want.biBitCount;
            want.biClrUsed = std::min(want.biClrUsed, 256u);
        }
        const BITMAPINFOHEADER have = InfoHeaderOf(written);
        EXPECT_EQ(0, std::memcmp(&want, &have, sizeof want)) << "header";

        const BITMAPFILEHEADER out = FileHeaderOf(written);
        const uint32_t pixelBytes = in.bfSize - in.bfOffBits;
        // The copies give EXPECT_EQ properly aligned values to refer to, because bfSize and
        // bfOffBits lie at offsets 2 and 10 in the header.
        const uint32_t offBits = out.bfOffBits, fileSize = out.bfSize;
        // The written pixels follow the table with no gap, so the offset depends on the colour
        // count alone. With 256 colours it is 54 + 1024 = 1078, even when the original had a gap
        // or 300 entries.
        EXPECT_EQ(54 + 4 * want.biClrUsed, offBits);
        EXPECT_EQ(offBits + pixelBytes, fileSize);
        EXPECT_EQ(fileSize, written.size());
        EXPECT_EQ(0, out.bfReserved1 | out.bfReserved2);
        // Passing both end iterators makes differing lengths count as a mismatch, so missing or
        // extra bytes after the pixels are caught too.
        EXPECT_TRUE(std::equal(original.begin() + in.bfOffBits, original.end(),
                               written.begin() + out.bfOffBits, written.end()))
            << "pixels";
        for (uint32_t i = 0; i < want.biClrUsed; ++i) {
            const uint8_t* entry = written.data() + 54 + 4 * i;
            const uint8_t* source = core ? original.data() + 26 + 3 * i
                                         : original.data() + 54 + 4 * i;
            // Only blue, green and red are compared, since a core entry has no fourth byte. The
            // written fourth byte must be zero in every case.
            ASSERT_EQ(0, std::memcmp(entry, source, 3)) << "colour " << i;
            ASSERT_EQ(0, entry[3]);
        }
    }
}

// Our files, read by the platform's own BMP reader, show what ImageMagick shows for the original.
TEST(NkDIBFile, WrittenFilesDecodeAsTheOriginalsByAnIndependentReader)
{
    struct Row {
        const char* name;
        int width, height;
    };
    const Row rows[] = {
        {"1bit", 13, 7},      {"4bit", 13, 7},           {"8bit", 13, 7},    {"8bit-rle", 13, 7},
        {"4bit-rle", 9, 4},   {"24bit", 13, 7},          {"core-8bit", 13, 7}, {"8bit-gap", 13, 7},
        {"24bit-top-down", 13, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TNkInternalDIB body(false);
        LoadBytes(body, ReadBytes(DibFixture(std::string(row.name) + ".bmp")));
        const std::vector<uint8_t> written = SaveBody(body);
        TMemoryViewStream stream(written.data(), static_cast<int64_t>(written.size()));
        // A mistake made alike in loading and saving would cancel out in a round trip. Decoding
        // with TBitmap and comparing with separately stored RGBA pixels brings it to light.
        TBitmap bitmap;
        bitmap.LoadFromStream(stream);
        const std::vector<uint8_t> rgba = ReadBytes(DibFixture(std::string(row.name) + ".rgba"));
        EXPECT_EQ(RgbText(rgba, row.width, row.height), RgbText(bitmap));
    }
}

TEST(NkDIBFile, TrueColourBodyWithoutTableWritesNoTable)
{
    TNkInternalDIB body(false);
    // Each row of 6 bytes is padded to 8, so the pixels take 16 bytes and the file 70.
    FillRows(body, 2, 2, 24, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    const std::vector<uint8_t> file = SaveBody(body);
    const BITMAPFILEHEADER header = FileHeaderOf(file);
    const uint32_t offBits = header.bfOffBits, fileSize = header.bfSize;
    EXPECT_EQ(54u, offBits);
    EXPECT_EQ(54u + 16, fileSize);
    TNkInternalDIB again(false);
    LoadBytes(again, file);
    // Compares the whole structure, including colour entries the picture does not use, so those
    // must have the same content after a load as in a body that was filled directly.
    EXPECT_EQ(0, std::memcmp(&body.DIB.BitmapInfo, &again.DIB.BitmapInfo, sizeof body.DIB.BitmapInfo));
    EXPECT_EQ(Pixels(body.DIB), Pixels(again.DIB));
}

TEST(NkDIBFile, PackedBlocksRoundTripAndWiden)
{
    TNkInternalDIB body(false);
    LoadBytes(body, ReadBytes(DibFixture("8bit-rle.bmp")));
    const std::vector<uint8_t> block = body.SaveToClipboardFormat();
    // A packed block is the 40-byte header, 256 colours of 4 bytes and the pixels. For this RLE
    // picture ImageSize counts the compressed bytes, not width times height.
    EXPECT_EQ(40u + 1024 + static_cast<size_t>(body.DIB.ImageSize), block.size());
    TNkInternalDIB copy(true);
    copy.LoadFromClipboardFormat(block);
    EXPECT_EQ(0, std::memcmp(&body.DIB.BitmapInfo, &copy.DIB.BitmapInfo, sizeof body.DIB.BitmapInfo));
    EXPECT_EQ(Pixels(body.DIB), Pixels(copy.DIB));

    const std::vector<uint8_t> file = ReadBytes(DibFixture("16bit-565.bmp"));
    TNkInternalDIB fromFile(false), fromBlock(false);
    LoadBytes(fromFile, file);
    // Dropping the 14-byte file header turns the file into a packed block. Without bfOffBits the
    // loader has to work out where the pixels start, and the result must match the file load.
    fromBlock.LoadFromClipboardFormat({file.begin() + 14, file.end()});
    EXPECT_EQ(Pixels(fromFile.DIB), Pixels(fromBlock.DIB));

    std::vector<uint8_t> coreBlock;
    AppendBytes(coreBlock, BITMAPCOREHEADER{12, 3, 1, 1, 1});
    // Two 3-byte colours, which is what 1 bit per pixel implies as a core header has no count
    // field, then one row padded to 4 bytes. Colours are stored blue, green, red, so entry 1 is 4,
    // 5, 6 and its red is 6.
    coreBlock.insert(coreBlock.end(), {1, 2, 3, 4, 5, 6, 0xA0, 0, 0, 0});
    TNkInternalDIB fromCore(false);
    fromCore.LoadFromClipboardFormat(coreBlock);
    EXPECT_EQ(2u, fromCore.DIB.Header().biClrUsed);
    EXPECT_EQ(6, fromCore.DIB.BitmapInfo.bmiColors[1].rgbRed);
    EXPECT_EQ((std::vector<uint8_t>{0xA0, 0, 0, 0}), Pixels(fromCore.DIB));
}

TEST(NkDIBFile, PackedBlockRefusals)
{
    // Makes a block from a header and a number of filler bytes, which stand for the colour area
    // and pixels together. A row of the table below is too short or long enough purely by this
    // count.
    auto block = [](BITMAPINFOHEADER header, size_t extra) {
        std::vector<uint8_t> bytes;
        AppendBytes(bytes, header);
        bytes.resize(bytes.size() + extra, 0x11);
        return bytes;
    };
    std::vector<uint8_t> badMasks = block(InfoHeader(1, 1, 16, BI_BITFIELDS), 16);
    // Zeroes the three 4-byte masks behind the header. The last 4 of the 16 filler bytes remain as
    // the single padded row, so the block is long enough and only the masks are at fault.
    std::memset(badMasks.data() + 40, 0, 12);
    struct Row {
        const char* name;
        std::vector<uint8_t> data;
        const char* message;
    };
    // Blocks with nothing behind the header or colour table are invalid data, while those with
    // some pixels but too few are truncated. The 16-bit case needs 4 x 8 = 32 bytes and has 8; the
    // 8-bit case has 4 bytes of table and 12 of its 16 pixel bytes.
    const Row rows[] = {
        {"64-byte header", [] { auto b = Small24BitFile(); b.erase(b.begin(), b.begin() + 14); b[0] = 64; return b; }(),
         "TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Data"},
        {"three bytes", {40, 0, 0}, "TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Data"},
        {"header only", block(InfoHeader(1, 1, 24), 0), "TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Data"},
        {"colour table without pixels", block(InfoHeader(1, 1, 8), 1024),
         "TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Data"},
        {"16-bit rows missing", block(InfoHeader(4, 4, 16), 8), "TNkInternalDIB.LoadFromStream: pixel data truncated"},
        {"8-bit rows missing", block(InfoHeader(4, 4, 8, BI_RGB, 1), 4 + 12),
         "TNkInternalDIB.LoadFromStream: pixel data truncated"},
        {"width 0", block(InfoHeader(0, 1, 24), 4), "TNkInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"height 0", block(InfoHeader(1, 0, 24), 4), "TNkInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"2 bits", block(InfoHeader(1, 1, 2), 20), "TNkInternalDIB.LoadFromClipboardFormat: Invalid biBitCount"},
        {"a zero mask", badMasks, "TNkInternalDIB.LoadFromStream: Invalid Masks"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TNkInternalDIB body(false);
        EXPECT_RAISES(body.LoadFromClipboardFormat(row.data), ENkDIBInvalidDIB, row.message);
        // As with files, a refused block must leave the new body at its initial width of 1.
        EXPECT_EQ(1, body.Width);
    }
}

}  // namespace
