// The BMP row reader against the bitmap's own BMP reader: the same rows for every file it can
// stream, the same refusal for every file cut short or declaring more than it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "BmpFormat.h"
#include "BmpRowReader.h"
#include "RowSourceChecks.h"
#include "ScopedPixelLimit.h"
#include "Streams.h"
#include "TempDir.h"

namespace {

const std::string BmpFolder = std::string(VESK_TEST_DATA_DIR) + "/bmp/";

std::vector<uint8_t> Fixture(const std::string& name)
{
    return ReadBytes(BmpFolder + name);
}

std::vector<uint8_t> CutTo(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The count must not exceed the size: the subtraction is unsigned and would wrap to a huge length
// instead of going below zero.
std::vector<uint8_t> CutBy(std::vector<uint8_t> bytes, size_t count)
{
    bytes.resize(bytes.size() - count);
    return bytes;
}

// Overwrites four bytes in place and checks no bounds, so offset + 4 must lie within the file.
void PutLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

// A picture tall enough to take several strips.
std::vector<uint8_t> LargeBottomUp()
{
    // A row holds 903 bytes of colour and is padded to 904 in the file, so 1200 rows come to
    // 1,084,800 bytes.
    auto image = NewBitmapImage(301, 1200, pf24bit);
    // The fixed seed gives the same pixels on every call, so a failure can be repeated.
    std::mt19937 random(7);
    for (int y = 0; y < image->Height; ++y)
        for (int x = 0; x < 3 * image->Width; ++x) image->Row(y)[x] = static_cast<uint8_t>(random());
    TMemoryStream stream;
    WriteBmpFile(*image, stream, afIgnored, TPictureResolution{2835, 3780});
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

// Bytes is a function rather than a ready vector, so a fixture is read when its test runs and not
// while the static table is being built.
struct TBmpCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Bytes;
};

// The cuts aim at different parts of the layout. The file header takes bytes 0 to 13, so 10 bytes
// end inside it; 30 bytes end 16 bytes into the information header; 60 bytes leave 6 bytes after
// the 54 of both headers.
const TBmpCase BmpCases[] = {
    {"BottomUp", [] { return Fixture("v3-24bit.bmp"); }},
    {"TopDown", [] { return Fixture("v3-24bit-top-down.bmp"); }},
    {"CoreHeader24Bit", [] { return Fixture("core-24bit.bmp"); }},
    {"ManyStrips", LargeBottomUp},
    {"LastRowWithoutPadding", [] { return CutBy(Fixture("v3-24bit.bmp"), 1); }},
    {"TopDownLastRowWithoutPadding", [] { return CutBy(Fixture("v3-24bit-top-down.bmp"), 1); }},
    {"CutInsideLastRow", [] { return CutBy(Fixture("v3-24bit.bmp"), 5); }},
    {"CutInsideFirstRow", [] { return CutTo(Fixture("v3-24bit.bmp"), 60); }},
    {"CutInsideInformationHeader", [] { return CutTo(Fixture("v3-24bit.bmp"), 30); }},
    {"CutInsideFileHeader", [] { return CutTo(Fixture("v3-24bit.bmp"), 10); }},
    {"Empty", [] { return std::vector<uint8_t>{}; }},
    {"HugeDeclaredSize",
     [] {
         auto bytes = Fixture("v3-24bit.bmp");
         // Offsets 18 and 22 hold width and height. 0x7FFFFFFF is the largest positive signed
         // value, so the height does not turn negative, which would mean a top-down file.
         PutLE32(bytes, 18, 0x7FFFFFFF);
         PutLE32(bytes, 22, 0x7FFFFFFF);
         return bytes;
     }},
    {"PixelOffsetPastTheEnd",
     [] {
         auto bytes = Fixture("v3-24bit.bmp");
         // Offset 10 holds the distance from the file's start to the pixels.
         PutLE32(bytes, 10, 1000);
         return bytes;
     }},
    {"Indexed8Bit", [] { return Fixture("v3-8bit.bmp"); }},
    {"Rle8", [] { return Fixture("v3-rle8.bmp"); }},
    {"BitFields32Bit", [] { return Fixture("v5-32bit-argb.bmp"); }},
};

class BmpRowReaderTest : public testing::TestWithParam<TBmpCase> {};

// The whole picture's rows when the bitmap holds 24 bits, "not 24-bit" otherwise, or the failure.
TRowsOutcome WholeOutcome(const std::string& path)
{
    return OutcomeOf([&] {
        TBitmap bitmap;
        bitmap.LoadFromFile(path);
        // The text must stay the same as in StreamedOutcome: for a file that is not 24-bit, both
        // sides are expected to end in the same failure.
        if (bitmap.PixelFormat() != pf24bit) throw std::runtime_error("not 24-bit");
        return PackedRows(bitmap);
    });
}

TRowsOutcome StreamedOutcome(const std::string& path, int strip)
{
    return OutcomeOf([&] {
        TFileStream stream(path, fmOpenRead);
        // The reader works on the stream it is given, so the stream is declared first and outlives
        // it.
        TBmpRowReader reader(stream);
        if (!reader.GivesBgrRows()) throw std::runtime_error("not 24-bit");
        return PullRows(reader, strip);
    });
}

TEST_P(BmpRowReaderTest, GivesTheBitmapReadersRowsOrFailure)
{
    // Stays in force to the end of the test, so both readers run under the same limit.
    const TScopedPixelLimit limit(DefaultMaxPicturePixels);
    TempDir folder;
    const std::string path = folder.File("source.bmp");
    WriteBytes(path, GetParam().Bytes());
    // Both functions open the same path for themselves, so neither reader depends on where the
    // other left a stream.
    ExpectRowsOfWholeReader(path, WholeOutcome, StreamedOutcome);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpRowReaderTest, testing::ValuesIn(BmpCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(BmpRowReaderMetadataTest, GivesTheDensityTheBitmapReaderGives)
{
    TempDir folder;
    const std::string path = folder.File("dense.bmp");
    // LargeBottomUp writes 2835 across and 3780 down; as the two differ, a reader that swapped
    // them would fail here.
    WriteBytes(path, LargeBottomUp());
    TBitmap whole;
    whole.LoadFromFile(path);
    TFileStream stream(path, fmOpenRead);
    const TBmpRowReader reader(stream);
    // ASSERT rather than EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(reader.Metadata().Resolution.has_value());
    EXPECT_EQ(reader.Metadata().Resolution->X, whole.Metadata.Resolution->X);
    EXPECT_EQ(reader.Metadata().Resolution->Y, whole.Metadata.Resolution->Y);
}

}  // namespace
