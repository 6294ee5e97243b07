/*
 * Exercises the run-length coding of 8-bit and 4-bit DIB bodies in both directions. For decoding,
 * each shared case's stream is wrapped in a record, sent to the converter for its depth, and
 * checked by its rows or by the raised message. For encoding, pixel rows go through FillRows and a
 * converter, and the exact stream bytes are compared. The last test chains both directions and
 * also loads the plain and the compressed file into a TBitmap. Rows stand in buffer order, so
 * those of a bottom-up picture start at its bottom.
 */
#include <algorithm>

#include "DibTestSupport.h"
#include "RleCases.h"

namespace {

// A compressed body of width x height holding the stream.
TNkDIBRecord RleRecord(int32_t width, int32_t height, uint16_t bits, const std::vector<uint8_t>& stream)
{
    TNkDIBRecord record;
    record.BitmapInfo.bmiHeader = InfoHeader(width, height, bits, bits == 8 ? BI_RLE8 : BI_RLE4,
                                             bits == 8 ? 256 : 16);
    // The buffer takes the stream's own length, because the size of a compressed body does not
    // follow from width and height.
    record.Allocate(stream.size(), false);
    std::memcpy(record.Bits, stream.data(), stream.size());
    return record;
}

TNkDIBRecord Decode(const TNkDIBRecord& record)
{
    // Only the depth chooses the converter: everything but 8 bits goes to the 4-bit one, which is
    // left to judge the compression itself.
    return record.Header().biBitCount == 8 ? Convert8BitRLETo8BitRGB(record, false)
                                           : Convert4BitRLETo4BitRGB(record, false);
}

// The rows of a plain record, unpadded, in buffer order.
std::vector<std::vector<uint8_t>> Rows(const TNkDIBRecord& record)
{
    const BITMAPINFOHEADER& h = record.Header();
    // The stride rounds a row up to whole 4-byte units, while used rounds up to whole bytes. Five
    // pixels of 4 bits are 20 bits: the stride is 51 / 32 * 4 = 4 bytes and 3 of them are used.
    const size_t stride = (static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    const size_t used = (static_cast<size_t>(h.biWidth) * h.biBitCount + 7) / 8;
    std::vector<std::vector<uint8_t>> rows;
    // A top-down record has a negative height, so the row count is its absolute value.
    for (int y = 0; y < std::abs(h.biHeight); ++y)
        rows.emplace_back(record.Bits + static_cast<size_t>(y) * stride,
                          record.Bits + static_cast<size_t>(y) * stride + used);
    return rows;
}

class RleDecoding : public testing::TestWithParam<TRleCase> {};

TEST_P(RleDecoding, FollowsTheSharedRule)
{
    const TRleCase& c = GetParam();
    const TNkDIBRecord input = RleRecord(c.Width, c.Height, c.Bits, c.Stream);
    // A case without lines stands for a stream that must be refused, and BadData is then the
    // number expected at the end of the message.
    if (c.Lines.empty()) {
        EXPECT_RAISES(Decode(input), ENkDIBInvalidDIB,
                      Format("%s: Bad RLE Data %d",
                             c.Bits == 8 ? "Convert8BitRLETo8BitRGB" : "Convert4BitRLETo4BitRGB",
                             c.BadData));
        return;
    }
    const TNkDIBRecord output = Decode(input);
    EXPECT_EQ(c.Lines, Rows(output));
    EXPECT_EQ(BI_RGB, output.Header().biCompression);
    EXPECT_EQ(0u, output.Header().biSizeImage);
    EXPECT_EQ(c.Height, output.Header().biHeight);
    // Decode takes a const record, but that does not protect the bytes behind its Bits pointer, so
    // the stream is compared once more.
    EXPECT_EQ(Pixels(input), c.Stream) << "input changed";
}

// The case names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RleDecoding, testing::ValuesIn(RleCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(NkDIBRle, ConvertersRefuseOtherDepthsAndCompressions)
{
    // The body dies when the lambda returns, so its record is moved out first.
    const TNkDIBRecord plain8 = [] {
        TNkInternalDIB body(false);
        body.CreateDIB(4, 1, 256, 8);
        return std::move(body.DIB);
    }();
    const TNkDIBRecord rle4 = RleRecord(4, 1, 4, {0, 1});
    // The first and last calls get one property wrong: plain8 has the right depth but no
    // compression here, and the right compression but the wrong depth in the last. The two calls
    // between them get both wrong.
    EXPECT_RAISES(Convert8BitRLETo8BitRGB(plain8, false), ENkDIBBadDIBType,
                  "Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination");
    EXPECT_RAISES(Convert4BitRLETo4BitRGB(plain8, false), ENkDIBBadDIBType,
                  "Convert4BitRLETo4BitRGB: Invalid Bitcount & Compression Combination");
    EXPECT_RAISES(Convert8BitRGBTo8BitRLE(rle4, false), ENkDIBBadDIBType,
                  "Convert8BitRGBTo8BitRLE: Invalid Bitcount & Compression Combination");
    EXPECT_RAISES(Convert4BitRGBTo4BitRLE(plain8, false), ENkDIBBadDIBType,
                  "Convert4BitRGBTo4BitRLE: Invalid Bitcount & Compression Combination");
}

// Gives the stream for rows in buffer order. An exception from the converter passes through, which
// the tests for failed compression depend on.
std::vector<uint8_t> Encode(int32_t width, int32_t height, int32_t bits,
                            const std::vector<std::vector<uint8_t>>& rows)
{
    TNkInternalDIB body(false);
    FillRows(body, width, height, bits, rows);
    const TNkDIBRecord encoded = bits == 8 ? Convert8BitRGBTo8BitRLE(body.DIB, false)
                                           : Convert4BitRGBTo4BitRLE(body.DIB, false);
    return Pixels(encoded);
}

std::vector<uint8_t> Repeat(size_t count, uint8_t value)
{
    return std::vector<uint8_t>(count, value);
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(NkDIBRle, EncodingChoosesRunsAndAbsoluteRuns)
{
    // The values run from 0 to 255 and then from 0 to 43, so no two neighbours are equal and the
    // encoder finds no run. A count byte holds at most 255, so the row splits into literal lists
    // of 255 and 45 pixels.
    std::vector<uint8_t> distinct300(300);
    for (size_t i = 0; i < distinct300.size(); ++i) distinct300[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> literal255 = {0, 255};
    literal255.insert(literal255.end(), distinct300.begin(), distinct300.begin() + 255);
    // Literal data is padded to an even number of bytes; 255 and 45 are both odd and each take one
    // zero.
    literal255.push_back(0);
    std::vector<uint8_t> literal45 = {0, 45};
    literal45.insert(literal45.end(), distinct300.begin() + 255, distinct300.end());
    literal45.push_back(0);

    // Rows in buffer order, bottom row first.
    struct Row {
        const char* name;
        int32_t width, bits;
        std::vector<std::vector<uint8_t>> rows;
        std::vector<uint8_t> stream;
    };
    // In a stream 0, 0 ends a row and 0, 1 ends the picture, so 300 equal pixels become 255 and 45
    // of value 6 plus both marks. An RLE4 run counts pixels but is built from whole bytes: 127
    // bytes are 254 pixels, which leaves 46 of 300. The long equal stretches keep each stream
    // shorter than its plain rows, as the encoder refuses a result that does not shrink.
    const Row rows[] = {
        {"300 equal pixels", 300, 8, {Repeat(300, 6)}, {255, 6, 45, 6, 0, 0, 0, 1}},
        {"1 2 3 3: too short for absolute mode", 104, 8, {Join({1, 2, 3, 3}, Repeat(100, 9))},
         {1, 1, 1, 2, 2, 3, 100, 9, 0, 0, 0, 1}},
        {"1 2 3 4 5: absolute with one byte of padding", 105, 8, {Join({1, 2, 3, 4, 5}, Repeat(100, 9))},
         {0, 5, 1, 2, 3, 4, 5, 0, 100, 9, 0, 0, 0, 1}},
        {"a full literal list, then the rest", 300, 8, {distinct300, Repeat(300, 6)},
         Join(Join(literal255, literal45), {0, 0, 255, 6, 45, 6, 0, 0, 0, 1})},
        {"RLE4: the last pixel of an odd row", 205, 4, {Join(Repeat(102, 0x11), {0x10})},
         {204, 0x11, 1, 0x10, 0, 0, 0, 1}},
        {"RLE4: 127 symbols per run", 300, 4, {Repeat(150, 0x45)}, {254, 0x45, 46, 0x45, 0, 0, 0, 1}},
        {"RLE4: a literal of two symbols at the end of an odd row", 201, 4, {Join(Repeat(99, 0x22), {0x12, 0x30})},
         {198, 0x22, 0, 3, 0x12, 0x30, 0, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.stream, Encode(row.width, static_cast<int32_t>(row.rows.size()), row.bits, row.rows));
    }
}

TEST(NkDIBRle, EncodedRecordIsBottomUpWithItsLength)
{
    TNkInternalDIB body(false);
    // The negative height makes the first buffer row the top one. The stream must therefore begin
    // with the row of twos, which is the bottom of the picture.
    FillRows(body, 8, -2, 8, {Repeat(8, 1), Repeat(8, 2)});
    const TNkDIBRecord encoded = Convert8BitRGBTo8BitRLE(body.DIB, true);
    EXPECT_EQ((std::vector<uint8_t>{8, 2, 0, 0, 8, 1, 0, 0, 0, 1}), Pixels(encoded));
    EXPECT_EQ(2, encoded.Header().biHeight);
    EXPECT_EQ(BI_RLE8, encoded.Header().biCompression);
    EXPECT_EQ(10u, encoded.Header().biSizeImage);
    EXPECT_NE(nullptr, encoded.FileMapping);

    // The same picture stored bottom-up has its rows the other way round in the buffer and must
    // give the same bytes.
    TNkInternalDIB twin(false);
    FillRows(twin, 8, 2, 8, {Repeat(8, 2), Repeat(8, 1)});
    EXPECT_EQ(Pixels(encoded), Pixels(Convert8BitRGBTo8BitRLE(twin.DIB, false)));
}

TEST(NkDIBRle, EncodingThatWouldNotShrinkFails)
{
    // One pixel takes a 4-byte row when plain, but 6 bytes when encoded: a run of two bytes, the
    // row end and the picture end.
    EXPECT_RAISES(Encode(1, 1, 8, {{5}}), ENkDIBCompressionFailed, "Convert8BitRGBTo8BitRLE: Compression Failed");
    EXPECT_RAISES(Encode(1, 1, 4, {{0x50}}), ENkDIBCompressionFailed, "Convert4BitRGBTo4BitRLE: Compression Failed");
    // Neighbours always differ by 37, so there are no runs. Each row would take 2 + 64 + 2 bytes,
    // and with the end mark two rows make 138 against 128 plain bytes.
    std::vector<uint8_t> noisy(64);
    for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<uint8_t>(i * 37);
    EXPECT_RAISES(Encode(64, 2, 8, {noisy, noisy}), ENkDIBCompressionFailed,
                  "Convert8BitRGBTo8BitRLE: Compression Failed");
}

// Rows with runs, literals and noise of every length around the limits.
std::vector<std::vector<uint8_t>> MixedRows(int32_t width, int32_t height, int32_t bits)
{
    std::vector<std::vector<uint8_t>> rows;
    // The fixed seed gives the same rows on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    const size_t bytes = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(bytes);
        size_t x = 0;
        while (x < bytes) {
            seed = seed * 1103515245 + 12345;
            // A stretch is 1 to 300 bytes long, cut at the row's end, so some pass the 255 limit
            // of a count byte.
            const size_t length = std::min<size_t>(bytes - x, 1 + (seed >> 16) % 300);
            const auto value = static_cast<uint8_t>(seed >> 8);
            // The seed does not change inside a stretch, so it is either one run or a pattern of
            // value plus 0, 1, 4, 0, 4, 10 and so on.
            for (size_t i = 0; i < length; ++i, ++x)
                row[x] = (seed >> 24) % 2 ? value : static_cast<uint8_t>(value + i * (i % 3));
        }
        // The last low nibble of an odd row is no pixel. Rows are compared as whole bytes, so it
        // must not hold noise.
        if (bits == 4 && width % 2) row.back() &= 0xF0;
        rows.push_back(row);
    }
    return rows;
}

// Encoding then decoding gives the picture back, and the platform's own BMP reader sees the same
// picture in the compressed file as in the plain one.
TEST(NkDIBRle, EncodedPicturesDecodeToTheOriginal)
{
    struct Row {
        const char* name;
        int32_t width, height, bits;
    };
    const Row rows[] = {
        {"RLE8 bottom-up", 613, 9, 8}, {"RLE8 top-down", 512, -6, 8},
        {"RLE4 odd width", 611, 7, 4}, {"RLE4 top-down", 300, -5, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TNkInternalDIB body(false);
        FillRows(body, row.width, row.height, row.bits, MixedRows(row.width, std::abs(row.height), row.bits));
        // The three channels follow different formulas, so a swapped channel or a wrong index
        // shows up as another colour.
        for (unsigned i = 0; i < (1u << row.bits); ++i)
            SetColor(body.DIB, i, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 5), static_cast<uint8_t>(255 - i));
        TNkInternalDIB encoded(false);
        encoded.InstallDIB(row.bits == 8 ? Convert8BitRGBTo8BitRLE(body.DIB, false)
                                         : Convert4BitRGBTo4BitRLE(body.DIB, false));
        const TNkDIBRecord decoded = Decode(encoded.DIB);
        std::vector<std::vector<uint8_t>> want = Rows(body.DIB);
        // The encoded record is bottom-up whatever the source was, so the rows of a top-down
        // source are turned round before comparing.
        if (row.height < 0) std::reverse(want.begin(), want.end());
        EXPECT_EQ(want, Rows(decoded));

        TBitmap plain, compressed;
        const std::vector<uint8_t> plainFile = SaveBody(body), compressedFile = SaveBody(encoded);
        TMemoryViewStream plainStream(plainFile.data(), static_cast<int64_t>(plainFile.size()));
        TMemoryViewStream compressedStream(compressedFile.data(), static_cast<int64_t>(compressedFile.size()));
        plain.LoadFromStream(plainStream);
        compressed.LoadFromStream(compressedStream);
        // This compares colours where the check above compares indices, so it also covers the
        // colour table carried into the encoded body.
        EXPECT_EQ(RgbText(plain), RgbText(compressed));
    }
}

}  // namespace
