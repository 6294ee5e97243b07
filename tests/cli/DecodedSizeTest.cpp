/*
 * Checks two things the program learns from a picture file's header before any decoding: the size
 * it declares (ReadDeclaredSize) and the memory a conversion is estimated to take
 * (EstimatedConversionBytes). Sizes are compared with what the formats' own libraries report or
 * with numbers written out in tables, and damaged or cut files must give no size at all. Estimates
 * are mostly checked as lower bounds or as the difference between two calls, which cancels what
 * both have in common. They depend on the pixel limit, a setting of the whole process, so tests
 * change it only through a guard that puts the old value back.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <gif_lib.h>
#include <jxl/decode.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "BombTiff.h"
#include "DecodedSize.h"
#include "JpegFixture.h"
#include "PixelLimit.h"
#include "TargetWriters.h"
#include "TempDir.h"

namespace {

const std::string Data = VESK_TEST_DATA_DIR;
const std::string PngSuite = std::string(VESK_TEST_DATA_DIR) + "/pngsuite";

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }

std::vector<uint8_t> Head(const std::string& path, size_t count)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    // Without the minimum, resize would pad a short file with zeros up to count, and the row would
    // no longer test a cut file.
    bytes.resize(std::min(count, bytes.size()));
    return bytes;
}

// Where the baseline frame header of a JPEG file starts.
size_t FrameHeaderAt(const std::vector<uint8_t>& jpeg)
{
    // The search starts after the two-byte start marker and looks at plain bytes without walking
    // the segments, so FF C0 inside an earlier segment would be found first.
    for (size_t at = 2; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) return at;
    // The data's size stands for "not found", so a caller that indexes with the result must pass a
    // file that has a baseline frame.
    return jpeg.size();
}

// The sizes the formats' own libraries read, for the formats the plug-ins decode.
std::optional<TPictureSize> TiffOracle(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return std::nullopt;
    // TIFFGetField writes through untyped variadic pointers, so these must be exactly uint32_t. A
    // missing tag leaves its zero in place.
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tif);
    // The last value marks the size as one read for a plug-in. SizeText prints it, so comparing
    // the texts also checks the route a file takes.
    return TPictureSize{width, height, true};
}

std::optional<TPictureSize> WebpOracle(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    int width = 0, height = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) return std::nullopt;
    return TPictureSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height), true};
}

// The plug-in decodes the first image at its own size.
// The primary image's size as libheif gives it, its transformations applied.
std::optional<TPictureSize> HeifOracle(const std::string& path)
{
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    std::optional<TPictureSize> size;
    // The order matters: a handle can be asked for only once the file has been read. If either
    // call fails, size stays empty and there is no handle to release, while the context is freed
    // on both paths.
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        size = TPictureSize{static_cast<uint32_t>(heif_image_handle_get_width(handle)),
                            static_cast<uint32_t>(heif_image_handle_get_height(handle)), true};
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return size;
}

// The size in libjxl's basic information: the stored picture, before its orientation.
std::optional<TPictureSize> JxlOracle(const std::string& path)
{
    // The decoder reads from this buffer without taking a copy, so the buffer has to stay alive
    // and unchanged until the decoder is destroyed.
    const std::vector<uint8_t> data = ReadBytes(path);
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    std::optional<TPictureSize> size;
    // With only the basic information subscribed, the first JxlDecoderProcessInput call stops as
    // soon as the header is known, and no pixels are decoded.
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO) == JXL_DEC_SUCCESS &&
        JxlDecoderSetInput(decoder, data.data(), data.size()) == JXL_DEC_SUCCESS &&
        JxlDecoderProcessInput(decoder) == JXL_DEC_BASIC_INFO) {
        JxlBasicInfo info;
        if (JxlDecoderGetBasicInfo(decoder, &info) == JXL_DEC_SUCCESS)
            size = TPictureSize{info.xsize, info.ysize, true};
    }
    JxlDecoderDestroy(decoder);
    return size;
}

std::optional<TPictureSize> GifOracle(const std::string& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return std::nullopt;
    std::optional<TPictureSize> size;
    // The size comes from the first image's own descriptor and not from the logical screen, which
    // may be larger. It has to be copied before DGifCloseFile, which frees SavedImages.
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0)
        size = TPictureSize{static_cast<uint32_t>(gif->SavedImages[0].ImageDesc.Width),
                            static_cast<uint32_t>(gif->SavedImages[0].ImageDesc.Height), true};
    DGifCloseFile(gif, &error);
    return size;
}

// Sets the process's pixel limit for the guard's life.
class TPixelLimitGuard {
public:
    // The initializer list runs before the body, so the old limit is saved before the new one
    // replaces it.
    explicit TPixelLimitGuard(uint64_t pixels) : previous_(MaxPicturePixels()) { SetMaxPicturePixels(pixels); }
    ~TPixelLimitGuard() { SetMaxPicturePixels(previous_); }
    // A copy would restore the saved limit a second time, at the end of its own life.
    TPixelLimitGuard(const TPixelLimitGuard&) = delete;
    TPixelLimitGuard& operator=(const TPixelLimitGuard&) = delete;

private:
    uint64_t previous_;
};

// Turns a size into one text, such as "13 x 7 (plug-in)" or "none", so that a single comparison
// covers both sides, the route and a missing size, and a failure prints readably.
std::string SizeText(const std::optional<TPictureSize>& size)
{
    if (!size) return "none";
    return std::to_string(size->Width) + " x " + std::to_string(size->Height) +
           (size->ThroughPlugin ? " (plug-in)" : "");
}

}  // namespace

TEST(DecodedSize, PluginFormatsDeclareTheSizeTheirLibrariesRead)
{
    TempDir folder;
    // A first image smaller than the logical screen, at an offset.
    std::vector<uint8_t> framed = ReadBytes(Data + "/spi/gif-palette.gif");
    // Bytes 6 and 7 hold the logical screen's width, low byte first. The image descriptor keeps
    // its 13 x 7, so a reader that took the screen's size would now give another width.
    framed[6] = 200;
    WriteBytes(folder.File("framed.gif"), framed);
    const std::string bigTiff = folder.File("big.tif");
    {
        // Mode "w8" writes a BigTIFF file, whose header and directory use 8-byte offsets and so
        // need a reading path of their own.
        TIFF* tif = TIFFOpen(bigTiff.c_str(), "w8");
        ASSERT_NE(tif, nullptr);
        // The width does not fit in 16 bits: cut to them, 70000 would come out as 4464.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 70000u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 3u);
        const std::vector<uint8_t> rows(70000 * 3);
        ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(rows.data()), rows.size()), 0);
        // Closing writes the directory with the tags, so it must come before the file is read
        // back.
        TIFFClose(tif);
    }
    const std::string bomb = folder.File("bomb.tif");
    WriteBombTiff(bomb);
    struct Row {
        std::string path;
        std::optional<TPictureSize> (*oracle)(const std::string&);
    };
    std::vector<Row> rows = {{folder.File("framed.gif"), GifOracle}, {bigTiff, TiffOracle},
                             {bomb, TiffOracle}};
    for (const char* gif : {"gif-palette.gif", "gif-interlaced.gif", "gif-animated.gif", "gif-transparent.gif"})
        rows.push_back({Data + "/spi/" + gif, GifOracle});
    for (const char* tiff : {"tiff-rgb.tif", "tiff-tiled.tif", "tiff-cmyk.tif", "tiff-palette4.tif",
                             "tiff-rgb-lzw-strips.tif", "tiff-bilevel.tif"})
        rows.push_back({Data + "/spi/" + tiff, TiffOracle});
    for (const char* webp : {"webp-lossy.webp", "webp-lossless.webp", "webp-alpha.webp", "webp-animated.webp"})
        rows.push_back({Data + "/spi/" + webp, WebpOracle});
    rows.push_back({Data + "/newformats/jxl-lossless.jxl", JxlOracle});
    for (const Row& row : rows) {
        const auto want = row.oracle(row.path);
        // Without this check, a file that neither side can read would compare "none" with "none"
        // and pass.
        ASSERT_TRUE(want.has_value()) << "the oracle reads " << row.path;
        EXPECT_EQ(SizeText(ReadDeclaredSize(row.path)), SizeText(want)) << row.path;
    }
    EXPECT_EQ(SizeText(ReadDeclaredSize(folder.File("framed.gif"))), "13 x 7 (plug-in)")
        << "the image, not the screen";
}

// libheif takes a grid's size from the grid itself and turns it as the rotation says; the header
// gives the primary item's extent, turned too. The fixture's grid and extent disagree on which
// side is which, so the pixels are compared: what an estimate counts.
TEST(DecodedSize, HeifFilesDeclareThePixelsLibheifReads)
{
    for (const char* file : {"heic-irot.heic", "avif-alpha.avif"}) {
        const std::string path = Data + "/newformats/" + file;
        const auto want = HeifOracle(path);
        const auto have = ReadDeclaredSize(path);
        ASSERT_TRUE(want.has_value()) << "libheif reads " << file;
        ASSERT_TRUE(have.has_value()) << file;
        // The first factor is widened before multiplying, so the product cannot wrap at 32 bits.
        // Swapped sides give the same product.
        EXPECT_EQ(uint64_t{have->Width} * have->Height, uint64_t{want->Width} * want->Height) << file;
        EXPECT_TRUE(have->ThroughPlugin) << file;
    }
}

TEST(DecodedSize, HeadersDeclareThePictureSize)
{
    TempDir folder;
    const std::string baseline = folder.File("baseline.jpg");
    const std::string progressive = folder.File("progressive.jpg");
    const std::string app1 = folder.File("app1.jpg");
    WriteJpegFixture(baseline, {37, 23, false, 0});
    WriteJpegFixture(progressive, {29, 41, true, 0});
    // Larger than anything a fixed-size look at the head would cover.
    WriteJpegFixture(app1, {640, 3, false, 65000});
    struct Row {
        std::string path;
        uint32_t width;
        uint32_t height;
    };
    // All rows but the two PNG files have unequal sides, so a reader that swaps width and height
    // fails.
    const Row rows[] = {
        {PngSuite + "/basn3p08.png", 32, 32},
        {PngSuite + "/s35n3p04.png", 35, 35},
        {baseline, 37, 23},
        {progressive, 29, 41},
        {app1, 640, 3},
        {Data + "/bmp/v3-24bit.bmp", 9, 5},
        {Data + "/bmp/v3-24bit-top-down.bmp", 5, 4},
        {Data + "/bmp/core-24bit.bmp", 9, 5},
        {Data + "/bmp/os2-16-4bit.bmp", 7, 3},
        {Data + "/bmp/v5-32bit-argb.bmp", 9, 5},
        {Data + "/spi/gif-interlaced.gif", 37, 23},
        {Data + "/spi/gif-palette.gif", 13, 7},
    };
    for (const Row& row : rows) {
        const auto size = ReadDeclaredSize(row.path);
        ASSERT_TRUE(size.has_value()) << row.path;
        EXPECT_EQ(size->Width, row.width) << row.path;
        EXPECT_EQ(size->Height, row.height) << row.path;
    }
}

TEST(DecodedSize, JunkAndTruncatedFilesDeclareNothing)
{
    TempDir folder;
    WriteJpegFixture(folder.File("app1.jpg"), {8, 8, false, 2000});
    const std::vector<uint8_t> jpegWithApp1 = ReadBytes(folder.File("app1.jpg"));
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each row breaks one step of a header reader. The PNG cut at 20 bytes keeps the width (bytes
    // 16 to 19) but loses the height. The JPEG cut in its frame header keeps 6 bytes of it:
    // marker, length, precision and half of the height. The zero segment length is invalid because
    // a length counts its own two bytes; a well-formed 16 x 16 frame header follows it and must
    // not be taken.
    const Row rows[] = {
        {"empty", {}},
        {"text", Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'})},
        {"png signature only", Head(PngSuite + "/basn0g08.png", 8)},
        {"png cut in IHDR", Head(PngSuite + "/basn0g08.png", 20)},
        {"png without IHDR first", [] {
             std::vector<uint8_t> bytes = ReadBytes(PngSuite + "/basn0g08.png");
             // Byte 12 is the first letter of the first chunk's type, after the 8-byte signature
             // and the 4-byte length.
             bytes[12] = 'g';
             return bytes;
         }()},
        {"heif cut in its metadata box", Head(Data + "/newformats/heic-irot.heic", 600)},
        {"heif file type only", Head(Data + "/newformats/heic-irot.heic", 28)},
        {"jpeg xl container cut before its codestream", Head(Data + "/newformats/jxl-lossless.jxl", 40)},
        {"jpeg xl codestream signature only", Bytes({0xFF, 0x0A})},
        {"jpeg start only", Bytes({0xFF, 0xD8})},
        {"jpeg cut in APP1", {jpegWithApp1.begin(), jpegWithApp1.begin() + 1000}},
        {"jpeg cut in frame header", Head(folder.File("app1.jpg"), FrameHeaderAt(jpegWithApp1) + 6)},
        {"jpeg segment length 0", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xC0, 0x00,
                                         0x11, 0x08, 0x00, 0x10, 0x00, 0x10})},
        {"jpeg without marker", Bytes({0xFF, 0xD8, 0x12, 0x34, 0x00, 0x10})},
        {"bmp cut in header", Head(Data + "/bmp/v3-24bit.bmp", 20)},
        {"bmp negative width", [] {
             std::vector<uint8_t> bytes = ReadBytes(Data + "/bmp/v3-24bit.bmp");
             // The width is a signed little-endian number in bytes 18 to 21, so 0xFF in its top
             // byte makes it negative.
             bytes[21] = 0xFF;
             return bytes;
         }()},
        {"gif cut in screen", Head(Data + "/spi/gif-palette.gif", 8)},
        {"tiff header only", Head(Data + "/spi/tiff-rgb.tif", 8)},
        {"tiff directory past the end", [] {
             std::vector<uint8_t> bytes = ReadBytes(Data + "/spi/tiff-rgb.tif");
             // Bytes 4 to 7 hold the offset of the first directory. In a little-endian file byte 7
             // is the top one, which moves the offset to 0x7F000000 or beyond.
             bytes[7] = 0x7F;
             return bytes;
         }()},
        {"tiff of another version", [] {
             std::vector<uint8_t> bytes = ReadBytes(Data + "/spi/tiff-rgb.tif");
             // Classic TIFF has version 42 and BigTIFF 43, so 41 is neither.
             bytes[2] = 41;
             return bytes;
         }()},
        {"webp cut in its first chunk", Head(Data + "/spi/webp-lossy.webp", 24)},
        {"webp with an unknown first chunk", [] {
             std::vector<uint8_t> bytes = ReadBytes(Data + "/spi/webp-lossy.webp");
             // Bytes 12 to 15 name the first chunk, and the last of them tells the WebP variants
             // apart: a space, L or X after "VP8".
             bytes[15] = 'Q';
             return bytes;
         }()},
        {"webp lossless without its signature", [] {
             std::vector<uint8_t> bytes = ReadBytes(Data + "/spi/webp-lossless.webp");
             // A lossless chunk's data starts at byte 20, after the 12-byte RIFF header and the
             // 8-byte chunk header, and its first byte must be the signature 0x2F.
             bytes[20] = 0;
             return bytes;
         }()},
    };
    for (const Row& row : rows) {
        // The name has no extension, so nothing but the bytes can suggest a format.
        const std::string path = folder.File("junk");
        WriteBytes(path, row.bytes);
        EXPECT_EQ(ReadDeclaredSize(path).has_value(), false) << row.name;
    }
    EXPECT_FALSE(ReadDeclaredSize(folder.File("missing")).has_value());
    EXPECT_FALSE(ReadDeclaredSize(folder.File("")).has_value()) << "a folder";
}

TEST(DecodedSize, ASizeTooLargeToCountIsTheLargestEstimate)
{
    TempDir folder;
    std::vector<uint8_t> png = ReadBytes(PngSuite + "/basn0g08.png");
    // Both are top bytes of big-endian numbers, so each side becomes 0xFF000020. The product is
    // just below 2^64, and a second byte per pixel would already wrap; the estimate has to stop at
    // the maximum, since a wrapped one could pass for a small picture.
    for (size_t at : {16, 20}) png[at] = 0xFF;  // width and height above 2^31
    WriteBytes(folder.File("huge.png"), png);
    // Zero lifts the limit. With a limit in force, a picture over it is estimated at its file's
    // size only. The guard needs a name, as an unnamed temporary would end with its statement.
    const TPixelLimitGuard noLimit(0);
    EXPECT_EQ(EstimatedConversionBytes(folder.File("huge.png")), UINT64_MAX);
    EXPECT_GT(EstimatedConversionBytes(PngSuite + "/basn0g08.png"), uint64_t{32} * 32)
        << "a picture takes at least a byte per pixel";
}

TEST(DecodedSize, APictureOverThePixelLimitTakesLittleMoreThanItsFile)
{
    TempDir folder;
    const std::string bomb = folder.File("bomb.tif");
    WriteBombTiff(bomb);
    const uint64_t fileBytes = ReadBytes(bomb).size();
    // This has to run before the guard below, while the process's usual limit still applies.
    EXPECT_EQ(EstimatedConversionBytes(bomb), fileBytes) << "refused from its header";
    const TPixelLimitGuard noLimit(0);
    // 18000 x 18000 pixels at 3 bytes are 972,000,000 bytes, held twice.
    EXPECT_GE(EstimatedConversionBytes(bomb), uint64_t{18000} * 18000 * 3 * 2)
        << "the plug-in's block and the bitmap, at least";
}

namespace {

// A PNG file whose header declares width x height.
std::string DeclaringFile(const TempDir& folder, const std::string& name, uint32_t width, uint32_t height)
{
    // Only the declared size changes. The pixel data and the header chunk's checksum stay those of
    // the source file, so the result suits code that reads the header but not a full decode.
    std::vector<uint8_t> png = ReadBytes(PngSuite + "/basn2c08.png");
    for (int k = 0; k < 4; ++k) {
        // PNG stores numbers high byte first: 20000 is 0x4E20 and is written as 00 00 4E 20, with
        // k = 2 shifting by 8 to give 4E.
        png[16 + k] = static_cast<uint8_t>(width >> (24 - 8 * k));
        png[20 + k] = static_cast<uint8_t>(height >> (24 - 8 * k));
    }
    WriteBytes(folder.File(name), png);
    return folder.File(name);
}

// The photo with its frame marked baseline (0xC0) or progressive (0xC2).
std::string JpegWithFrameMarker(const TempDir& folder, const std::string& name, uint8_t marker)
{
    std::vector<uint8_t> jpeg = ReadBytes(Data + "/photo/photo.jpg");
    // The offset points at the 0xFF, and the marker code is the byte after it. Nothing else
    // changes, so the two variants have equal length and size, and their estimates can differ only
    // through the frame type.
    jpeg[FrameHeaderAt(jpeg) + 1] = marker;
    WriteBytes(folder.File(name), jpeg);
    return folder.File(name);
}

}  // namespace

TEST(DecodedSize, AConversionByRowsHoldsStripsNotThePicture)
{
    TempDir folder;
    const std::string large = DeclaringFile(folder, "large.png", 20000, 20000);
    const TPixelLimitGuard noLimit(0);
    const uint64_t pixels = uint64_t{20000} * 20000;
    EXPECT_GE(EstimatedConversionBytes(large), pixels * 3) << "held whole: at least the 24-bit picture";
    const uint64_t byRows = EstimatedConversionBytes(large, {true, false, false});
    // That is 120,000 bytes, against 400,000,000 for the bound of one byte per pixel below.
    EXPECT_GE(byRows, uint64_t{20000} * 3 * 2) << "a row in the reader and one in the writer, at least";
    EXPECT_LT(byRows, pixels) << "less than a byte per pixel";
    EXPECT_GT(EstimatedConversionBytes(large, {false, true, false}), EstimatedConversionBytes(large))
        << "a JPEG encoder's 24-bit copy of a picture held at another depth";
    // Naming the one field leaves the others at their defaults, so the difference between the two
    // calls is the encoder's share alone.
    EXPECT_GE(EstimatedConversionBytes(large, {.EncoderBytesPerPixel = 96}) - EstimatedConversionBytes(large),
              pixels * 96)
        << "the target encoder's working memory";
}

TEST(DecodedSize, LibjpegsWholeCoefficientsCountEvenByRows)
{
    TempDir folder;
    const std::string baseline = JpegWithFrameMarker(folder, "baseline.jpg", 0xC0);
    const std::string progressive = JpegWithFrameMarker(folder, "progressive.jpg", 0xC2);
    const uint64_t pixels = 64 * 48;
    // The two holdings differ only in the last flag, the progressive target, so subtracting their
    // estimates isolates what that target adds.
    const TConversionHolding byRows{true, true, false};
    const TConversionHolding toProgressive{true, true, true};
    // libjpeg keeps 16-bit coefficients, and even with colour at quarter resolution there are 1.5
    // of them per pixel, which makes the 3 bytes asked for here: 9216 for the 64 x 48 photo.
    EXPECT_GE(EstimatedConversionBytes(progressive, byRows) - EstimatedConversionBytes(baseline, byRows),
              pixels * 3)
        << "a progressive source's coefficients";
    EXPECT_GE(EstimatedConversionBytes(baseline, toProgressive) - EstimatedConversionBytes(baseline, byRows),
              pixels)
        << "a progressive target's coefficients";
}

TEST(DecodedSize, AnEncodersWorkingMemoryCounts)
{
    const std::string picture = PngSuite + "/basn0g08.png";
    const uint64_t perPixel = TargetWriterOf(tkAvif).EncoderBytesPerPixel;
    // With zero here, the comparison below would hold without showing anything.
    ASSERT_GT(perPixel, 0u) << "an AV1 encoder holds frames of its own";
    // Equality, not a bound: the encoder's memory must be added once, in full, for each of the
    // 1024 pixels.
    EXPECT_EQ(EstimatedConversionBytes(picture, {.EncoderBytesPerPixel = perPixel}) - EstimatedConversionBytes(picture),
              uint64_t{32} * 32 * perPixel);
}
