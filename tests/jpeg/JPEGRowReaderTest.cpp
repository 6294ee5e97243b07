// The JPEG row reader against TJPEGImage's whole-picture decoding: identical rows for every file
// that decodes to colour, the same failure for files cut short or damaged, the same metadata.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "JPEG.h"
#include "JPEGRowReader.h"
#include "RowSourceChecks.h"
#include "ScopedPixelLimit.h"
#include "Streams.h"
#include "TempDir.h"

namespace {

const std::string PhotoFolder = std::string(VESK_TEST_DATA_DIR) + "/photo/";

// A picture with smooth and noisy parts, of sides that are no multiple of libjpeg's blocks.
void PaintTestPicture(TBitmap& bitmap, int width, int height)
{
    // A 24-bit image has three bytes to a pixel, which the 3 * x offsets below rely on.
    bitmap.SetImage(NewBitmapImage(width, height, pf24bit));
    // The fixed seed, with a generator whose output the C++ standard defines, gives the same noise
    // on each run, so the cut positions in the cases below keep their meaning.
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(x * 255 / width);
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / height);
            // The left half is noise and the right half a smooth wave. The wave stays between 28
            // and 228, so the cast to a byte cannot wrap.
            row[3 * x + 2] = x < width / 2 ? static_cast<uint8_t>(random())
                                           : static_cast<uint8_t>(128 + 100 * std::sin(x * y * 0.01));
        }
    }
}

// Compresses the 203 x 141 picture with the graphic's own encoder. The bytes are copied into the
// result before the stream that owns them is destroyed.
std::vector<uint8_t> Encoded(bool progressive, bool grayscale = false)
{
    TBitmap picture;
    PaintTestPicture(picture, 203, 141);
    TJPEGImage jpeg;
    jpeg.Assign(&picture);
    jpeg.SetProgressiveEncoding(progressive);
    jpeg.SetGrayscale(grayscale);
    TMemoryStream stream;
    jpeg.SaveToStream(stream);
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

std::vector<uint8_t> CutTo(std::vector<uint8_t> bytes, size_t size)
{
    // The minimum lets the size only shrink; a larger one would make resize append zero bytes.
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

// Bytes in the middle of the entropy-coded data replaced.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> bytes)
{
    std::mt19937 random(3);
    // Overwrites 64 bytes from the middle on, so the input needs at least 127 bytes: 127 / 2 + 64
    // is 127, just the end. The size stays the same, and the headers survive as long as they end
    // before the middle.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = static_cast<uint8_t>(random());
    return bytes;
}

// Bytes is a function so that a file is encoded or read when its test runs, not while the table is
// being set up.
struct TJpegCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Bytes;
};

// Whole, cut and damaged files share one table because the test expects no particular result, only
// the same one from both readers. "Grey" therefore passes by both sides refusing it with the same
// text.
const TJpegCase JpegCases[] = {
    {"Baseline", [] { return Encoded(false); }},
    {"Progressive", [] { return Encoded(true); }},
    {"PhotoWithMetadata", [] { return ReadBytes(PhotoFolder + "photo.jpg"); }},
    {"TurnedPhotoKeptAsStored", [] { return ReadBytes(PhotoFolder + "orient-6.jpg"); }},
    {"Grey", [] { return Encoded(false, true); }},
    {"BaselineCutInTheRows", [] { return CutTo(Encoded(false), 6000); }},
    {"BaselineWithoutEndMarker", [] { auto b = Encoded(false); return CutTo(b, b.size() - 2); }},
    {"ProgressiveCutInTheScans", [] { return CutTo(Encoded(true), 9000); }},
    {"CutInTheHeader", [] { return CutTo(Encoded(false), 300); }},
    {"Scrambled", [] { return Scrambled(Encoded(false)); }},
    {"ProgressiveScrambled", [] { return Scrambled(Encoded(true)); }},
    {"Empty", [] { return std::vector<uint8_t>{}; }},
    {"NotJpeg", [] { return std::vector<uint8_t>(100, 0x42); }},
    {"HugeDeclaredSize",
     [] {
         // The start-of-frame's height and width fields, after the JFIF header and two tables.
         auto bytes = Encoded(false);
         // The search starts behind the start-of-image marker, and i + 9 < size keeps the last
         // field byte, i + 8, inside the data.
         for (size_t i = 2; i + 9 < bytes.size(); ++i) {
             if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
                 // Bytes 5 and 6 after the marker's start are the height, 7 and 8 the width, so
                 // the frame now claims 65535 x 65535 pixels.
                 bytes[i + 5] = bytes[i + 6] = bytes[i + 7] = bytes[i + 8] = 0xFF;
                 break;
             }
         }
         return bytes;
     }},
};

TRowsOutcome WholeOutcome(const std::string& path)
{
    return OutcomeOf([&] {
        TJPEGImage jpeg;
        // The row reader delivers rows as they are stored, so the whole picture must not be turned
        // upright, or orient-6.jpg would differ in every row.
        jpeg.AutoOrient = false;
        jpeg.LoadFromFile(path);
        // The text has to match the one in StreamedOutcome, since the two outcomes are compared.
        if (jpeg.Bitmap().PixelFormat() != pf24bit) throw std::runtime_error("not colour rows");
        return PackedRows(jpeg.Bitmap());
    });
}

TRowsOutcome StreamedOutcome(const std::string& path, int strip)
{
    // The reader is built inside the callback, so a failure in the header becomes part of the
    // outcome just like one in the rows.
    return OutcomeOf([&] {
        TFileStream stream(path, fmOpenRead);
        TJPEGRowReader reader(stream);
        if (!reader.GivesBgrRows()) throw std::runtime_error("not colour rows");
        return PullRows(reader, strip);
    });
}

class JPEGRowReaderTest : public testing::TestWithParam<TJpegCase> {};

TEST_P(JPEGRowReaderTest, GivesTheWholeDecodingsRowsOrFailure)
{
    // "HugeDeclaredSize" depends on the limit in force: its claimed 65535 x 65535 is about 4.29
    // thousand million pixels. Setting the default here keeps the result independent of other
    // tests.
    const TScopedPixelLimit limit(DefaultMaxPicturePixels);
    TempDir folder;
    const std::string path = folder.File("source.jpg");
    WriteBytes(path, GetParam().Bytes());
    // Both readers open the same file by path. StreamedOutcome also takes a strip height, so the
    // helper can choose how many rows are pulled at a time.
    ExpectRowsOfWholeReader(path, WholeOutcome, StreamedOutcome);
}

INSTANTIATE_TEST_SUITE_P(Files, JPEGRowReaderTest, testing::ValuesIn(JpegCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TPhotoCase {
    const char* Name;
    const char* File;
};

class JPEGRowReaderMetadataTest : public testing::TestWithParam<TPhotoCase> {};

TEST_P(JPEGRowReaderMetadataTest, ReadsTheMarkersAsTheWholePictureDoes)
{
    const std::string path = PhotoFolder + GetParam().File;
    TJPEGImage whole;
    // Off for the same reason as in WholeOutcome: both sides must describe the picture as stored.
    whole.AutoOrient = false;
    whole.LoadFromFile(path);
    TFileStream stream(path, fmOpenRead);
    const TJPEGRowReader reader(stream);
    // No row has been pulled yet: the metadata must be complete once the reader is constructed.
    const TPictureMetadata& streamed = reader.Metadata();
    EXPECT_EQ(streamed.Exif, whole.Metadata.Exif);
    EXPECT_EQ(streamed.Xmp, whole.Metadata.Xmp);
    EXPECT_EQ(streamed.Icc, whole.Metadata.Icc);
    // Compares number, order and text of the warnings; the files with damaged EXIF and a broken
    // ICC sequence are here for this line.
    EXPECT_EQ(streamed.Warnings, whole.Metadata.Warnings);
    // Must stop the test on a mismatch, because the lines below dereference both optionals after
    // checking only one.
    ASSERT_EQ(streamed.Resolution.has_value(), whole.Metadata.Resolution.has_value());
    if (streamed.Resolution) {
        EXPECT_EQ(streamed.Resolution->X, whole.Metadata.Resolution->X);
        EXPECT_EQ(streamed.Resolution->Y, whole.Metadata.Resolution->Y);
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, JPEGRowReaderMetadataTest,
                         testing::Values(TPhotoCase{"AllBlocks", "photo.jpg"},
                                         TPhotoCase{"Orientation6", "orient-6.jpg"},
                                         TPhotoCase{"DamagedExif", "damaged-exif.jpg"},
                                         TPhotoCase{"BrokenIccSequence", "broken-icc.jpg"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
