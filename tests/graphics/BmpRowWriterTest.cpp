#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "BmpFormat.h"
#include "BmpRowWriter.h"
#include "RowSources.h"
#include "TempDir.h"

namespace {

struct TBmpRowsCase {
    const char* Name;
    int Width;
    int Height;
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

    const size_t rowBytes = (3 * static_cast<size_t>(c.Width) + 3) / 4 * 4;
    const size_t imageBytes = rowBytes * static_cast<size_t>(c.Height);
    ASSERT_EQ(file.size(), 54 + imageBytes) << "have " << file.size() << " bytes";
    EXPECT_EQ(stream.Position(), stream.Size()) << "the stream stands after the file";
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(U32(file, 2), file.size());
    EXPECT_EQ(U32(file, 10), 54u);
    EXPECT_EQ(U32(file, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(U32(file, 18)), c.Width);
    EXPECT_EQ(static_cast<int32_t>(U32(file, 22)), c.Height);
    EXPECT_EQ(U32(file, 26), 1u | 24u << 16) << "planes 1, 24 bits";
    EXPECT_EQ(U32(file, 30), 0u) << "BI_RGB";
    EXPECT_EQ(U32(file, 34), imageBytes);
    const uint32_t wantX = c.Resolution ? static_cast<uint32_t>(std::lround(c.Resolution->X)) : 0;
    const uint32_t wantY = c.Resolution ? static_cast<uint32_t>(std::lround(c.Resolution->Y)) : 0;
    EXPECT_EQ(U32(file, 38), wantX);
    EXPECT_EQ(U32(file, 42), wantY);
    for (int y = 0; y < c.Height; ++y) {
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
    picture->Metadata.Resolution = c.Resolution;
    TMemoryStream whole;
    picture->SaveToStream(whole);
    TBitmapRowSource rows(picture->Image());
    TMemoryStream streamed;
    WriteBmpFromRows(rows, streamed, c.Resolution);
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
    TBitmapRowSource again(picture->Image());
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
    const TRowWrite write = [](TRowSource& rows, TStream& target) {
        WriteBmpFromRows(rows, target, std::nullopt);
    };
    TFailingRowSource source(picture->Image(), 700);
    EXPECT_EQ(FailureOfWriteToFile(write, source, folder.File("out.bmp")),
              TFailingRowSource::FailureText);
    TBitmapRowSource rows(picture->Image());
    TFullStream full(500000);
    EXPECT_THROW(write(rows, full), EWriteError);
    EXPECT_TRUE(folder.Names().empty()) << "a failed write left " << folder.Names().front();
}

TEST(BmpRowWriter, PictureWithoutPixelsIsRefusedBeforeWriting)
{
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
