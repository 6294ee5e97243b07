/*
 * Checks that WriteJpegFromRows, which compresses a picture from a row source strip by strip,
 * produces the very bytes that plain libjpeg and TJPEGImage produce for the whole picture. Each
 * case runs one noisy picture through the three encoders with the same quality, mode and metadata,
 * then decodes the result to make sure it shows the picture. The remaining tests cover what cannot
 * be written: a metadata block too large for a marker, a source or target that fails midway, and
 * sides libjpeg refuses. Metadata is passed by reference and brings the writer's warnings back, so
 * a test that needs the original unchanged hands over a copy.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "JPEG.h"
#include "JPEGMetadata.h"
#include "JPEGRowWriter.h"
#include "RowSources.h"
#include "TempDir.h"

namespace {

using TBytes = std::vector<uint8_t>;

TPictureMetadata SampleMetadata()
{
    TPictureMetadata metadata;
    // The explicit length of 10 keeps the zero bytes, at the first of which a plain literal would
    // end. The bytes are a little-endian TIFF header pointing to a directory at offset 8 that has
    // no entries.
    metadata.Exif = std::string("II*\0\x08\0\0\0\0\0", 10);
    metadata.Xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    // More than the 65535 bytes a marker's length can express, so the profile has to be split over
    // several markers.
    metadata.Icc = std::string(70000, '\x5A');
    // The two axes differ so that swapping them would show, and the fraction has to be brought to
    // the whole numbers a JFIF header holds.
    metadata.Resolution = TPictureResolution{11811, 3779.5};
    return metadata;
}

struct TJpegRowsCase {
    const char* Name;
    int Width;
    int Height;
    int Quality;
    bool Progressive;
    bool WithMetadata;
};

// Strips are 16 rows: 33 rows end in a strip of one; 9 rows fit in the first.
const TJpegRowsCase JpegRowsCases[] = {
    {"OnePixel", 1, 1, 80, false, false},
    {"OddSidesShorterThanAStrip", 17, 9, 80, false, false},
    {"HeightNotAMultipleOfTheStrip", 250, 33, 90, false, false},
    {"Progressive", 250, 33, 90, true, false},
    {"WithMetadata", 64, 48, 75, false, true},
    {"ProgressiveWithMetadata", 31, 47, 100, true, true},
};

// Plain libjpeg, every row at once into memory, with the settings the writer documents: the
// independent encoder the streamed bytes must equal.
TBytes EncodeWithLibjpeg(const TBitmap& picture, const TJpegRowsCase& c, const TPictureMetadata& metadata)
{
    std::vector<std::string> warnings;
    // The markers come from the same function the project uses for its metadata, so the comparison
    // is independent for the compression but not for how blocks are split into markers.
    const std::vector<TJpegMarker> markers = JpegMetadataMarkers(metadata, warnings);
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // A null buffer of size 0 makes jpeg_mem_dest allocate one itself and replace it as the file
    // grows; the caller has to release the final one with free.
    unsigned char* output = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &output, &size);
    info.image_width = static_cast<JDIMENSION>(picture.Width());
    info.image_height = static_cast<JDIMENSION>(picture.Height());
    info.input_components = 3;
    // libjpeg-turbo's extension for blue-first pixels, the order of the bitmap's rows. It must be
    // set before jpeg_set_defaults, which picks the file's colour space from it.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, c.Quality, TRUE);
    // Has to follow jpeg_set_defaults, which clears any scan script.
    if (c.Progressive) jpeg_simple_progression(&info);
    // Also after the defaults, which reset the density. Without a resolution those defaults stay
    // in the JFIF header.
    if (metadata.Resolution) {
        const TJfifDensity density = JfifDensityOf(*metadata.Resolution);
        info.density_unit = density.Unit;
        info.X_density = density.X;
        info.Y_density = density.Y;
    }
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first row; here they
    // land right behind the JFIF header.
    for (const TJpegMarker& marker : markers)
        jpeg_write_marker(&info, marker.Code, reinterpret_cast<const JOCTET*>(marker.Data.data()),
                          static_cast<unsigned>(marker.Data.size()));
    for (int y = 0; y < picture.Height(); ++y) {
        // libjpeg's row type is not const, though the compressor only reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(picture.ScanLine(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The address and size are final only after jpeg_finish_compress, and the buffer outlives the
    // destroyed compressor, so it is copied here and then freed.
    TBytes bytes(output, output + size);
    std::free(output);
    return bytes;
}

// The mean difference per sample between the picture and libjpeg's decoding of file.
double MeanDifference(const TBitmap& picture, const TBytes& file)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    // Must stand between jpeg_read_header, which sets a default output space, and
    // jpeg_start_decompress, which fixes it. Blue-first output can be compared with the bitmap's
    // bytes directly.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    EXPECT_EQ(static_cast<int>(info.output_width), picture.Width());
    EXPECT_EQ(static_cast<int>(info.output_height), picture.Height());
    TBytes row(3 * static_cast<size_t>(info.output_width));
    double total = 0;
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW target = row.data();
        jpeg_read_scanlines(&info, &target, 1);
        // Both bytes are promoted to int before the subtraction, so a negative difference does not
        // wrap.
        for (size_t i = 0; i < row.size(); ++i) total += std::abs(row[i] - picture.ScanLine(y)[i]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // The leading 3.0 makes the whole product floating point, so it neither overflows nor
    // truncates the mean.
    return total / (3.0 * picture.Width() * picture.Height());
}

class JpegRowWriterTest : public testing::TestWithParam<TJpegRowsCase> {};

TEST_P(JpegRowWriterTest, SameBytesAsLibjpegAndTheGraphicGiveTheWholePicture)
{
    const TJpegRowsCase& c = GetParam();
    const auto picture = NoisyPicture(c.Width, c.Height, 11);
    const TPictureMetadata metadata = c.WithMetadata ? SampleMetadata() : TPictureMetadata{};

    // The writer adds its warnings to the object it is given; with a copy, the graphic and the
    // reference encoder still start from the untouched metadata.
    TPictureMetadata streamedMetadata = metadata;
    TBitmapRowSource rows(picture->Image());
    TMemoryStream streamed;
    WriteJpegFromRows(rows, streamed, c.Quality, c.Progressive, streamedMetadata);

    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(c.Quality);
    jpeg.SetProgressiveEncoding(c.Progressive);
    jpeg.Assign(picture.get());
    jpeg.Metadata = metadata;
    TMemoryStream whole;
    jpeg.SaveToStream(whole);

    const TBytes file = BytesOf(streamed);
    // Compared with == inside EXPECT_TRUE, so that a mismatch prints the short message instead of
    // two whole files.
    EXPECT_TRUE(file == EncodeWithLibjpeg(*picture, c, metadata)) << "differs from libjpeg's own";
    EXPECT_TRUE(file == BytesOf(whole)) << "differs from the graphic's file";
    EXPECT_EQ(streamedMetadata.Warnings, jpeg.Metadata.Warnings);
    // Equal bytes would not reveal a mistake shared by all the encoders, such as a wrong channel
    // order. The bound of 10 out of 255 leaves room for what compression takes from noise.
    EXPECT_LT(MeanDifference(*picture, file), 10.0) << "decoded rows are not the picture's";
}

INSTANTIATE_TEST_SUITE_P(Pictures, JpegRowWriterTest, testing::ValuesIn(JpegRowsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(JpegRowWriter, BlockTooLargeForAMarkerIsDroppedWithAWarning)
{
    const auto picture = NoisyPicture(8, 8, 2);
    TPictureMetadata metadata;
    // XMP has to fit into a single marker, so 70000 bytes cannot be written, unlike a profile of
    // that size.
    metadata.Xmp = std::string(70000, 'x');
    TBitmapRowSource rows(picture->Image());
    TMemoryStream stream;
    WriteJpegFromRows(rows, stream, 80, false, metadata);
    // The file is still written without the block; the warning in the caller's metadata is the
    // only trace of the loss.
    ASSERT_EQ(metadata.Warnings.size(), 1u);
    EXPECT_NE(metadata.Warnings[0].find("XMP"), std::string::npos) << metadata.Warnings[0];
}

// A failure inside libjpeg's calls comes out as the failure itself once libjpeg is gone (no
// leak under the sanitizers), and the target file is never put in place.
TEST(JpegRowWriter, FailureOfSourceOrTargetRaisesItselfAndLeavesNoFile)
{
    const TempDir folder;
    const auto picture = NoisyPicture(300, 200, 5);
    for (const bool progressive : {false, true}) {
        // One callback serves both halves of the test: a source that fails under a file target,
        // then a sound source over a target that fills up.
        const TRowWrite write = [progressive](TRowSource& rows, TStream& target) {
            TPictureMetadata metadata;
            WriteJpegFromRows(rows, target, 85, progressive, metadata);
        };
        TFailingRowSource source(picture->Image(), 100);
        // The text must be the source's own, not a libjpeg message put in its place. The name
        // "out.jpg" must not exist afterwards, which the last check of the test confirms.
        EXPECT_EQ(FailureOfWriteToFile(write, source, folder.File("out.jpg")),
                  TFailingRowSource::FailureText)
            << "progressive " << progressive;
        // Different amounts of room make the target refuse data at different points of the
        // compression, from the first byte on.
        for (const int64_t room : {0, 100, 5000}) {
            TBitmapRowSource rows(picture->Image());
            TFullStream full(room);
            EXPECT_THROW(write(rows, full), EWriteError) << "room " << room;
        }
    }
    // The message is built only if the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(folder.Names().empty()) << "a failed write left " << folder.Names().front();
}

// Claims a size and holds no rows: libjpeg must refuse the size before any row is asked for.
class TClaimingRowSource : public TRowSource {
public:
    TClaimingRowSource(int width, int height) : width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Records a failure without stopping, so the test still goes on to see which exception comes
    // out.
    void ReadRows(uint8_t*, int, ptrdiff_t) override { ADD_FAILURE() << "rows asked for"; }

private:
    int width_;
    int height_;
};

TEST(JpegRowWriter, SizeLibjpegCannotHoldIsItsErrorBeforeAnyRow)
{
    // An empty picture in either direction, then sides beyond the 65500 pixels libjpeg allows. The
    // last one would need far too much memory if anything were allocated for it before the check.
    for (const auto& [width, height] :
         {std::pair{5, 0}, std::pair{0, 5}, std::pair{70000, 1}, std::pair{1, 2000000000}}) {
        TClaimingRowSource rows(width, height);
        TMemoryStream stream;
        TPictureMetadata metadata;
        EXPECT_THROW(WriteJpegFromRows(rows, stream, 80, false, metadata), EJPEG)
            << width << " x " << height;
    }
}

}  // namespace
