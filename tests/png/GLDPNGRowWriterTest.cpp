/*
 * Writes pictures row by row through the streaming writer and holds each file against two
 * references: the bytes the whole-picture graphic saves, and the pixels libpng decodes. A bitmap
 * is wrapped in a row source, WriteStreamed sends it to memory, and the chunk helpers take the
 * result apart. Further tests repeat a write while the cores are claimed, make the source or the
 * target fail midway, and offer pictures that have to be refused before a byte goes out.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "AllCoresClaimed.h"
#include "GLDPNG.h"
#include "GLDPNGRowWriter.h"
#include "LibpngOracle.h"
#include "PngFiles.h"
#include "RowSources.h"
#include "TempDir.h"

namespace {

TPictureMetadata SampleMetadata()
{
    TPictureMetadata metadata;
    // The explicit length of 10 keeps the zero bytes; without it the string would end after "MM".
    // The bytes are a big-endian TIFF header whose first directory, at offset 8, has no entries.
    metadata.Exif = std::string("MM\0*\0\0\0\x08\0\0", 10);
    metadata.Xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    metadata.Icc = std::string(3000, '\x21');
    // Fractions that differ per axis: both writers must round them alike, and exchanged axes would
    // change the file.
    metadata.Resolution = TPictureResolution{3779.5, 2834.6};
    return metadata;
}

struct TPngRowsCase {
    const char* Name;
    int Width;
    int Height;
    bool WithMetadata;
};

// A slice is 1 MiB of filtered rows (a filter byte and 3 bytes a pixel): 700 x 600 takes two,
// 1200 x 700 three; strips are a slice's worth of rows, so neither ends on a strip.
const TPngRowsCase PngRowsCases[] = {
    {"OnePixel", 1, 1, false},
    {"OddWidth", 7, 5, false},
    {"TwoSlices", 700, 600, false},
    {"ThreeSlicesWithMetadata", 1200, 700, true},
    {"WithMetadata", 40, 30, true},
};

// The metadata is taken by reference so that the caller can compare the warnings found in it after
// the write.
TBytes WriteStreamed(const TBitmap& picture, TPictureMetadata& metadata)
{
    TBitmapRowSource rows(picture.Image());
    TMemoryStream stream;
    WritePngFromRows(rows, stream, metadata);
    return BytesOf(stream);
}

class PngRowWriterTest : public testing::TestWithParam<TPngRowsCase> {};

TEST_P(PngRowWriterTest, SameBytesAsTheGraphicAndLibpngReadsThePixels)
{
    const TPngRowsCase& c = GetParam();
    const auto picture = NoisyPicture(c.Width, c.Height, 21);
    const TPictureMetadata metadata = c.WithMetadata ? SampleMetadata() : TPictureMetadata{};

    // Each writer gets its own copy, so the warnings compared below come from one write each.
    TPictureMetadata streamedMetadata = metadata;
    const TBytes file = WriteStreamed(*picture, streamedMetadata);
    TGLDPNG png;
    png.Assign(picture.get());
    png.Metadata = metadata;
    EXPECT_TRUE(file == SaveToBytes(png)) << "differs from the graphic's file";
    EXPECT_EQ(streamedMetadata.Warnings, png.Metadata.Warnings);

    TOracleImage decoded;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(file, decoded, error)) << error;
    ASSERT_EQ(decoded.Width, static_cast<uint32_t>(c.Width));
    ASSERT_EQ(decoded.Height, static_cast<uint32_t>(c.Height));
    ASSERT_EQ(decoded.ColorType, 2);
    ASSERT_EQ(decoded.BitDepth, 8);
    for (int y = 0; y < c.Height; ++y) {
        // The bitmap stores blue, green, red, while libpng gives red first, hence the index 3 * x
        // + 2 - sample: for x = 5, red is byte 17 and blue byte 15.
        const uint8_t* want = picture->ScanLine(y);
        for (int x = 0; x < c.Width; ++x)
            for (int sample = 0; sample < 3; ++sample)
                ASSERT_EQ(decoded.Sample(x, y, sample), want[3 * x + 2 - sample])
                    << "pixel " << x << ", " << y << " sample " << sample;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngRowWriterTest, testing::ValuesIn(PngRowsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PngRowWriter, SameBytesWithTheWriterAloneAndWithEveryCore)
{
    const auto picture = NoisyPicture(1200, 900, 3);
    TPictureMetadata metadata;
    const TBytes helped = WriteStreamed(*picture, metadata);
    TBytes alone;
    {
        // The claim lasts until this block ends, so only the second write runs under it.
        const AllCoresClaimed claimed;
        alone = WriteStreamed(*picture, metadata);
    }
    EXPECT_TRUE(helped == alone) << "files differ";
    EXPECT_GT(ChunksOfType(ListChunks(helped), "IDAT").size(), 1u);
}

TEST(PngRowWriter, ImageDataChunksKeepTheirSize)
{
    const auto picture = NoisyPicture(700, 600, 9);
    TPictureMetadata metadata;
    const std::vector<TChunk> chunks = ListChunks(WriteStreamed(*picture, metadata));
    const std::vector<TChunk> data = ChunksOfType(chunks, "IDAT");
    // More than two chunks are required so that the loop compares at least two full ones; only the
    // last chunk may be shorter.
    ASSERT_GT(data.size(), 2u);
    for (size_t i = 0; i + 1 < data.size(); ++i)
        EXPECT_EQ(data[i].Data.size(), 32768u) << "IDAT chunk " << i;
    EXPECT_LE(data.back().Data.size(), 32768u);
}

TEST(PngRowWriter, FailureOfSourceOrTargetRaisesItselfAndLeavesNoFile)
{
    const TempDir folder;
    const auto picture = NoisyPicture(1200, 700, 5);
    const TRowWrite write = [](TRowSource& rows, TStream& target) {
        TPictureMetadata metadata;
        WritePngFromRows(rows, target, metadata);
    };
    TFailingRowSource source(picture->Image(), 600);
    EXPECT_EQ(FailureOfWriteToFile(write, source, folder.File("out.png")),
              TFailingRowSource::FailureText);
    // The room goes from nothing, through less than one 32768-byte chunk, to slightly over three,
    // so the target gives out at different depths of the file.
    for (const int64_t room : {0, 100, 100000}) {
        TBitmapRowSource rows(picture->Image());
        TFullStream full(room);
        EXPECT_THROW(write(rows, full), EWriteError) << "room " << room;
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(folder.Names().empty()) << "a failed write left " << folder.Names().front();
}

TEST(PngRowWriter, InterlacedOrEmptyPicturesAreRefusedBeforeWriting)
{
    const auto picture = NoisyPicture(4, 4, 1);
    TBitmapRowSource rows(picture->Image());
    TGLDPNG png;
    png.SetInterlaced(true);
    TMemoryStream stream;
    // Interlacing stores the picture in seven passes over its rows, which a source read once from
    // top to bottom cannot supply.
    EXPECT_THROW(png.SaveRowsToStream(rows, stream), EGLDPNG);
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{3, 0}, std::pair{0, 3}}) {
        const auto empty = NewBitmapImage(width, height, pf24bit);
        TBitmapRowSource none(*empty);
        TPictureMetadata metadata;
        EXPECT_THROW(WritePngFromRows(none, stream, metadata), EGLDPNG) << width << " x " << height;
    }
    // One stream served all the refused calls, so a single byte written by one of them would show
    // here.
    EXPECT_EQ(stream.Size(), 0);
}

}  // namespace
