// The encoder: libpng decodes every kind of written picture to exactly its pixels in every filter
// and compression mode, and the chunks carry the bytes the settings call for.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>

#include "GLDPNG.h"
#include "LibpngOracle.h"
#include "PixelConvert.h"
#include "PngFiles.h"
#include "SFunc.h"

namespace {

// The first fields tell MakePicture what to build; the last two are what ExpectDecodesToPicture
// demands of the written header.
struct TPictureKind {
    // Becomes part of a test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* Name;
    TPixelFormat Format;
    bool Gray;      // grey ramp palette, written as greyscale
    bool Masked;    // an alpha mask is offered
    int ColorType;  // what the file must say
    int BitDepth;
};

// SlicedPictures picks rows by position (4, 8 and 11), so new kinds belong at the end. A mask
// turns into an alpha channel for grey and truecolour pictures; Palette8MaskIgnored expects a
// coloured palette to win over it.
const TPictureKind PictureKinds[] = {
    {"Palette1", pf1bit, false, false, PNG_COLOR_TYPE_PALETTE, 1},
    {"Palette4", pf4bit, false, false, PNG_COLOR_TYPE_PALETTE, 4},
    {"Palette8", pf8bit, false, false, PNG_COLOR_TYPE_PALETTE, 8},
    {"Palette8MaskIgnored", pf8bit, false, true, PNG_COLOR_TYPE_PALETTE, 8},
    {"Gray1", pf1bit, true, false, PNG_COLOR_TYPE_GRAY, 1},
    {"Gray4", pf4bit, true, false, PNG_COLOR_TYPE_GRAY, 4},
    {"Gray8", pf8bit, true, false, PNG_COLOR_TYPE_GRAY, 8},
    {"Gray8Masked", pf8bit, true, true, PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"Rgb24", pf24bit, false, false, PNG_COLOR_TYPE_RGB, 8},
    {"Rgb32", pf32bit, false, false, PNG_COLOR_TYPE_RGB, 8},
    {"Rgb24Masked", pf24bit, false, true, PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"Rgb32Masked", pf32bit, false, true, PNG_COLOR_TYPE_RGB_ALPHA, 8},
};

// Smooth areas, edges and noise, so that every filter has something to gain.
uint8_t TestByte(int x, int y, int channel)
{
    // The arithmetic is unsigned so that the large products wrap in a defined way.
    const uint32_t noise =
        (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
    // Divides the picture into cells 5 wide and 3 high and fills a third of them with noise. Cell
    // (0, 0) has sum 0 and is noisy; pixel (5, 0) has sum 1 and gets the smooth value 25 in
    // channel 0. Each channel takes another byte of the noise, which works for channels 0 to 3 of
    // a 32-bit value.
    if ((x / 5 + y / 3) % 3 == 0) return static_cast<uint8_t>(noise >> (8 * channel));
    return static_cast<uint8_t>(x * 5 + y * 3 + channel * 40);
}

// Red and blue wrap modulo 256, but green is 255 - i, so up to 256 entries all differ and a colour
// identifies exactly one index. Entry 6, for example, is (222, 249, 69).
HPALETTE ColorPalette(int entries)
{
    std::vector<PALETTEENTRY> colors;
    for (int i = 0; i < entries; ++i)
        colors.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i),
                          static_cast<uint8_t>(i * 11 + 3), 0});
    return MakeTestPalette(colors);
}

HPALETTE GrayPalette(int bits)
{
    RGBQUAD quads[256];
    // The inner call fills quads and has finished before QuadsToPalette starts, so the array is
    // set by the time it is read; the result of the inner call goes along as the second argument.
    return SFunc::QuadsToPalette(quads, SFunc::MakeGrayQuads(quads, bits));
}

// Format and size must be set beforehand. Pixels depend on position alone, so the same dimensions
// give the same picture each time. In a 32-bit bitmap the fourth byte is filled as well, with data
// the file must not contain.
void FillPicture(TBitmap& bitmap)
{
    const int bits = PixelFormatStorageBits(bitmap.PixelFormat());
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            if (bits <= 8) {
                // The mask cuts the value to what an index can hold: the lowest bit at 1 bit per
                // pixel, 0 to 15 at 4 bits.
                WriteIndex(row, x, bits, TestByte(x, y, 0) & ((1u << bits) - 1));
                continue;
            }
            for (int c = 0; c < bits / 8; ++c) row[x * bits / 8 + c] = TestByte(x, y, c);
        }
    }
}

// Builds the bitmap first, assigns it, and then makes the settings on the PNG object. An existing
// mask or setting in png is not cleared, so callers pass a fresh object.
void MakePicture(const TPictureKind& kind, int width, int height, TGLDPNG& png)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(kind.Format);
    bitmap.SetSize(width, height);
    if (IsIndexedFormat(kind.Format)) {
        const int bits = PixelFormatStorageBits(kind.Format);
        // The palette is as long as the format allows, 2, 16 or 256 entries, so each index
        // FillPicture writes has a colour.
        bitmap.SetPalette(kind.Gray ? GrayPalette(bits) : ColorPalette(1 << bits));
    }
    FillPicture(bitmap);
    png.Assign(&bitmap);
    png.SetGrayScale(kind.Gray);
    // The mask gets the picture's own size; with another size the writer leaves it out, as the
    // case MaskOfOtherSizeIsNotWritten shows. Its values wrap: x = 30 in row 0 gives 270, stored
    // as 14.
    if (kind.Masked) {
        TBitmap& mask = png.AlphaBitmap();
        mask.SetPixelFormat(pf8bit);
        mask.SetSize(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mask.ScanLine(y)[x] = static_cast<uint8_t>(x * 9 + y * 17);
        png.SetAlphaChannel(true);
    }
}

// Sample c of pixel (x, y) as the file must hold it.
unsigned WrittenSample(const TGLDPNG& png, int x, int y, int c, int channels)
{
    const TBitmap& bitmap = png.Bitmap();
    const int bits = PixelFormatStorageBits(bitmap.PixelFormat());
    // Two channels are grey with alpha, four are RGBA; one and three have no alpha sample.
    const bool alpha = channels == 2 || channels == 4;
    // The mask counts transparency and the file counts opacity, so mask 0 must be written as alpha
    // 255.
    if (alpha && c == channels - 1) return 255u - png.AlphaBitmap().ScanLine(y)[x];
    // For grey pictures this holds because the test palette is an even ramp, where the index
    // equals the grey sample at that depth.
    if (bits <= 8) return ReadIndex(bitmap.ScanLine(y), x, bits);
    // Turns the bitmap's blue, green, red order into the file's red, green, blue. For 32-bit
    // pixels the offsets are still 0 to 2, so the fourth byte is not looked at.
    return bitmap.ScanLine(y)[x * bits / 8 + 2 - c];
}

// The header must match before samples are compared, because the channel count decides how
// WrittenSample reads them. A failing ASSERT returns from this helper alone, and the calling test
// continues with its next mode.
void ExpectDecodesToPicture(const TGLDPNG& png, const TBytes& file, const TPictureKind& kind)
{
    TOracleImage oracle;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(file, oracle, error)) << error;
    ASSERT_EQ(oracle.ColorType, kind.ColorType);
    ASSERT_EQ(oracle.BitDepth, kind.BitDepth);
    ASSERT_EQ(oracle.Width, static_cast<uint32_t>(png.Width()));
    ASSERT_EQ(oracle.Height, static_cast<uint32_t>(png.Height()));
    for (int y = 0; y < png.Height(); ++y)
        for (int x = 0; x < png.Width(); ++x)
            for (int c = 0; c < oracle.Channels(); ++c)
                ASSERT_EQ(oracle.Sample(x, y, c), WrittenSample(png, x, y, c, oracle.Channels()))
                    << "pixel (" << x << ", " << y << ") sample " << c;
    // A coloured palette must arrive entry for entry and with the same length. Grey files are
    // checked through their samples alone.
    if (kind.ColorType == PNG_COLOR_TYPE_PALETTE) {
        const std::vector<PALETTEENTRY>& colors = png.Bitmap().Image().Colors();
        ASSERT_EQ(oracle.Palette.size(), colors.size());
        for (size_t i = 0; i < colors.size(); ++i)
            EXPECT_TRUE(oracle.Palette[i].Red == colors[i].peRed &&
                        oracle.Palette[i].Green == colors[i].peGreen &&
                        oracle.Palette[i].Blue == colors[i].peBlue)
                << "palette entry " << i;
    }
}

class WrittenPicture : public testing::TestWithParam<std::tuple<TPictureKind, bool>> {};

// One picture is built and then saved in 24 ways, six filters by four compression levels. At a
// width of 37, 1-bit rows end inside a byte, 5 bits into the fifth, and the interlace passes get
// uneven sizes.
TEST_P(WrittenPicture, DecodesToItsPixelsInEveryMode)
{
    const auto& [kind, interlaced] = GetParam();
    TGLDPNG png;
    MakePicture(kind, 37, 19, png);
    png.SetInterlaced(interlaced);
    for (const TGLDPNGFilter filter : {fiAdaptive, fiNone, fiSub, fiUp, fiAverage, fiPaeth}) {
        for (const TGLDPNGCompress level : {pcStore, pcDefault, pcFastest, pcMax}) {
            SCOPED_TRACE(testing::Message()
                         << "filter " << int(filter) << ", compression " << int(level));
            png.SetFilter(filter);
            png.SetCompressLevel(level);
            const TBytes file = SaveToBytes(png);
            ExpectDecodesToPicture(png, file, kind);
            // The interlace byte of the header: 8 bytes of signature, 8 of chunk length and type,
            // then 12 bytes of width, height, depth, colour type, compression and filter method
            // put it at offset 28.
            EXPECT_EQ(file[28], interlaced ? 1 : 0);
        }
    }
}

std::string WrittenPictureName(const testing::TestParamInfo<std::tuple<TPictureKind, bool>>& info)
{
    return std::string(std::get<0>(info.param).Name) +
           (std::get<1>(info.param) ? "Interlaced" : "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, WrittenPicture,
                         testing::Combine(testing::ValuesIn(PictureKinds), testing::Bool()),
                         WrittenPictureName);

// Pictures whose image data spans several slices of the compressed stream, with slice ends
// inside rows, a single row, and rows longer than a slice.
struct TSlicedPicture {
    const char* Name;
    TPictureKind Kind;
    int Width;
    int Height;
};

// Without interlacing the filtered data is 1100 x 3001 = 3,301,100 bytes for the first picture and
// 1100 x 1025 = 1,127,500 for the second. The one-row picture and each row of the masked one take
// 1,200,001 bytes. If the writer's slice size changes, these dimensions must be checked again, or
// the cases stop reaching the slice boundaries their names speak of.
const TSlicedPicture SlicedPictures[] = {
    {"Rgb24ThreeSlices", PictureKinds[8], 1000, 1100},
    {"Gray1RowsAcrossSliceEnds", PictureKinds[4], 8191, 1100},
    {"Rgb24OneRowLongerThanASlice", PictureKinds[8], 400000, 1},
    {"Rgb32MaskedRowsLongerThanASlice", PictureKinds[11], 300000, 3},
};

class SlicedPicture : public testing::TestWithParam<TSlicedPicture> {};

// The pictures are large, so they are built once and saved with three filters instead of the full
// set of modes.
TEST_P(SlicedPicture, DecodesToItsPixels)
{
    const TSlicedPicture& picture = GetParam();
    TGLDPNG png;
    MakePicture(picture.Kind, picture.Width, picture.Height, png);
    for (const bool interlaced : {false, true}) {
        for (const TGLDPNGFilter filter : {fiAdaptive, fiNone, fiPaeth}) {
            SCOPED_TRACE(testing::Message() << "filter " << int(filter) << (interlaced ? ", interlaced" : ""));
            png.SetInterlaced(interlaced);
            png.SetFilter(filter);
            ExpectDecodesToPicture(png, SaveToBytes(png), picture.Kind);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Slices, SlicedPicture, testing::ValuesIn(SlicedPictures),
                         [](const auto& info) { return std::string(info.param.Name); });

// Leaves the bitmap unattached; the caller assigns it to a PNG object.
void MakeRgbBitmap(TBitmap& bitmap, int width, int height)
{
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    FillPicture(bitmap);
}

TEST(PngWriter, DefaultChunkSequenceOfTrueColourPicture)
{
    // Noise does not compress, so the image data needs several chunks.
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(160, 160);
    // An xorshift generator with a fixed seed makes the same noise on each run. The seed must not
    // be zero, since shifts and xors of zero stay zero.
    uint32_t state = 2463534242u;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 480; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            bitmap.ScanLine(y)[x] = static_cast<uint8_t>(state);
        }
    TGLDPNG png;
    png.Assign(&bitmap);
    const TBytes file = SaveToBytes(png);

    ASSERT_TRUE(std::equal(file.begin(), file.begin() + 8, PngSignature().begin()));
    const std::vector<TChunk> chunks = ListChunks(file);
    const std::vector<std::string> types = ChunkTypes(chunks);
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types[1], "tpNg");
    EXPECT_EQ(types.back(), "IEND");
    // Nothing but image data may stand between the private chunk and IEND, so a chunk newly
    // written by default breaks this test. The size check above keeps the two iterator offsets
    // valid.
    EXPECT_TRUE(
        std::all_of(types.begin() + 2, types.end() - 1, [](auto& t) { return t == "IDAT"; }));
    // Width 160, height 160, 8 bits per sample, colour type 2 (RGB), then zero for compression
    // method, filter method and interlacing.
    EXPECT_EQ(chunks[0].Data, (TBytes{0, 0, 0, 160, 0, 0, 0, 160, 8, 2, 0, 0, 0}));
    // The private chunk is 32 bytes long: the four letters, then zeros for a picture with default
    // settings.
    TBytes privateChunk(32, 0);
    std::memcpy(privateChunk.data(), "VEV3", 4);
    EXPECT_EQ(chunks[1].Data, privateChunk);
    const auto idats = ChunksOfType(chunks, "IDAT");
    // The 76,960 raw bytes hardly shrink, so they fill two chunks of 32768 bytes and start a
    // third.
    ASSERT_GE(idats.size(), 3u);
    // All chunks but the last must be full. Writing the condition as i + 1 < size avoids
    // subtracting from an unsigned zero.
    for (size_t i = 0; i + 1 < idats.size(); ++i) EXPECT_EQ(idats[i].Data.size(), 32768u);
    EXPECT_FALSE(idats.back().Data.empty());
    EXPECT_TRUE(chunks.back().Data.empty());

    // Filter None on every row.
    const TBytes raw = InflatedImageData(chunks);
    // Each row is one filter byte followed by 480 colour bytes, so the filter bytes lie 481 apart.
    ASSERT_EQ(raw.size(), 160u * (1 + 480));
    for (size_t row = 0; row < 160; ++row) EXPECT_EQ(raw[row * 481], 0) << "row " << row;
}

TEST(PngWriter, ChunkCrcsAreThoseOfTypeAndData)
{
    TGLDPNG png;
    TBitmap bitmap;
    MakeRgbBitmap(bitmap, 5, 5);
    png.Assign(&bitmap);
    png.SetComment("crc");
    const TBytes file = SaveToBytes(png);
    // The oracle accepts bad CRCs, so they are checked here.
    size_t at = 8;
    // A chunk takes at least 12 bytes: length, type and CRC of 4 bytes each.
    while (at + 12 <= file.size()) {
        const uint32_t length = LongBE(&file[at]);
        // The CRC covers the type and the data but not the length field, hence the start at offset
        // 4 and the 4 extra bytes.
        const uLong crc = crc32(0, &file[at + 4], 4 + length);
        EXPECT_EQ(LongBE(&file[at + 8 + length]), crc)
            << std::string(file.begin() + at + 4, file.begin() + at + 8);
        at += 12 + length;
    }
    // The walk must end exactly at the end of the file; a wrong length field or trailing bytes
    // would leave it elsewhere.
    EXPECT_EQ(at, file.size());
}

TEST(PngWriter, ThirtyTwoBitPictureLosesItsFourthBytes)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(3, 1);
    // Stored as blue, green, red and a fourth byte of 99, which stands out if it reaches the file.
    const uint8_t pixels[12] = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99};
    std::memcpy(bitmap.ScanLine(0), pixels, sizeof pixels);
    TGLDPNG png;
    png.Assign(&bitmap);
    const std::vector<TChunk> chunks = ListChunks(SaveToBytes(png));
    // Byte 9 of the header data is the colour type; 2 is RGB without alpha, so the fourth bytes
    // have not become an alpha channel.
    EXPECT_EQ(chunks[0].Data[9], 2);
    // A filter byte of 0, then the three pixels in red, green, blue order with no 99 among them.
    EXPECT_EQ(InflatedImageData(chunks), (TBytes{0, 3, 2, 1, 6, 5, 4, 9, 8, 7}));
}

TEST(PngWriter, TransparentPaletteBitmapGetsAlphaTableUpToItsIndex)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(4, 4);
    bitmap.SetPalette(ColorPalette(10));
    // This is entry 6 of ColorPalette(10), written out by the same formulas; the colour occurs
    // once in the palette.
    bitmap.SetTransparentColor(static_cast<TColor>(RGB(6 * 37, 255 - 6, 6 * 11 + 3)));
    bitmap.SetTransparent(true);
    TGLDPNG png;
    png.Assign(&bitmap);
    const std::vector<TChunk> chunks = ListChunks(SaveToBytes(png));
    EXPECT_EQ(ChunkTypes(chunks),
              (std::vector<std::string>{"IHDR", "tpNg", "PLTE", "tRNS", "IDAT", "IEND"}));
    // Six opaque entries and a zero at index 6. The table may stop there, because entries it does
    // not list, here 7 to 9, count as opaque.
    EXPECT_EQ(ChunksOfType(chunks, "tRNS")[0].Data, (TBytes{255, 255, 255, 255, 255, 255, 0}));
}

TEST(PngWriter, GrayscaleEightBitPictureGetsGreyRampPalette)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(2, 2);
    bitmap.SetPalette(GrayPalette(8));
    TGLDPNG png;
    png.Assign(&bitmap);
    png.SetGrayScale(true);
    const std::vector<TChunk> chunks = ListChunks(SaveToBytes(png));
    // Bytes 8 and 9 of the header data are bit depth and colour type: 8 bits, greyscale.
    EXPECT_EQ(chunks[0].Data[8], 8);
    EXPECT_EQ(chunks[0].Data[9], 0);
    // at() throws when no palette chunk was written, which fails the test. The 768 bytes asserted
    // next are 256 entries of three bytes.
    const TBytes palette = ChunksOfType(chunks, "PLTE").at(0).Data;
    ASSERT_EQ(palette.size(), 768u);
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(palette[3 * i] == i && palette[3 * i + 1] == i && palette[3 * i + 2] == i);
}

// Grey levels are those of the palette entries, whatever order the palette has.
TEST(PngWriter, GrayscaleSamplesFollowThePaletteLevels)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf4bit);
    bitmap.SetSize(4, 1);
    // Deliberately not a ramp: index 0 is white, index 1 is black, and index 3 is no grey at all,
    // so writing the indexes unchanged would give wrong samples.
    bitmap.SetPalette(
        MakeTestPalette({{255, 255, 255, 0}, {0, 0, 0, 0}, {85, 85, 85, 0}, {255, 0, 0, 0}}));
    // In 4-bit rows the high half of a byte is the left pixel, so the two bytes hold the indexes
    // 0, 1, 2, 3 in order.
    bitmap.ScanLine(0)[0] = 0x01;
    bitmap.ScanLine(0)[1] = 0x23;
    TGLDPNG png;
    png.Assign(&bitmap);
    png.SetGrayScale(true);
    TOracleImage oracle;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(SaveToBytes(png), oracle, error)) << error;
    // White, black, level 85 and red's luminance 76, in 4-bit samples.
    EXPECT_EQ(oracle.Sample(0, 0, 0), 15u);
    // A 4-bit step is worth 17 levels: 255 / 17 = 15 and 85 / 17 = 5. Red's 76 lies between 68 and
    // 85 and must come out as the lower step, 4.
    EXPECT_EQ(oracle.Sample(1, 0, 0), 0u);
    EXPECT_EQ(oracle.Sample(2, 0, 0), 5u);
    EXPECT_EQ(oracle.Sample(3, 0, 0), 4u);
}

// In a picture one pixel wide, passes 2, 4 and 6 have no pixels, as they start at columns 4, 2 and
// 1. They must add nothing to the image data, not even a filter byte.
TEST(PngWriter, InterlacedColumnWritesOnlyThePassesItHasPixelsIn)
{
    TGLDPNG png;
    TBitmap bitmap;
    MakeRgbBitmap(bitmap, 1, 6);
    png.Assign(&bitmap);
    png.SetInterlaced(true);
    png.SetRowKey("k");
    std::vector<std::pair<int64_t, int64_t>> rows;
    // Records which rows the encoder hands out and their byte counts. Although the passes visit
    // the rows in another order, the expected list has each row once, from top to bottom, with the
    // 3 bytes of its one pixel.
    png.OnEncodeRow = [&](TObject*, uint8_t*, int64_t size, int64_t row, const std::string&) {
        rows.emplace_back(row, size);
    };
    const TBytes file = SaveToBytes(png);
    // Passes 1, 3, 5 and 7 hold rows 0; 4; 2; 1, 3 and 5.
    EXPECT_EQ(rows, (std::vector<std::pair<int64_t, int64_t>>{
                        {0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}));
    // Six rows of one filter byte and three colour bytes, 24 bytes in all; a filter byte for an
    // empty pass would make the sum larger.
    EXPECT_EQ(InflatedImageData(ListChunks(file)).size(), 6u * 4);
}

// A picture of height 0 still gets an image data chunk, and that chunk must hold a complete zlib
// stream that inflates to nothing.
TEST(PngWriter, EmptyPictureWritesAnEmptyCompressedStream)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(3, 0);
    TGLDPNG png;
    png.Assign(&bitmap);
    const std::vector<TChunk> chunks = ListChunks(SaveToBytes(png));
    EXPECT_EQ(ChunkTypes(chunks), (std::vector<std::string>{"IHDR", "tpNg", "IDAT", "IEND"}));
    // The height is the second 4-byte field of the header data.
    EXPECT_EQ(LongBE(&chunks[0].Data[4]), 0u);
    const TBytes idat = chunks[2].Data;
    z_stream z{};
    inflateInit(&z);
    // No output is expected, but inflate rejects a null output pointer, and spare room would let
    // unexpected bytes show in total_out.
    uint8_t out[4];
    z.next_in = const_cast<Bytef*>(idat.data());
    z.avail_in = static_cast<uInt>(idat.size());
    z.next_out = out;
    z.avail_out = sizeof out;
    // With the whole input present, one call must reach the end of the stream, checksum included.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.total_out, 0u);
    inflateEnd(&z);
}

TEST(PngWriter, IDATSizeOutsideItsRangeFailsBeforeWriting)
{
    TGLDPNG png;
    TBitmap bitmap;
    MakeRgbBitmap(bitmap, 64, 64);
    png.Assign(&bitmap);
    // The values just outside either limit, and one far below the minimum.
    for (const int32_t size : {255, 100001, 50}) {
        png.SetIDATSize(size);
        TMemoryStream stream;
        try {
            png.SaveToStream(stream);
            // Records the failure without leaving the test, so the remaining sizes are still
            // tried.
            ADD_FAILURE() << "IDAT size " << size << " accepted";
        } catch (const EGLDPNG& e) {
            EXPECT_EQ(e.Message(), "Write PNG Param: Err IDAT Size(min:256  max:100000)");
        }
        // The size has to be rejected before the signature goes out; a failed save leaves the
        // stream empty.
        EXPECT_EQ(stream.Size(), 0);
    }
    // Storing keeps the data at a little over its 64 x 193 = 12,352 raw bytes, so a size of 256
    // gives many full chunks to measure. At 100000 everything fits into one chunk, and the point
    // is that the limit itself is accepted.
    png.SetCompressLevel(pcStore);
    for (const int32_t size : {256, 100000}) {
        png.SetIDATSize(size);
        const auto idats = ChunksOfType(ListChunks(SaveToBytes(png)), "IDAT");
        ASSERT_FALSE(idats.empty());
        for (size_t i = 0; i + 1 < idats.size(); ++i)
            EXPECT_EQ(idats[i].Data.size(), static_cast<size_t>(size));
    }
}

struct TAncillaryCase {
    const char* Name;
    TPixelFormat Format;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*Configure)(TGLDPNG& png);
    const char* Chunk;
    TBytes Data;  // empty: the chunk must be absent
};

// Each Configure works on a 4 x 3 picture that has already been assigned. Numbers in the expected
// bytes are big-endian: gamma 0.45455 is 45455 hundred-thousandths, 0xB18F, and white x 0.3127 is
// 31270, 0x7A26.
const TAncillaryCase AncillaryCases[] = {
    {"CommentIsTextChunk",
     pf24bit,
     [](TGLDPNG& p) { p.SetComment("hi"); },
     "tEXt",
     {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}},
    {"GammaInHundredThousandths",
     pf24bit,
     [](TGLDPNG& p) { p.SetGamma(0.45455); },
     "gAMA",
     {0, 0, 0xB1, 0x8F}},
    {"NoGammaByDefault", pf24bit, [](TGLDPNG&) {}, "gAMA", {}},
    {"GammaOfTheMetadataIsTheSetting",
     pf24bit,
     [](TGLDPNG& p) { p.Metadata.Gamma = 1.0; },
     "gAMA",
     {0, 1, 0x86, 0xA0}},
    {"ChromaticitiesInHundredThousandths",
     pf24bit,
     [](TGLDPNG& p) { p.Metadata.Chromaticities = TChromaticities{0.3127, 0.329, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06}; },
     "cHRM",
     {0, 0, 0x7A, 0x26, 0, 0, 0x80, 0x84, 0, 1, 0x09, 0xA0, 0, 0, 0x7D, 0, 0, 0, 0x67, 0x84, 0, 1, 0x0D, 0x88,
      0, 0, 0x3A, 0x98, 0, 0, 0x17, 0x70}},
    {"SrgbIntent", pf24bit, [](TGLDPNG& p) { p.Metadata.SrgbIntent = 1; }, "sRGB", {1}},
    {"NoSrgbBesideAProfile",
     pf24bit,
     [](TGLDPNG& p) {
         // Intent 0 is valid by itself, so the profile is what must keep the sRGB chunk out. The
         // profile is mere filler text, since the test looks at no chunk but sRGB.
         p.Metadata.SrgbIntent = 0;
         p.Metadata.Icc = std::string(200, 'p');
     },
     "sRGB",
     {}},
    {"NoSrgbIntentOutOfRange", pf24bit, [](TGLDPNG& p) { p.Metadata.SrgbIntent = 4; }, "sRGB", {}},
    {"SignificantBitsRgb",
     pf24bit,
     [](TGLDPNG& p) { p.SetSignificantBits(0x04050607); },
     "sBIT",
     {7, 6, 5}},
    {"SignificantBitsWithAlpha",
     pf24bit,
     [](TGLDPNG& p) {
         // The lowest byte belongs to red: 0x04050607 is written as 7, 6, 5, and the top byte 4
         // follows just when an alpha channel is written.
         p.SetSignificantBits(0x04050607);
         p.AlphaBitmap().SetPixelFormat(pf8bit);
         p.AlphaBitmap().SetSize(4, 3);
         p.SetAlphaChannel(true);
     },
     "sBIT",
     {7, 6, 5, 4}},
    {"NoSignificantBitsForGray",
     pf8bit,
     [](TGLDPNG& p) {
         // The setting is the same as in the RGB cases; greyscale output alone must suppress the
         // chunk.
         p.SetSignificantBits(0x04050607);
         p.SetGrayScale(true);
     },
     "sBIT",
     {}},
    {"PhysicalSizeInMetres",
     pf24bit,
     [](TGLDPNG& p) {
         p.SetPhysUnit(puMetre);
         p.SetPhysX(3000);
         p.SetPhysY(2000);
     },
     "pHYs",
     {0, 0, 0x0B, 0xB8, 0, 0, 0x07, 0xD0, 1}},
    {"PhysicalSizeInchesBecomeMetres",
     pf24bit,
     [](TGLDPNG& p) {
         // Dots per inch are divided by 0.0254 and the fraction is dropped: 72 gives 2834.6,
         // written as 2834 (0x0B12), and 300 gives 11811 (0x2E23). The final byte 1 says metre.
         p.SetPhysUnit(puInch);
         p.SetPhysX(72);
         p.SetPhysY(300);
     },
     "pHYs",
     {0, 0, 0x0B, 0x12, 0, 0, 0x2E, 0x23, 1}},
    {"PhysicalSizeWithoutUnit",
     pf24bit,
     [](TGLDPNG& p) {
         // The unit is left at its default, so the numbers go out unconverted with unit byte 0.
         p.SetPhysX(96);
         p.SetPhysY(96);
     },
     "pHYs",
     {0, 0, 0, 96, 0, 0, 0, 96, 0}},
    {"NoPhysicalSizeWhenOneIsZero",
     pf24bit,
     [](TGLDPNG& p) {
         // The vertical value is not set and stays zero, which must suppress the whole chunk.
         p.SetPhysUnit(puMetre);
         p.SetPhysX(3000);
     },
     "pHYs",
     {}},
    {"BackgroundRgb",
     pf24bit,
     [](TGLDPNG& p) { p.SetBackgroundColor(0x123456); },
     "bKGD",
     {0, 0x56, 0, 0x34, 0, 0x12}},
    {"BackgroundPaletteIndex",
     pf8bit,
     [](TGLDPNG& p) { p.SetBackgroundColor(0x050505); },
     "bKGD",
     {5}},
    {"BackgroundGray",
     pf8bit,
     [](TGLDPNG& p) {
         // In a grey file the background is a two-byte level, where the paletted case before it
         // has a one-byte index.
         p.SetGrayScale(true);
         p.SetBackgroundColor(0x050505);
     },
     "bKGD",
     {0, 5}},
    {"TransparentRgb",
     pf24bit,
     [](TGLDPNG& p) { p.SetTransColor(0x0A0B0C); },
     "tRNS",
     {0, 0x0C, 0, 0x0B, 0, 0x0A}},
    {"TransparentGray",
     pf8bit,
     [](TGLDPNG& p) {
         p.SetGrayScale(true);
         p.SetTransColor(0x030303);
     },
     "tRNS",
     {0, 3}},
    {"NoTransparencyWithAlpha",
     pf24bit,
     [](TGLDPNG& p) {
         // Both kinds of transparency are set; the alpha channel must win and the transparent
         // colour must not be written.
         p.SetTransColor(0x0A0B0C);
         p.AlphaBitmap().SetPixelFormat(pf8bit);
         p.AlphaBitmap().SetSize(4, 3);
         p.SetAlphaChannel(true);
     },
     "tRNS",
     {}},
    {"MaskOfOtherSizeIsNotWritten",
     pf24bit,
     [](TGLDPNG& p) {
         // The mask is 4 x 4 against a picture of 4 x 3, so it cannot serve as alpha channel, and
         // the transparent colour is written after all.
         p.SetTransColor(0x0A0B0C);
         p.AlphaBitmap().SetPixelFormat(pf8bit);
         p.AlphaBitmap().SetSize(4, 4);
         p.SetAlphaChannel(true);
     },
     "tRNS",
     {0, 0x0C, 0, 0x0B, 0, 0x0A}},
};

class AncillaryChunk : public testing::TestWithParam<TAncillaryCase> {};

// The pixels are not filled, because the test looks at nothing but the chunk in question. An empty
// expectation means the chunk must be absent; otherwise it must occur exactly once with exactly
// these bytes.
TEST_P(AncillaryChunk, CarriesTheSetting)
{
    const TAncillaryCase& c = GetParam();
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.Format);
    bitmap.SetSize(4, 3);
    // On the grey ramp index i is level i.
    if (c.Format == pf8bit) bitmap.SetPalette(GrayPalette(8));
    TGLDPNG png;
    png.Assign(&bitmap);
    c.Configure(png);
    const auto found = ChunksOfType(ListChunks(SaveToBytes(png)), c.Chunk);
    if (c.Data.empty()) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Data, c.Data);
}

INSTANTIATE_TEST_SUITE_P(Settings, AncillaryChunk, testing::ValuesIn(AncillaryCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// libpng reads the colour chunks of a written file as they were given, and puts them before the
// palette.
TEST(PngWriter, ColourChunksReadByLibpng)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(4, 3);
    TGLDPNG png;
    png.Assign(&bitmap);
    png.Metadata.Gamma = 0.5;
    png.Metadata.Chromaticities = TChromaticities{0.3127, 0.329, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06};
    TOracleImage oracle;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(SaveToBytes(png), oracle, error)) << error;
    ASSERT_TRUE(oracle.HasGamma);
    // 0.5 is stored as 50000 hundred-thousandths without loss, so the value must come back
    // exactly.
    EXPECT_DOUBLE_EQ(oracle.Gamma, 0.5);
    ASSERT_TRUE(oracle.HasChromaticities);
    const double want[8] = {0.3127, 0.329, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(oracle.Chromaticities[i], want[i], 1e-9) << "value " << i;
    // Gamma and chromaticities by themselves must not cause an sRGB chunk.
    EXPECT_FALSE(oracle.HasSrgb);

    // The gamma that belongs to sRGB. The primaries used above are not those of sRGB and would
    // contradict the chunk, so they are cleared before the intent is set.
    png.Metadata.Gamma = 0.45455;
    png.Metadata.Chromaticities.reset();
    png.Metadata.SrgbIntent = 2;
    ASSERT_TRUE(DecodeWithLibpng(SaveToBytes(png), oracle, error)) << error;
    ASSERT_TRUE(oracle.HasSrgb);
    EXPECT_EQ(oracle.SrgbIntent, 2);
}

TEST(PngWriter, StreamErrorsPassThrough)
{
    TGLDPNG png;
    TBitmap bitmap;
    MakeRgbBitmap(bitmap, 8, 8);
    png.Assign(&bitmap);
    // An array needs at least one element in C++; the stream is told that its size is 0, so there
    // is no room for even the signature.
    const uint8_t memory[1] = {};
    TMemoryViewStream readOnly(memory, 0);
    // The stream's own exception type must reach the caller, not a message of the encoder in its
    // place.
    EXPECT_THROW(png.SaveToStream(readOnly), EWriteError);
}

}  // namespace
