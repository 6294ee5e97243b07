// The BMP reader against ImageMagick's decodings of fixtures (tests/data/bmp, made by
// make-fixtures.sh), its refusals of broken files, and the writer read back by the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BmpFormat.h"
#include "DibRecords.h"
#include "Exceptions.h"
#include "Palette.h"
#include "PixelConvert.h"
#include "ScopedPixelLimit.h"
#include "Streams.h"

namespace {

// A file that cannot be opened is recorded as a failure but does not stop the caller, which goes
// on with empty data.
std::vector<uint8_t> LoadFile(const std::string& name)
{
    std::ifstream file(std::string(VESK_TEST_DATA_DIR) + "/bmp/" + name, std::ios::binary);
    EXPECT_TRUE(file) << "cannot open " << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Writes the value in the machine's byte order over as many bytes as T has, so the type decides
// the width of the patched field. The caller must keep offset plus size inside the data. Copying
// bytes avoids an unaligned access, since fields start at offsets such as 2 and 10.
template <typename T>
void Put(std::vector<uint8_t>& data, size_t offset, T value)
{
    std::memcpy(data.data() + offset, &value, sizeof value);
}

// The counterpart of Put; T must match the width of the field, or neighbouring bytes are read
// along with it.
template <typename T>
T Get(const std::vector<uint8_t>& data, size_t offset)
{
    T value;
    std::memcpy(&value, data.data() + offset, sizeof value);
    return value;
}

// Offsets of file and 40-byte information header fields.
constexpr size_t FileSizeAt = 2;
constexpr size_t OffBitsAt = 10;
// The file header takes 14 bytes, so the information header starts here and each later offset
// includes those 14.
constexpr size_t HeaderSizeAt = 14;
constexpr size_t WidthAt = 18;
constexpr size_t HeightAt = 22;
constexpr size_t PlanesAt = 26;
constexpr size_t BitCountAt = 28;
constexpr size_t CompressionAt = 30;
constexpr size_t SizeImageAt = 34;
constexpr size_t ColorsUsedAt = 46;
// The masks come straight after a 40-byte header, at 14 + 40. In the longer headers the same
// offset lies inside the header and also holds the masks.
constexpr size_t MasksAt = 54;

// Gives four bytes per pixel for every storage format, so pictures of different formats can be
// compared.
std::vector<uint8_t> Bgra(const TBitmapImage& image, int y)
{
    std::vector<uint8_t> row(4 * static_cast<size_t>(image.Width));
    RowToBGRA(image, y, row.data());
    return row;
}

// For callers that do not need to know how much of the data was read.
std::shared_ptr<TBitmapImage> ReadFile(const std::vector<uint8_t>& data)
{
    size_t consumed = 0;
    return ReadBmpFile(data.data(), data.size(), consumed);
}

// The first pixel where two pictures differ in colour, as "have X, want Y"; empty when none.
std::string FirstDifference(const TBitmapImage& have, const TBitmapImage& want)
{
    // The bounds come from want, so have must be at least as large; where sizes may differ, the
    // caller checks them first.
    for (int y = 0; y < want.Height; ++y) {
        const auto haveRow = Bgra(have, y);
        const auto wantRow = Bgra(want, y);
        for (int x = 0; x < want.Width; ++x) {
            // Channels 0 to 2 are blue, green and red. Alpha is left out.
            for (int c = 0; c < 3; ++c) {
                const size_t i = 4 * static_cast<size_t>(x) + c;
                if (haveRow[i] != wantRow[i])
                    return Format("pixel (%d, %d) channel %d: have %d, want %d", x, y, c,
                                  haveRow[i], wantRow[i]);
            }
        }
    }
    return {};
}

// Describes what the reader must make of one fixture pair. The size and format are those of the
// decoded picture, not header values.
struct TFixtureCase {
    // The file name without its extension; it also becomes the test name.
    const char* Name;
    int Width;
    int Height;
    TPixelFormat Format;
    // The number of colours after reading, 0 for formats without a table.
    size_t PaletteSize;
    // Says whether the fourth channel is compared as well.
    bool Alpha;
    // ImageMagick widens 5-bit channels by bit replication where the reader rounds.
    int Tolerance;
};

// The test library uses this operator to print the parameter when a case fails.
std::ostream& operator<<(std::ostream& out, const TFixtureCase& fixture)
{
    return out << fixture.Name;
}

// The format column shows what the reader chooses. The 555 and 565 layouts keep a 16-bit format,
// while 4444 and 1555 become pf32bit because they carry alpha bits. Short colour tables keep their
// real length, such as 20 or 5 entries, and are not filled up to 256.
const TFixtureCase FixtureCases[] = {
    {"core-1bit", 13, 3, pf1bit, 2, false, 0},
    {"core-4bit", 7, 5, pf4bit, 16, false, 0},
    {"core-8bit", 17, 9, pf8bit, 256, false, 0},
    {"core-24bit", 9, 5, pf24bit, 0, false, 0},
    {"os2-16-4bit", 7, 3, pf4bit, 16, false, 0},
    {"os2-64-8bit-short-table", 11, 4, pf8bit, 20, false, 0},
    {"v3-1bit", 13, 3, pf1bit, 2, false, 0},
    {"v3-4bit", 7, 5, pf4bit, 16, false, 0},
    {"v3-8bit", 17, 9, pf8bit, 256, false, 0},
    {"v3-8bit-short-table-gap", 9, 3, pf8bit, 5, false, 0},
    {"v3-rle8", 17, 9, pf8bit, 256, false, 0},
    {"v3-rle8-delta-unterminated", 9, 4, pf8bit, 16, false, 0},
    {"v3-rle4", 11, 3, pf4bit, 16, false, 0},
    {"v3-16bit-555", 7, 3, pf15bit, 0, false, 0},
    {"v3-16bit-565-bitfields", 5, 3, pf16bit, 0, false, 0},
    {"v3-24bit", 9, 5, pf24bit, 0, false, 0},
    {"v3-24bit-top-down", 5, 4, pf24bit, 0, false, 0},
    {"v3-32bit", 9, 5, pf32bit, 0, true, 0},
    {"v3-32bit-alphabitfields", 5, 3, pf32bit, 0, true, 0},
    {"v3-52-32bit-10bit-channels", 7, 3, pf32bit, 0, false, 0},
    {"v3-56-32bit-alpha", 5, 3, pf32bit, 0, true, 0},
    {"v4-16bit-4444", 7, 3, pf32bit, 0, true, 0},
    {"v5-4bit", 7, 5, pf4bit, 16, false, 0},
    {"v5-16bit-565", 9, 5, pf16bit, 0, false, 0},
    // ImageMagick widens the 1-bit alpha to 128, not 255.
    {"v5-16bit-1555", 9, 5, pf32bit, 0, false, 1},
    {"v5-32bit-argb", 9, 5, pf32bit, 0, true, 0},
    {"v5-32bit-xbgr", 5, 3, pf32bit, 0, false, 0},
};

class BmpFixtureTest : public testing::TestWithParam<TFixtureCase> {};

TEST_P(BmpFixtureTest, MatchesImageMagick)
{
    const TFixtureCase& fixture = GetParam();
    const auto data = LoadFile(std::string(fixture.Name) + ".bmp");
    // The expected picture is raw RGBA, four bytes per pixel from the top row down, without a
    // header.
    const auto want = LoadFile(std::string(fixture.Name) + ".rgba");
    size_t consumed = 0;
    const auto image = ReadBmpFile(data.data(), data.size(), consumed);
    EXPECT_EQ(consumed, data.size());
    // The size checks stop the test on failure, because the loops below index both buffers by the
    // fixture's size.
    ASSERT_EQ(image->Width, fixture.Width);
    ASSERT_EQ(image->Height, fixture.Height);
    EXPECT_EQ(image->PixelFormat, fixture.Format);
    EXPECT_EQ(image->Colors().size(), fixture.PaletteSize);
    for (const auto& entry : image->Colors()) EXPECT_EQ(entry.peFlags, 0);
    ASSERT_EQ(want.size(), 4 * static_cast<size_t>(fixture.Width * fixture.Height));

    const int channels = fixture.Alpha ? 4 : 3;
    for (int y = 0; y < fixture.Height; ++y) {
        const auto have = Bgra(*image, y);
        for (int x = 0; x < fixture.Width; ++x) {
            const uint8_t* p = have.data() + 4 * x;
            const uint8_t* w = want.data() + 4 * (static_cast<size_t>(y) * fixture.Width + x);
            // The converted row is blue first and the expected file red first, so the channels are
            // put in the file's order here.
            const int haveRgba[4] = {p[2], p[1], p[0], p[3]};
            for (int c = 0; c < channels; ++c) {
                ASSERT_LE(std::abs(haveRgba[c] - w[c]), fixture.Tolerance)
                    << "pixel (" << x << ", " << y << ") channel " << c << ": have "
                    << haveRgba[c] << ", want " << int{w[c]};
            }
        }
    }
}

// Test names allow letters, digits and underscores but no hyphens, so v3-24bit becomes v3_24bit.
std::string FixtureName(const testing::TestParamInfo<TFixtureCase>& info)
{
    std::string name = info.param.Name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(BmpFixtures, BmpFixtureTest, testing::ValuesIn(FixtureCases),
                         FixtureName);

// A file with a 40-byte header, a 16-entry grey table for 8 bits or fewer, and pixels as given.
std::vector<uint8_t> MakeFile(int width, int height, int bits, uint32_t compression,
                              const std::vector<uint8_t>& pixels)
{
    // The table has 16 entries even for 8 bits, so the header must state the count of 16. With it
    // the pixels start at 14 + 40 + 64 = 118, without it at 54.
    const size_t tableBytes = bits <= 8 ? 16 * 4 : 0;
    const size_t offBits = 14 + 40 + tableBytes;
    // The bytes start as zero, which the fourth byte of each table entry keeps, as only three are
    // written below.
    std::vector<uint8_t> data(offBits);
    BITMAPFILEHEADER file{BitmapSignature, static_cast<uint32_t>(offBits + pixels.size()), 0, 0,
                          static_cast<uint32_t>(offBits)};
    // The height goes in with its sign, and the image size is the length of the given bytes,
    // whether or not that suits the dimensions. This lets a case describe a body that does not fit
    // its header.
    BITMAPINFOHEADER info{40, width, height, 1, static_cast<uint16_t>(bits), compression,
                          static_cast<uint32_t>(pixels.size()), 0, 0, bits <= 8 ? 16u : 0u, 0};
    std::memcpy(data.data(), &file, sizeof file);
    std::memcpy(data.data() + 14, &info, sizeof info);
    // A step of 17 spreads 16 greys over the whole range, from 0 to 15 * 17 = 255.
    for (size_t i = 0; i < tableBytes / 4; ++i)
        std::memset(data.data() + 54 + 4 * i, static_cast<int>(i * 17), 3);
    data.insert(data.end(), pixels.begin(), pixels.end());
    return data;
}

std::vector<uint8_t> Rle8(int width, int height, const std::vector<uint8_t>& codes)
{
    return MakeFile(width, height, 8, BI_RLE8, codes);
}

// Replaces four bytes of a fixture, so it is meant for 32-bit fields.
std::vector<uint8_t> Patched(const char* fixture, size_t offset, uint32_t value)
{
    auto data = LoadFile(fixture);
    Put(data, offset, value);
    return data;
}

// For 16-bit fields. A 32-bit write at BitCountAt would also change the first half of the
// compression field next to it.
std::vector<uint8_t> Patched16(const char* fixture, size_t offset, uint16_t value)
{
    auto data = LoadFile(fixture);
    Put(data, offset, value);
    return data;
}

// The size must be below the fixture's length, since resize would otherwise add zero bytes instead
// of cutting.
std::vector<uint8_t> Cut(const char* fixture, size_t size)
{
    auto data = LoadFile(fixture);
    data.resize(size);
    return data;
}

// A one-pixel bit-field file with a 40-byte header and the given masks; the pixel is 0.
std::vector<uint8_t> WithMasks(uint32_t red, uint32_t green, uint32_t blue, int bits = 32)
{
    // The 16 bytes are room for three masks of 4 bytes and one pixel row of 4 bytes.
    auto data = MakeFile(1, 1, bits, BI_BITFIELDS, std::vector<uint8_t>(12 + 4));
    Put(data, MasksAt, red);
    Put(data, MasksAt + 4, green);
    Put(data, MasksAt + 8, blue);
    // MakeFile pointed the pixel offset at 54, where the masks now lie, so it moves behind them to
    // 66.
    Put<uint32_t>(data, OffBitsAt, MasksAt + 12);
    return data;
}

// Make is a function and not ready data, so a fixture is loaded when its case runs and not while
// the table is set up.
struct TBrokenCase {
    const char* Name;
    std::vector<uint8_t> (*Make)();
    // Part of the EInvalidGraphic message.
    const char* Message;
};

std::ostream& operator<<(std::ostream& out, const TBrokenCase& broken)
{
    return out << broken.Name;
}

// Most cases damage one field of a good file, so the message shows which check refused it. The
// width 0xFFFFFFF7 is -9 as a signed number, and the height 0x80000000 has no positive counterpart
// in 32 bits. The core header has 16-bit sides, so its height is at HeightAt - 2. An RLE stream of
// two bytes may declare any size, which is why 50000 x 50000 has to meet the pixel limit. Among
// the masks, 0xFF0000 and 0x1FF00 share one bit, and 0xF0F000 has a gap.
const TBrokenCase BrokenCases[] = {
    {"empty", [] { return std::vector<uint8_t>(); }, "truncated file header"},
    {"bad_signature", [] { return Patched16("v3-24bit.bmp", 0, 0x4E42); }, "bad signature"},
    {"truncated_file_header", [] { return Cut("v3-24bit.bmp", 10); }, "truncated file header"},
    {"truncated_info_header", [] { return Cut("v3-24bit.bmp", 40); }, "truncated information"},
    {"truncated_v5_header", [] { return Cut("v5-32bit-argb.bmp", 100); },
     "truncated information"},
    {"unknown_header_size", [] { return Patched("v3-24bit.bmp", HeaderSizeAt, 41); },
     "header size"},
    {"truncated_colour_table", [] { return Cut("v3-8bit.bmp", 14 + 40 + 100); },
     "truncated colour table"},
    {"table_of_true_colour_runs_past_data",
     [] { return Patched("v3-24bit.bmp", ColorsUsedAt, 1000); }, "truncated colour table"},
    // The last row's padding alone may be missing; one byte of its pixels may not.
    {"truncated_pixel_data",
     [] {
         // A row of 9 pixels has 27 bytes and one of padding, so removing four bytes takes the
         // padding and three bytes of the last pixel.
         auto data = LoadFile("v3-24bit.bmp");
         data.erase(data.end() - 4, data.end());
         return data;
     },
     "truncated pixel data"},
    {"truncated_masks", [] { return Cut("v3-16bit-565-bitfields.bmp", MasksAt + 8); },
     "truncated colour masks"},
    {"bit_count_7", [] { return Patched16("v3-24bit.bmp", BitCountAt, 7); }, "bit count"},
    {"bit_count_0", [] { return Patched16("v3-24bit.bmp", BitCountAt, 0); }, "bit count"},
    {"two_planes", [] { return Patched16("v3-24bit.bmp", PlanesAt, 2); }, "plane"},
    {"zero_width", [] { return Patched("v3-24bit.bmp", WidthAt, 0); }, "positive"},
    {"negative_width", [] { return Patched("v3-24bit.bmp", WidthAt, 0xFFFFFFF7); }, "positive"},
    {"zero_height", [] { return Patched("v3-24bit.bmp", HeightAt, 0); }, "positive"},
    {"most_negative_height", [] { return Patched("v3-24bit.bmp", HeightAt, 0x80000000); },
     "positive"},
    {"core_zero_height", [] { return Patched16("core-24bit.bmp", HeightAt - 2, 0); }, "positive"},
    {"huge_with_little_data",
     [] {
         // These sides declare 600,000,000 bytes of pixels, while the file holds only those of 9 x
         // 5.
         auto data = Patched("v3-24bit.bmp", WidthAt, 20000);
         Put<uint32_t>(data, HeightAt, 10000);
         return data;
     },
     "truncated pixel data"},
    {"widest_and_tallest",
     [] {
         // The product of the sides is just below 2 to the power of 62, and four bytes per pixel
         // bring the byte count close to 2 to the power of 64. The limit has to hold without the
         // arithmetic wrapping round.
         auto data = Patched("v3-32bit.bmp", WidthAt, 0x7FFFFFFF);
         Put<uint32_t>(data, HeightAt, 0x7FFFFFFF);
         return data;
     },
     "over the limit"},
    {"rle_over_the_pixel_limit", [] { return Rle8(50000, 50000, {0, 1}); }, "over the limit"},
    {"rle8_with_4_bits", [] { return MakeFile(4, 2, 4, BI_RLE8, {4, 1, 0, 1}); }, "RLE8"},
    {"rle4_with_8_bits", [] { return MakeFile(4, 2, 8, BI_RLE4, {4, 1, 0, 1}); }, "RLE4"},
    {"rle_top_down", [] { return Rle8(4, -2, {4, 1, 0, 1}); }, "top-down"},
    {"jpeg", [] { return Patched("v3-24bit.bmp", CompressionAt, BI_JPEG); }, "JPEG and PNG"},
    {"png", [] { return Patched("v3-24bit.bmp", CompressionAt, BI_PNG); }, "JPEG and PNG"},
    {"unknown_compression", [] { return Patched("v3-24bit.bmp", CompressionAt, 9); },
     "compression"},
    {"os2_huffman", [] { return Patched("os2-64-8bit-short-table.bmp", CompressionAt, 3); },
     "OS/2 compression"},
    {"os2_rle24", [] { return Patched("os2-64-8bit-short-table.bmp", CompressionAt, 4); },
     "OS/2 compression"},
    {"bitfields_with_24_bits", [] { return Patched("v3-24bit.bmp", CompressionAt, BI_BITFIELDS); },
     "16 or 32 bits"},
    {"overlapping_masks", [] { return WithMasks(0xFF0000, 0x1FF00, 0xFF); }, "bad colour masks"},
    {"broken_mask", [] { return WithMasks(0xF0F000, 0xFF00, 0xFF); }, "bad colour masks"},
    {"mask_outside_16_bits", [] { return WithMasks(0x1F0000, 0x7E0, 0x1F, 16); },
     "bad colour masks"},
};

class BmpBrokenTest : public testing::TestWithParam<TBrokenCase> {};

TEST_P(BmpBrokenTest, FailsCleanly)
{
    const TBrokenCase& broken = GetParam();
    const auto data = broken.Make();
    try {
        ReadFile(data);
        // Reached only when the reader returns a picture. An exception of another type is not
        // caught here and fails the test too.
        FAIL() << "have a picture, want EInvalidGraphic";
    } catch (const EInvalidGraphic& error) {
        // Only a part of the message is looked for, so the rest of its wording may change.
        EXPECT_NE(error.Message().find(broken.Message), std::string::npos)
            << "have \"" << error.Message() << "\", want \"" << broken.Message << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(BmpBroken, BmpBrokenTest, testing::ValuesIn(BrokenCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Files that stray from the rules in ways the reader forgives decode like the original.
TEST(BmpLenientTest, DecodesLikeTheOriginal)
{
    struct TCase {
        const char* Fixture;
        size_t Offset;
        uint32_t Value;
    };
    // An offset of 0 or far past the end cannot point at pixels, and 14 + 40 in a 4-bit file
    // points at the colour table. The reader must then work out the start from the headers. A
    // count of 1000 colours is more than 4 bits can index, and the last two cases give sizes that
    // do not match the data.
    const TCase cases[] = {
        {"v3-24bit.bmp", OffBitsAt, 0},
        {"v3-24bit.bmp", OffBitsAt, 0x7FFFFFFF},
        {"v3-4bit.bmp", OffBitsAt, 14 + 40},
        {"v3-4bit.bmp", ColorsUsedAt, 1000},
        {"v3-4bit.bmp", SizeImageAt, 0xFFFFFFFF},
        {"v3-24bit.bmp", FileSizeAt, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Format("%s with %u at %zu", c.Fixture, c.Value, c.Offset));
        const auto original = ReadFile(LoadFile(c.Fixture));
        const auto lenient = ReadFile(Patched(c.Fixture, c.Offset, c.Value));
        // Equal sizes are required before FirstDifference, which indexes both pictures by the size
        // of the second.
        ASSERT_EQ(lenient->Width, original->Width);
        ASSERT_EQ(lenient->Height, original->Height);
        EXPECT_EQ(lenient->Colors().size(), original->Colors().size());
        EXPECT_EQ(FirstDifference(*lenient, *original), "");
    }
}

TEST(BmpReadTest, ConsumedEndsAtThePictureData)
{
    // The three fixtures find their end in different ways: from the row size, from the codes of
    // the stream, and from a pixel offset that leaves a gap after the table.
    for (const char* fixture : {"v3-24bit.bmp", "v3-rle4.bmp", "v3-8bit-short-table-gap.bmp"}) {
        auto data = LoadFile(fixture);
        const size_t size = data.size();
        // The extra bytes begin with 0, 0, 0, 1, which an RLE decoder would take for end marks if
        // it read on past the picture.
        data.insert(data.end(), {0, 0, 0, 1, 0xFF, 0xFF, 7});
        size_t consumed = 0;
        ReadBmpFile(data.data(), data.size(), consumed);
        EXPECT_EQ(consumed, size) << fixture;
    }
}

TEST(BmpReadTest, TheLastRowMayLackItsPadding)
{
    const auto whole = LoadFile("v3-24bit.bmp");
    const auto width = Get<int32_t>(whole, WidthAt);
    // For a width of 9 a row has 27 bytes: 27 % 4 is 3, so the padding is 1. The outer remainder
    // turns 4 into 0 when the row already fits.
    const size_t padding = (4 - (3 * static_cast<size_t>(width)) % 4) % 4;
    // Without padding nothing would be cut off and the test would pass without checking anything.
    ASSERT_GT(padding, 0u) << "the fixture's rows need padding";
    const auto cut = std::vector<uint8_t>(whole.begin(), whole.end() - static_cast<ptrdiff_t>(padding));
    const auto expected = ReadFile(whole);
    const auto image = ReadFile(cut);
    for (int y = 0; y < image->Height; ++y) EXPECT_EQ(Bgra(*image, y), Bgra(*expected, y)) << "row " << y;
}

// Without a pixel limit, a picture the bitmap cannot hold is refused by the reader, before any
// memory is taken for it.
TEST(BmpReadTest, APictureTooLargeToHoldIsTheReadersRefusal)
{
    // A limit of 0 switches the check off. The object needs a name so that it lasts until the end
    // of the test.
    const TScopedPixelLimit noLimit(0);
    try {
        ReadFile(Rle8(50000, 50000, {0, 1}));
        FAIL() << "have a picture, want a refusal";
    } catch (const EInvalidGraphic& error) {
        // The same file gives an "over the limit" message in the broken cases, so this text shows
        // that the later check refused it.
        EXPECT_EQ(error.Message(), "Invalid bitmap: picture too large to hold");
    }
}

TEST(BmpReadTest, ZeroMaskIsAChannelOfZero)
{
    auto data = WithMasks(0, 0xFF00, 0xFF);
    // The pixel follows the three masks. Its red bits are all set, yet red must read as 0 because
    // no mask selects them; with no alpha mask, alpha is 0 as well.
    Put<uint32_t>(data, MasksAt + 12, 0x00FFFFFF);
    const auto image = ReadFile(data);
    EXPECT_EQ(Bgra(*image, 0), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}));
}

// A picture in format whose bytes follow a pattern, with indices inside the colour table.
std::shared_ptr<TBitmapImage> PatternImage(int width, int height, TPixelFormat format,
                                           size_t colors)
{
    // Stays null for formats without colours.
    HPALETTE palette;
    if (colors > 0) {
        TLogPalette description;
        // Red and blue wrap round for large tables, but green is 255 - i and differs for every
        // entry, so mixed-up entries are noticed.
        for (size_t i = 0; i < colors; ++i)
            description.palPalEntry.push_back({static_cast<uint8_t>(i * 40),
                                               static_cast<uint8_t>(255 - i),
                                               static_cast<uint8_t>(i * 7), 0});
        palette = CreatePalette(description);
    }
    auto image = NewBitmapImage(width, height, format, palette);
    const int bits = PixelFormatStorageBits(format);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image->Row(y);
        if (colors > 0) {
            for (int x = 0; x < width; ++x) {
                // The remainder keeps the index inside the table, and the row term makes
                // neighbouring rows differ.
                const unsigned index = (x * 3 + y * 5) % colors;
                const int bit = x * bits;
                // Indices are packed from the high bits down. With 4 bits, pixel 0 is shifted by 4
                // and pixel 1 by 0; with 1 bit, pixel 9 goes into byte 1 shifted by 6. The index
                // is ORed in, so the row has to start as zeros.
                row[bit / 8] |= static_cast<uint8_t>(index << (8 - bits - bit % 8));
            }
        } else {
            // True-colour rows are filled byte by byte up to the last pixel, and the padding is
            // left alone.
            for (size_t i = 0; i < static_cast<size_t>(width) * bits / 8; ++i)
                row[i] = static_cast<uint8_t>(i * 29 + y * 71 + 3);
        }
    }
    return image;
}

// The first three fields describe the picture to write. The others are the format read back, the
// header values expected in the file, and the alpha setting given to the writer.
struct TRoundTripCase {
    TPixelFormat Format;
    int Width;
    size_t Colors;
    // Differs from Format only for pfDevice, which a file can only hold as plain 24-bit pixels.
    TPixelFormat ReadFormat;
    uint16_t Bits;
    uint32_t Compression;
    uint32_t OffBits;
    // Expected as 0 when the table is full for its depth, and as the real count otherwise.
    uint32_t ColorsUsed;
    TAlphaFormat Alpha = afIgnored;
    uint32_t HeaderSize = 40;
};

std::ostream& operator<<(std::ostream& out, const TRoundTripCase& c)
{
    return out << "format " << c.Format << " width " << c.Width << " alpha " << c.Alpha;
}

// The offset is 54 plus 4 bytes per colour, so 5 colours give 54 + 20, or plus 12 bytes for the
// three masks of the 565 format. With defined alpha the 32-bit picture gets a 124-byte header that
// holds the masks itself, so nothing is added to 14 + 124.
const TRoundTripCase RoundTripCases[] = {
    {pf1bit, 13, 2, pf1bit, 1, BI_RGB, 54 + 8, 0},
    {pf4bit, 7, 5, pf4bit, 4, BI_RGB, 54 + 20, 5},
    {pf8bit, 5, 256, pf8bit, 8, BI_RGB, 54 + 1024, 0},
    {pf8bit, 3, 40, pf8bit, 8, BI_RGB, 54 + 160, 40},
    {pf15bit, 7, 0, pf15bit, 16, BI_RGB, 54, 0},
    {pf16bit, 5, 0, pf16bit, 16, BI_BITFIELDS, 54 + 12, 0},
    {pf24bit, 9, 0, pf24bit, 24, BI_RGB, 54, 0},
    {pf32bit, 3, 0, pf32bit, 32, BI_RGB, 54, 0},
    {pfDevice, 7, 0, pf24bit, 24, BI_RGB, 54, 0},
    // Straight alpha is declared by the version 5 header's masks; other formats have none.
    {pf32bit, 5, 0, pf32bit, 32, BI_BITFIELDS, 14 + 124, 0, afDefined, 124},
    {pf24bit, 9, 0, pf24bit, 24, BI_RGB, 54, 0, afDefined, 40},
};

class BmpRoundTripTest : public testing::TestWithParam<TRoundTripCase> {};

TEST_P(BmpRoundTripTest, ReadsBackWhatWasWritten)
{
    const TRoundTripCase& c = GetParam();
    const auto written = PatternImage(c.Width, 3, c.Format, c.Colors);
    TMemoryStream stream;
    WriteBmpFile(*written, stream, c.Alpha);
    const std::vector<uint8_t> data(stream.Memory(), stream.Memory() + stream.Size());

    // The header fields below are read without bounds checks, so the data must at least hold both
    // headers.
    ASSERT_GE(data.size(), 14u + c.HeaderSize);
    // For 7 pixels of 16 bits this is (112 + 31) / 32 * 4 = 16 bytes.
    const uint32_t rowBytes = (c.Width * c.Bits + 31) / 32 * 4;
    EXPECT_EQ(Get<uint16_t>(data, 0), BitmapSignature);
    EXPECT_EQ(Get<uint32_t>(data, FileSizeAt), data.size());
    EXPECT_EQ(Get<uint32_t>(data, OffBitsAt), c.OffBits);
    EXPECT_EQ(Get<uint32_t>(data, HeaderSizeAt), c.HeaderSize);
    EXPECT_EQ(Get<int32_t>(data, WidthAt), c.Width);
    EXPECT_EQ(Get<int32_t>(data, HeightAt), 3);
    EXPECT_EQ(Get<uint16_t>(data, PlanesAt), 1);
    EXPECT_EQ(Get<uint16_t>(data, BitCountAt), c.Bits);
    EXPECT_EQ(Get<uint32_t>(data, CompressionAt), c.Compression);
    EXPECT_EQ(Get<uint32_t>(data, SizeImageAt), 3 * rowBytes);
    EXPECT_EQ(Get<uint32_t>(data, ColorsUsedAt), c.ColorsUsed);
    // The file ends with the last padded row: there is no gap before the pixels and nothing after
    // them.
    EXPECT_EQ(data.size(), c.OffBits + 3 * rowBytes);
    // With a 40-byte header the masks are separate data behind it, 5, 6 and 5 bits from red down
    // to blue.
    if (c.Compression == BI_BITFIELDS && c.Bits == 16) {
        EXPECT_EQ(Get<uint32_t>(data, MasksAt), 0xF800u);
        EXPECT_EQ(Get<uint32_t>(data, MasksAt + 4), 0x07E0u);
        EXPECT_EQ(Get<uint32_t>(data, MasksAt + 8), 0x001Fu);
    }
    // Here the same offsets lie inside the long header, which adds a fourth mask for alpha and
    // then the colour space.
    if (c.Compression == BI_BITFIELDS && c.Bits == 32) {
        EXPECT_EQ(Get<uint32_t>(data, MasksAt), 0x00FF0000u);
        EXPECT_EQ(Get<uint32_t>(data, MasksAt + 4), 0x0000FF00u);
        EXPECT_EQ(Get<uint32_t>(data, MasksAt + 8), 0x000000FFu);
        EXPECT_EQ(Get<uint32_t>(data, MasksAt + 12), 0xFF000000u);
        EXPECT_EQ(Get<uint32_t>(data, MasksAt + 16), LCS_sRGB);
    }

    size_t consumed = 0;
    const auto read = ReadBmpFile(data.data(), data.size(), consumed);
    EXPECT_EQ(consumed, data.size());
    ASSERT_EQ(read->PixelFormat, c.ReadFormat);
    EXPECT_EQ(read->Colors().size(), written->Colors().size());
    for (size_t i = 0; i < read->Colors().size(); ++i) {
        const PALETTEENTRY& have = read->Colors()[i];
        const PALETTEENTRY& want = written->Colors()[i];
        EXPECT_TRUE(have.peRed == want.peRed && have.peGreen == want.peGreen
                    && have.peBlue == want.peBlue && have.peFlags == 0)
            << "colour " << i;
    }
    // The picture comes back in another pixel format, so it is compared by colour; the other
    // formats must match byte for byte.
    if (c.Format == pfDevice) {
        EXPECT_EQ(FirstDifference(*read, *written), "");
        return;
    }
    // Row padding is left out, but a partly filled last byte counts: 13 pixels of 1 bit compare 2
    // bytes.
    const size_t bytes = (static_cast<size_t>(c.Width) * PixelFormatStorageBits(c.Format) + 7) / 8;
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(read->Row(y), written->Row(y), bytes), 0) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(BmpRoundTrip, BmpRoundTripTest, testing::ValuesIn(RoundTripCases));

TEST(BmpWriteTest, PackedDibReadsBack)
{
    const auto written = PatternImage(9, 4, pf8bit, 30);
    const auto dib = WritePackedDib(*written);
    // A packed DIB has no file header: 40 bytes of information header, 30 colours of 4 bytes, and
    // 4 rows of 9 pixels padded to 12 bytes.
    ASSERT_EQ(dib.size(), 40u + 30 * 4 + 12 * 4);
    const auto read = ReadPackedDib(dib.data(), dib.size());
    ASSERT_EQ(read->PixelFormat, pf8bit);
    EXPECT_EQ(read->Colors().size(), 30u);
    EXPECT_EQ(FirstDifference(*read, *written), "");
}

TEST(BmpWriteTest, EmptyPictureIsRefused)
{
    TMemoryStream stream;
    // One side of zero is enough for the refusal, so each side is tried alone and both together.
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{3, 0}, std::pair{0, 3}}) {
        const auto empty = NewBitmapImage(width, height, pf24bit);
        EXPECT_THROW(WriteBmpFile(*empty, stream, afIgnored), EInvalidGraphic);
        EXPECT_THROW(WritePackedDib(*empty), EInvalidGraphic);
    }
    // All three attempts share this stream, so a header written before any of the refusals would
    // show here.
    EXPECT_EQ(stream.Size(), 0);
}

}  // namespace
