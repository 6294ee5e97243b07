/*
 * Checks WriteBmpFromRows in two ways: byte by byte against the BMP layout, and by reading its
 * output back. A test typically wraps a noisy picture in a row source, lets the writer pull the
 * rows into a memory stream and inspects the bytes. Other tests cover a stream that already holds
 * data, failures midway and pictures without pixels. The last part embeds a colour profile:
 * FileWithProfile builds the file, ExpectReadBack holds TBitmap and TBmpRowReader to the same
 * pixels, profile and warnings, and the damage cases patch two header fields of a good file before
 * that check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "BmpFormat.h"
#include "BmpRowReader.h"
#include "BmpRowWriter.h"
#include "RowSourceChecks.h"
#include "RowSources.h"
#include "TempDir.h"

namespace {

struct TBmpRowsCase {
    const char* Name;
    int Width;
    int Height;
    // Without a value, both density fields of the file are expected to be 0.
    std::optional<TPictureResolution> Resolution;
};

// Rows of 3000 bytes take 349 to a strip of a megabyte: 1100 rows make four strips, the last
// one short.
const TBmpRowsCase BmpRowsCases[] = {
    {"OnePixel", 1, 1, std::nullopt},
    {"OddWidthPaddedRows", 5, 3, std::nullopt},
    {"WidthOfOneByteOfPadding", 401, 37, std::nullopt},
    {"SeveralStripsTheLastShort", 1000, 1100, std::nullopt},
    {"WithResolution", 33, 17, TPictureResolution{3779.5, 2834.4}},
};

class BmpRowWriterTest : public testing::TestWithParam<TBmpRowsCase> {};

// Copies with memcpy because header fields such as the one at offset 2 are not aligned for a
// 32-bit read. The caller must make sure that four bytes exist at the offset.
uint32_t U32(const std::vector<uint8_t>& data, size_t at)
{
    uint32_t value;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
}

// The file read by hand from its documented layout: 14-byte file header, 40-byte information
// header, rows bottom-up padded to 4 bytes.
TEST_P(BmpRowWriterTest, WritesTheHeadersAndEveryRowInItsPlace)
{
    const TBmpRowsCase& c = GetParam();
    const auto picture = NoisyPicture(c.Width, c.Height, 7);
    TBitmapRowSource rows(picture->Image());
    TMemoryStream stream;
    WriteBmpFromRows(rows, stream, c.Resolution);
    const std::vector<uint8_t> file = BytesOf(stream);

    // Rounds the row up to a multiple of 4: width 5 gives 15 bytes and a row of 16, width 401
    // gives 1203 and a row of 1204.
    const size_t rowBytes = (3 * static_cast<size_t>(c.Width) + 3) / 4 * 4;
    const size_t imageBytes = rowBytes * static_cast<size_t>(c.Height);
    // Stops the test on a wrong size, since the checks below index the file without looking at its
    // length.
    ASSERT_EQ(file.size(), 54 + imageBytes) << "have " << file.size() << " bytes";
    EXPECT_EQ(stream.Position(), stream.Size()) << "the stream stands after the file";
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(U32(file, 2), file.size());
    EXPECT_EQ(U32(file, 10), 54u);
    EXPECT_EQ(U32(file, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(U32(file, 18)), c.Width);
    EXPECT_EQ(static_cast<int32_t>(U32(file, 22)), c.Height);
    // Two 16-bit fields read as one number: planes in the low half, bits per pixel in the high
    // half. The shift binds before the or, which gives 0x00180001.
    EXPECT_EQ(U32(file, 26), 1u | 24u << 16) << "planes 1, 24 bits";
    EXPECT_EQ(U32(file, 30), 0u) << "BI_RGB";
    EXPECT_EQ(U32(file, 34), imageBytes);
    // The header holds whole numbers, so the density is rounded to the nearest, halves away from
    // zero: 3779.5 becomes 3780 and 2834.4 becomes 2834.
    const uint32_t wantX = c.Resolution ? static_cast<uint32_t>(std::lround(c.Resolution->X)) : 0;
    const uint32_t wantY = c.Resolution ? static_cast<uint32_t>(std::lround(c.Resolution->Y)) : 0;
    EXPECT_EQ(U32(file, 38), wantX);
    EXPECT_EQ(U32(file, 42), wantY);
    for (int y = 0; y < c.Height; ++y) {
        // The bottom row comes first. For the 5 x 3 case, row 2 starts at byte 54 and row 0 at 54
        // + 2 * 16 = 86.
        const uint8_t* stored = file.data() + 54 + static_cast<size_t>(c.Height - 1 - y) * rowBytes;
        ASSERT_EQ(std::memcmp(stored, picture->ScanLine(y), 3 * static_cast<size_t>(c.Width)), 0)
            << "row " << y << " is not where a bottom-up file keeps it";
        for (size_t pad = 3 * static_cast<size_t>(c.Width); pad < rowBytes; ++pad)
            ASSERT_EQ(stored[pad], 0) << "padding of row " << y;
    }
}

// The bitmap's own writer takes 24-bit pictures through the row writer; this keeps it so.
TEST_P(BmpRowWriterTest, BitmapWritesTheSameBytes)
{
    const TBmpRowsCase& c = GetParam();
    auto picture = NoisyPicture(c.Width, c.Height, 8);
    // The bitmap's writer takes the density from the metadata, the row writer from its argument;
    // both need the same value or the headers would differ.
    picture->Metadata.Resolution = c.Resolution;
    TMemoryStream whole;
    picture->SaveToStream(whole);
    TBitmapRowSource rows(picture->Image());
    TMemoryStream streamed;
    WriteBmpFromRows(rows, streamed, c.Resolution);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of both files, which
    // run to megabytes in the largest case.
    EXPECT_TRUE(BytesOf(whole) == BytesOf(streamed)) << "files differ";
}

INSTANTIATE_TEST_SUITE_P(Pictures, BmpRowWriterTest, testing::ValuesIn(BmpRowsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(BmpRowWriter, FileGoesAfterWhatTheStreamHolds)
{
    const auto picture = NoisyPicture(7, 9, 3);
    TMemoryStream alone;
    TBitmapRowSource rows(picture->Image());
    WriteBmpFromRows(rows, alone, std::nullopt);

    TMemoryStream stream;
    const std::vector<uint8_t> prefix(11, 0xEE);
    stream.WriteBuffer(prefix.data(), static_cast<int64_t>(prefix.size()));
    // A fresh source over the same image, as the first has already given its rows to the other
    // file.
    TBitmapRowSource again(picture->Image());
    // The size and pixel offset in the header count from the file's own start, so the 11 bytes
    // before it must not change them.
    WriteBmpFromRows(again, stream, std::nullopt);
    std::vector<uint8_t> want = prefix;
    const std::vector<uint8_t> file = BytesOf(alone);
    want.insert(want.end(), file.begin(), file.end());
    EXPECT_TRUE(BytesOf(stream) == want) << "the file does not follow the prefix unchanged";
    EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(BmpRowWriter, FailureLeavesNoFile)
{
    const TempDir folder;
    const auto picture = NoisyPicture(1000, 1100, 4);
    // One lambda serves both failures below: rows that stop coming, and a target that takes no
    // more.
    const TRowWrite write = [](TRowSource& rows, TStream& target) {
        WriteBmpFromRows(rows, target, std::nullopt);
    };
    TFailingRowSource source(picture->Image(), 700);
    EXPECT_EQ(FailureOfWriteToFile(write, source, folder.File("out.bmp")),
              TFailingRowSource::FailureText);
    TBitmapRowSource rows(picture->Image());
    // The whole file would need 54 + 3000 * 1100 = 3,300,054 bytes, far more than this number, so
    // the write cannot finish.
    TFullStream full(500000);
    EXPECT_THROW(write(rows, full), EWriteError);
    // The folder must hold nothing at all, which also rules out leftovers under another name. The
    // message is evaluated only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(folder.Names().empty()) << "a failed write left " << folder.Names().front();
}

TEST(BmpRowWriter, PictureWithoutPixelsIsRefusedBeforeWriting)
{
    // Covers each side being zero alone as well as both, so a check of only one side would not
    // pass. The stream must stay empty: the refusal has to come before the header is written.
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{3, 0}, std::pair{0, 3}}) {
        const auto empty = NewBitmapImage(width, height, pf24bit);
        TBitmapRowSource rows(*empty);
        TMemoryStream stream;
        EXPECT_THROW(WriteBmpFromRows(rows, stream, std::nullopt), EInvalidGraphic)
            << width << " x " << height;
        EXPECT_EQ(stream.Size(), 0);
    }
}

}  // namespace

namespace {

std::string FixtureProfile()
{
    // The string serves as a byte container. It is built from iterators, so zero bytes inside the
    // profile do not end it.
    const std::vector<uint8_t> bytes = ReadBytes(std::string(VESK_TEST_DATA_DIR) + "/newformats/profile.icc");
    return {bytes.begin(), bytes.end()};
}

// A 5 x 3 picture (rows of 16 bytes) with the fixture profile embedded.
std::vector<uint8_t> FileWithProfile(const TBitmap& picture, const std::string& profile)
{
    TBitmapRowSource rows(picture.Image());
    TMemoryStream stream;
    WriteBmpFromRows(rows, stream, TPictureResolution{2835, 2835}, profile);
    EXPECT_EQ(stream.Position(), stream.Size()) << "the stream stands after the file";
    return BytesOf(stream);
}

// Where the version 5 header keeps its colour fields, from the file's start.
constexpr size_t ColourSpaceField = 14 + 56;
// Each of these offsets is the 14 bytes of the file header plus the field's place in the
// information header.
constexpr size_t IntentField = 14 + 108;
constexpr size_t ProfileDataField = 14 + 112;
constexpr size_t ProfileSizeField = 14 + 116;

// Pass an empty icc when the profile should have been dropped, with the number of warnings that
// should cause. The row reader must report the same warnings as the bitmap, not merely as many.
void ExpectReadBack(const std::vector<uint8_t>& file, const TBitmap& picture, const std::string& icc,
                    size_t warnings)
{
    TBitmap whole;
    TMemoryViewStream stream(file.data(), static_cast<int64_t>(file.size()));
    whole.LoadFromStream(stream);
    EXPECT_TRUE(PackedRows(whole) == PackedRows(picture)) << "pixels read back differ";
    EXPECT_TRUE(whole.Metadata.Icc == icc);
    EXPECT_EQ(whole.Metadata.Warnings.size(), warnings);
    // A second stream over the same bytes, because loading the bitmap has moved the first one.
    TMemoryViewStream again(file.data(), static_cast<int64_t>(file.size()));
    TBmpRowReader reader(again);
    EXPECT_TRUE(reader.Metadata().Icc == icc);
    EXPECT_EQ(reader.Metadata().Warnings, whole.Metadata.Warnings);
    ASSERT_TRUE(reader.GivesBgrRows());
    // The pictures passed here have 3 rows, which a strip of 2 does not divide evenly, so the last
    // strip is a short one.
    EXPECT_TRUE(PullRows(reader, 2) == PackedRows(picture)) << "rows read back differ";
}

}  // namespace

// The profile follows the rows; a version 5 header says where, and that it is embedded.
TEST(BmpRowWriter, EmbedsAProfileInAVersion5Header)
{
    const auto picture = NoisyPicture(5, 3, 9);
    const std::string profile = FixtureProfile();
    const std::vector<uint8_t> file = FileWithProfile(*picture, profile);
    // Five pixels take 15 bytes, padded to 16, in each of three rows: 48 bytes.
    constexpr size_t imageBytes = 16 * 3;
    ASSERT_EQ(file.size(), 14 + 124 + imageBytes + profile.size());
    EXPECT_EQ(U32(file, 2), file.size());
    EXPECT_EQ(U32(file, 10), 14u + 124u);
    EXPECT_EQ(U32(file, 14), 124u);
    EXPECT_EQ(U32(file, 18), 5u);
    EXPECT_EQ(U32(file, 22), 3u);
    EXPECT_EQ(U32(file, 26), 1u | 24u << 16) << "planes 1, 24 bits";
    EXPECT_EQ(U32(file, 30), 0u) << "BI_RGB";
    EXPECT_EQ(U32(file, 34), imageBytes);
    EXPECT_EQ(U32(file, 38), 2835u);
    EXPECT_EQ(U32(file, ColourSpaceField), 0x4D424544u) << "'MBED'";
    EXPECT_EQ(U32(file, IntentField), 4u) << "LCS_GM_IMAGES";
    // The offset leaves out the file header: 124 + 48 = 172 here, which is byte 186 of the file.
    EXPECT_EQ(U32(file, ProfileDataField), 124u + imageBytes) << "counted from the information header";
    EXPECT_EQ(U32(file, ProfileSizeField), profile.size());
    EXPECT_TRUE(std::string(file.end() - static_cast<ptrdiff_t>(profile.size()), file.end()) == profile);
    ExpectReadBack(file, *picture, profile, 0);
}

struct TDamagedProfileCase {
    const char* Name;
    // Written to the file as it stands, and counted from the information header like the true
    // offset.
    uint32_t Offset;
    // Added to the true size.
    int64_t SizeChange;
    // When set, it replaces the size outright and SizeChange is ignored.
    std::optional<uint32_t> Size;
};

// 124 + 48 is the true offset, so those cases damage only the size. The profile ends the file, so
// one byte more already runs past it. 0xFFFFFFF0 + 0x20 is 0x100000010, which cut to 32 bits would
// be 0x10 and seem to lie inside the file; the end has to be worked out in a wider type.
const TDamagedProfileCase DamagedProfileCases[] = {
    {"OffsetPastTheEnd", 0x7FFFFFF0, 0, std::nullopt},
    {"OneByteTooLong", 124 + 48, 1, std::nullopt},
    {"SizeOfFourGigabytes", 124 + 48, 0, 0xFFFFFFFF},
    {"EndBeyondFourGigabytes", 0xFFFFFFF0, 0, 0x20},
    {"Empty", 124 + 48, 0, 0},
};

class BmpDamagedProfile : public testing::TestWithParam<TDamagedProfileCase> {};

// The pixels still read; the profile is dropped with a warning, never read outside the file.
TEST_P(BmpDamagedProfile, IsDroppedWithAWarning)
{
    const TDamagedProfileCase& c = GetParam();
    const auto picture = NoisyPicture(5, 3, 10);
    const std::string profile = FixtureProfile();
    std::vector<uint8_t> file = FileWithProfile(*picture, profile);
    // The sum is made in signed 64 bits, so a negative change would work too, and is narrowed to
    // the field's 32 bits only at the end.
    const uint32_t size = c.Size.value_or(static_cast<uint32_t>(static_cast<int64_t>(profile.size()) + c.SizeChange));
    std::memcpy(file.data() + ProfileDataField, &c.Offset, 4);
    std::memcpy(file.data() + ProfileSizeField, &size, 4);
    // Only the two profile fields were patched, so the pixels must still match; the profile must
    // come back empty with exactly one warning.
    ExpectReadBack(file, *picture, "", 1);
}

INSTANTIATE_TEST_SUITE_P(Fields, BmpDamagedProfile, testing::ValuesIn(DamagedProfileCases),
                         [](const auto& info) { return std::string(info.param.Name); });
