/*
 * Checks TJPEGImage in both directions, with libjpeg and lcms2 as independent judges. What the
 * graphic writes is opened by libjpeg for its header facts and quantisation table; what it reads
 * is compared with libjpeg's own decoding, also for grey, CMYK, multi-scan, restart and
 * arithmetic-coded files that helpers here produce. A large part deals with files that end early:
 * one that lacks only its end marker must decode in full, while one that lacks picture data must
 * fail as truncated. Loading only keeps the bytes and reads the header, so tests of decoding
 * errors must also ask for the pixels, which they do by assigning the graphic to a bitmap. Several
 * tests repeat the check with TJPEGRowReader, which has to agree with the whole decoding.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include <jpeglib.h>
#include <lcms2.h>

#include "Canvas.h"
#include "JPEG.h"
#include "JPEGRowReader.h"
#include "RowSourceChecks.h"
#include "Streams.h"
#include "TempDir.h"

namespace {

// libjpeg as the independent reader of what we write: header facts and the first quantisation
// table. Test inputs are well-formed, so libjpeg's default error handling is enough here.
struct TJpegFacts {
    bool Jfif;
    bool Progressive;
    int Components;
    int Width;
    int Height;
    std::vector<unsigned> LuminanceTable;
};

TJpegFacts ReadFacts(const std::vector<uint8_t>& data)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), data.size());
    // The header alone is enough: reading stops at the first scan, after the quantisation tables
    // have been met, and no pixel is decoded.
    jpeg_read_header(&info, TRUE);
    TJpegFacts facts{info.saw_JFIF_marker != 0, info.progressive_mode != 0, info.num_components,
                     static_cast<int>(info.image_width), static_cast<int>(info.image_height), {}};
    // The table belongs to the decompressor and is freed with it, so it is copied first. libjpeg
    // keeps it in natural order, the order of ScaledLuminanceTable.
    for (int i = 0; i < DCTSIZE2; ++i) facts.LuminanceTable.push_back(info.quant_tbl_ptrs[0]->quantval[i]);
    jpeg_destroy_decompress(&info);
    return facts;
}

// libjpeg's standard luminance table (natural order) scaled for a quality, as its encoder does.
std::vector<unsigned> ScaledLuminanceTable(int quality)
{
    static const unsigned base[DCTSIZE2] = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    // Quality 80 gives scale 40, so the first entry 16 becomes (16 * 40 + 50) / 100 = 6. Quality
    // 20 gives 5000 / 20 = 250, and 16 becomes 40. The quality must be at least 1, or the first
    // branch divides by zero.
    const unsigned scale = quality < 50 ? 5000 / static_cast<unsigned>(quality) : 200 - 2 * static_cast<unsigned>(quality);
    std::vector<unsigned> table;
    // Adding 50 rounds to the nearest whole number. The clamp keeps entries from 1 to 255, the
    // range of a baseline table, as a zero divisor would be useless.
    for (unsigned value : base) table.push_back(std::clamp((value * scale + 50) / 100, 1u, 255u));
    return table;
}

// Copies the saved bytes out of the stream. For a graphic without a picture the result is empty.
std::vector<uint8_t> Save(TGraphic& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

void Load(TGraphic& graphic, const std::vector<uint8_t>& data)
{
    // The stream is a view over the caller's vector, which has to stay alive until loading is
    // done.
    TMemoryViewStream stream(data.data(), static_cast<int64_t>(data.size()));
    graphic.LoadFromStream(stream);
}

// A gradient picture in the given format.
void FillGradient(TBitmap& bitmap, TPixelFormat format, int width = 24, int height = 16)
{
    // Painting happens in 24 bits, where each colour is held exactly; the conversion to the wanted
    // format comes last and treats the picture as a whole.
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, static_cast<TColor>(RGB(static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 15), 128)));
    bitmap.SetPixelFormat(format);
}

// Changes libjpeg's settings for a compression after its defaults.
using TLibjpegTuning = void (*)(jpeg_compress_struct& info);

// A JPEG file written directly by libjpeg from rows of width * components samples, for sources
// our encoder never writes.
std::vector<uint8_t> EncodeRowsWithLibjpeg(J_COLOR_SPACE space, int components, std::vector<std::vector<uint8_t>> rows,
                                           int width, TLibjpegTuning tune = nullptr)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* output = nullptr;
    unsigned long size = 0;
    // libjpeg allocates this buffer and may replace it while writing, so it is read only after
    // jpeg_finish_compress and released with free.
    jpeg_mem_dest(&info, &output, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    // The height is the number of rows given, and each must hold width * components samples, since
    // libjpeg reads that many without knowing the vector's size.
    info.image_height = static_cast<JDIMENSION>(rows.size());
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    // Runs after the defaults and the quality, so nothing overwrites its settings, and before the
    // start of compression, which takes them over.
    if (tune != nullptr) tune(info);
    jpeg_start_compress(&info, TRUE);
    for (std::vector<uint8_t>& row : rows) {
        JSAMPROW pointer[1] = {row.data()};
        jpeg_write_scanlines(&info, pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> data(output, output + size);
    std::free(output);
    return data;
}

// A JPEG file of one colour written by libjpeg.
std::vector<uint8_t> EncodeWithLibjpeg(J_COLOR_SPACE space, int components, const std::vector<uint8_t>& pixel, int width, int height)
{
    std::vector<uint8_t> row(static_cast<size_t>(width * components));
    // Repeats the pixel's samples across the row; pixel must hold exactly as many samples as there
    // are components, or neighbours overlap.
    for (int x = 0; x < width; ++x) std::copy(pixel.begin(), pixel.end(), row.begin() + x * components);
    return EncodeRowsWithLibjpeg(space, components, std::vector<std::vector<uint8_t>>(static_cast<size_t>(height), row),
                                 width);
}

// A noisy colour gradient of 64 x 48 pixels written by libjpeg, so that every block row carries
// data.
std::vector<uint8_t> EncodeGradientWithLibjpeg(TLibjpegTuning tune)
{
    constexpr int width = 64;
    // The fixed seed keeps the files, and with them the cut positions computed from their markers,
    // the same on each run.
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> rows(48, std::vector<uint8_t>(3 * width));
    for (size_t y = 0; y < rows.size(); ++y)
        for (int x = 0; x < width; ++x) {
            // Red reaches 63 * 4 = 252 and green 47 * 5 = 235, so neither wraps; the noise in blue
            // keeps the blocks from shrinking to almost nothing.
            rows[y][3 * x] = static_cast<uint8_t>(x * 4);
            rows[y][3 * x + 1] = static_cast<uint8_t>(y * 5);
            rows[y][3 * x + 2] = static_cast<uint8_t>(random());
        }
    return EncodeRowsWithLibjpeg(JCS_RGB, 3, rows, width, tune);
}

int ChannelDistance(TColor a, TColor b)
{
    int worst = 0;
    // Takes the largest difference among the three colour bytes, not their sum: 0x00FF00 against
    // 0x04FA00 differs by 0, 5 and 4, which gives 5. The top byte of a TColor is ignored.
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)));
    return worst;
}

}  // namespace

TEST(JPEG, BaselineAndProgressiveUseTheQualityTables)
{
    for (bool progressive : {false, true}) {
        TBitmap source;
        FillGradient(source, pf24bit);
        TJPEGImage jpeg;
        jpeg.SetProgressiveEncoding(progressive);
        jpeg.SetCompressionQuality(80);
        jpeg.Assign(&source);
        const TJpegFacts facts = ReadFacts(Save(jpeg));
        EXPECT_TRUE(facts.Jfif);
        EXPECT_EQ(facts.Progressive, progressive);
        EXPECT_EQ(facts.Components, 3);
        EXPECT_EQ(facts.Width, 24);
        EXPECT_EQ(facts.Height, 16);
        // The same table is expected in both modes, as progressive coding changes the order of the
        // coefficients and not how coarsely they are rounded.
        EXPECT_EQ(facts.LuminanceTable, ScaledLuminanceTable(80)) << "progressive " << progressive;
    }
}

TEST(JPEG, QualityKeepsItsLowEightBits)
{
    TJPEGImage jpeg;
    EXPECT_EQ(jpeg.CompressionQuality(), 90);
    // 300 is 0x12C, and its low byte 0x2C is 44: the value wraps instead of being limited to 100.
    jpeg.SetCompressionQuality(300);
    EXPECT_EQ(jpeg.CompressionQuality(), 44);
}

TEST(JPEG, PicturesSurviveCompressionInEveryFormat)
{
    // Flat 8 x 8 blocks of colours every format holds, so that only compression changes them.
    const TColor colours[] = {0x0000FF, 0xFFFFFF, 0x00FF00, 0x000000, 0xFF0000, 0x00FFFF};
    for (TPixelFormat format : {pf4bit, pf8bit, pf24bit, pf32bit, pfDevice}) {
        TBitmap source;
        source.SetPixelFormat(pf24bit);
        source.SetSize(24, 16);
        for (int i = 0; i < 6; ++i) {
            source.Canvas().Brush.Color = colours[i];
            // Lays the six colours out in two rows of three: i = 4 fills x from 8 to 16 and y from
            // 8 to 16.
            source.Canvas().FillRect(Rect(i % 3 * 8, i / 3 * 8, i % 3 * 8 + 8, i / 3 * 8 + 8));
        }
        source.SetPixelFormat(format);
        TJPEGImage jpeg;
        jpeg.SetCompressionQuality(100);
        jpeg.Assign(&source);
        const std::vector<uint8_t> data = Save(jpeg);
        EXPECT_EQ(ReadFacts(data).Components, 3) << "format " << format;

        TJPEGImage loaded;
        Load(loaded, data);
        EXPECT_EQ(loaded.Width(), 24);
        TBitmap decoded;
        // Assigning to a bitmap is what makes the graphic decode; whatever the source format was,
        // colour files come back as 24-bit.
        decoded.Assign(&loaded);
        EXPECT_EQ(decoded.PixelFormat(), pf24bit);
        // Samples each block near its middle, since colour stored at half resolution blends
        // neighbouring blocks along their edges. The bound of 24 allows for what is left of that
        // at quality 100.
        for (int i = 0; i < 6; ++i)
            EXPECT_LE(ChannelDistance(decoded.Pixel(i % 3 * 8 + 4, i / 3 * 8 + 4), colours[i]), 24)
                << "format " << format << " block " << i;
    }
}

TEST(JPEG, GreySourcesDecodeToAtMost236GreyLevels)
{
    TJPEGImage jpeg;
    Load(jpeg, EncodeWithLibjpeg(JCS_GRAYSCALE, 1, {90}, 16, 8));
    TBitmap decoded;
    decoded.Assign(&jpeg);
    EXPECT_EQ(decoded.PixelFormat(), pf8bit);
    const auto& entries = decoded.Palette()->Entries;
    // 236 entries cannot represent all 256 grey levels, so the decoded grey may be slightly off;
    // the last check allows a distance of 3 from level 90 (0x5A).
    EXPECT_LE(entries.size(), 236u);
    for (const PALETTEENTRY& entry : entries) {
        EXPECT_EQ(entry.peRed, entry.peGreen);
        EXPECT_EQ(entry.peGreen, entry.peBlue);
    }
    EXPECT_LE(ChannelDistance(decoded.Pixel(3, 3), 0x5A5A5A), 3);
}

TEST(JPEG, InvertedCmykSourcesDecodeToTheirColour)
{
    TJPEGImage jpeg;
    // Adobe files store inverted inks: full cyan and yellow ink on no black is green.
    Load(jpeg, EncodeWithLibjpeg(JCS_CMYK, 4, {0, 255, 0, 255}, 8, 8));
    TBitmap decoded;
    decoded.Assign(&jpeg);
    // Each colour is its stored ink times the stored black over 255: 0, 255 and 0 with black at
    // 255 give pure green.
    EXPECT_LE(ChannelDistance(decoded.Pixel(4, 4), 0x00FF00), 6);
}

TEST(JPEG, BadDataRaisesTheJpegError)
{
    TJPEGImage jpeg;
    try {
        Load(jpeg, {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
        // Reached only if loading accepted the text; anything thrown other than EJPEG leaves the
        // test and fails it as well.
        FAIL();
    } catch (const EJPEG& e) {
        // rfind with position 0 can match only at the start, so this tests for the prefix and
        // leaves libjpeg's number and text open.
        EXPECT_EQ(e.Message().rfind("JPEG エラー #", 0), 0u) << e.Message();
    }
    // A failed load must not leave a half-read picture behind.
    EXPECT_TRUE(jpeg.Empty());
}

// Source files of each decoding path, 64 x 64 pixels.
std::vector<uint8_t> SourceFile(const std::string& kind)
{
    // Grey and CMYK files are made by libjpeg directly; any other kind is a colour gradient
    // through TJPEGImage, with only "Progressive" changing the mode.
    if (kind == "Grey") return EncodeWithLibjpeg(JCS_GRAYSCALE, 1, {90}, 64, 64);
    if (kind == "Cmyk") return EncodeWithLibjpeg(JCS_CMYK, 4, {0, 255, 0, 255}, 64, 64);
    TBitmap source;
    FillGradient(source, pf24bit, 64, 64);
    TJPEGImage jpeg;
    jpeg.SetProgressiveEncoding(kind == "Progressive");
    jpeg.Assign(&source);
    return Save(jpeg);
}

// Offset of the first start-of-scan marker: the entropy-coded data follows it.
size_t FirstScan(const std::vector<uint8_t>& data)
{
    // Inside entropy-coded data an FF is followed by 00 or a restart code, so FF DA does not turn
    // up there by chance. With no scan the result is the size of the data, which callers can
    // check.
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xDA) return i;
    return data.size();
}

// Returns the message of the JPEG error from either stage, loading or decoding, or "decoded" if
// both succeed. Other kinds of exception pass through and fail the test.
std::string DecodeError(const std::vector<uint8_t>& data)
{
    TJPEGImage jpeg;
    try {
        Load(jpeg, data);
        TBitmap decoded;
        decoded.Assign(&jpeg);
    } catch (const EJPEG& e) {
        return e.Message();
    }
    return "decoded";
}

class CutJpeg : public testing::TestWithParam<std::string> {};

// Cut anywhere from the header to the last scan, the file fails as truncated when it is read or
// decoded, instead of decoding with its missing part filled in.
TEST_P(CutJpeg, FailsAsTruncated)
{
    const std::vector<uint8_t> data = SourceFile(GetParam());
    // The uncut file has to decode first; otherwise a failure further down could have another
    // cause than the cut.
    ASSERT_EQ(DecodeError(data), "decoded");
    const size_t scan = FirstScan(data);
    ASSERT_LT(scan, data.size());
    // For a file of 1000 bytes with its scan at 600 the cuts fall at 2, 300, 620, 733 and 960:
    // after the start marker, inside the header, just into the scan, a third of the way through it
    // and a tenth before its end.
    for (const size_t size : {size_t{2}, scan / 2, scan + 20, scan + (data.size() - scan) / 3,
                              data.size() - (data.size() - scan) / 10}) {
        const std::string error =
            DecodeError(std::vector<uint8_t>(data.begin(), data.begin() + static_cast<ptrdiff_t>(size)));
        EXPECT_NE(error.find("truncated"), std::string::npos)
            << "cut at " << size << " of " << data.size() << ": have \"" << error
            << "\", want a truncation";
    }
}

TEST_P(CutJpeg, TrailingBytesAfterTheEndAreIgnored)
{
    std::vector<uint8_t> data = SourceFile(GetParam());
    // These bytes come after the end marker, so a reader that insists on the file ending there
    // would reject a complete picture.
    data.insert(data.end(), {0, 1, 2, 3});
    EXPECT_EQ(DecodeError(data), "decoded");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CutJpeg, testing::Values("Baseline", "Progressive", "Grey", "Cmyk"),
                         [](const auto& info) { return info.param; });

void ScanPerComponent(jpeg_compress_struct& info)
{
    // One scan for each component, with coefficients 0 to 63 at full precision, so the file is not
    // progressive but its colour arrives scan after scan. The array is static because libjpeg
    // keeps only the pointer and reads it during the compression.
    static const jpeg_scan_info scans[] = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    info.scan_info = scans;
    info.num_scans = 3;
}

void RestartEveryBlockRow(jpeg_compress_struct& info)
{
    // A restart marker after each row of blocks gives the data points where it can be cut between
    // two complete stretches.
    info.restart_in_rows = 1;
}

void ArithmeticCoding(jpeg_compress_struct& info)
{
    // Replaces Huffman coding, so that running out of data is tested with libjpeg's other entropy
    // decoder too. The libjpeg in use must have been built with arithmetic coding.
    info.arith_code = TRUE;
}

std::vector<uint8_t> Head(std::vector<uint8_t> data, size_t size)
{
    // The size must not exceed that of the data, or resize would append zeros instead of cutting.
    data.resize(size);
    return data;
}

// Offset of the last start-of-scan marker.
size_t LastScan(const std::vector<uint8_t>& data)
{
    // Walks backwards with i on the marker's second byte; the data must not be empty. Without a
    // scan the result is 0, so Head would return an empty file, whose error does not speak of
    // truncation and fails the test.
    for (size_t i = data.size() - 1; i > 0; --i)
        if (data[i - 1] == 0xFF && data[i] == 0xDA) return i - 1;
    return 0;
}

// Offset of the restart marker in the middle of the entropy-coded data.
size_t MiddleRestartMarker(const std::vector<uint8_t>& data)
{
    std::vector<size_t> markers;
    // Starts at the first scan, so header bytes that look like restart markers do not count.
    for (size_t i = FirstScan(data); i + 1 < data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] >= 0xD0 && data[i + 1] <= 0xD7) markers.push_back(i);
    // Takes the later one of an even number. The 48-row gradient has three block rows of 16 and so
    // two markers; the second is chosen, and a cut there loses the last block row.
    return markers.empty() ? 0 : markers[markers.size() / 2];
}

// libjpeg's own decoding of a file with the defaults TJPEGImage decodes with, as colours: grey
// levels, colour, or Adobe's inverted inks times black; inks of a file with a CMYK profile go
// through it with lcms2.
struct TLibjpegPicture {
    int Width = 0;
    int Height = 0;
    // Row by row from the top: pixel (x, y) is at y * Width + x.
    std::vector<TColor> Pixels;
    // Our grey decoding is dithered to 236 levels.
    int Tolerance = 0;
};

TColor ColourOf(J_COLOR_SPACE space, const JSAMPLE* sample)
{
    switch (space) {
    case JCS_GRAYSCALE: return static_cast<TColor>(RGB(sample[0], sample[0], sample[0]));
    case JCS_CMYK:
        // Stored inks are inverted, so a high value means little ink, and black scales the others:
        // 200, 100, 50 with black at 128 give 100, 50, 25.
        return static_cast<TColor>(RGB(static_cast<uint8_t>(sample[0] * sample[3] / 255),
                                       static_cast<uint8_t>(sample[1] * sample[3] / 255),
                                       static_cast<uint8_t>(sample[2] * sample[3] / 255)));
    default: return static_cast<TColor>(RGB(sample[0], sample[1], sample[2]));
    }
}

using TProfile = std::unique_ptr<void, decltype(&cmsCloseProfile)>;
using TTransform = std::unique_ptr<void, decltype(&cmsDeleteTransform)>;

// The transform of a CMYK file's inks (inverted when Adobe's marker says so) through its
// embedded CMYK profile to sRGB; none when it has none.
TTransform InksToSrgb(jpeg_decompress_struct& info)
{
    JOCTET* icc = nullptr;
    unsigned size = 0;
    // The first test spares other files the search for a profile. jpeg_read_icc_profile finds only
    // markers that were saved, so the caller has to ask for APP2 before it reads the header.
    if (info.jpeg_color_space != JCS_CMYK || !jpeg_read_icc_profile(&info, &icc, &size)) return {nullptr, cmsDeleteTransform};
    const TProfile cmyk(cmsOpenProfileFromMem(icc, size), cmsCloseProfile);
    // The buffer comes from malloc and is the caller's to free; lcms2 works from its own copy once
    // the profile is open.
    std::free(icc);
    const TProfile srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
    // Covers data that is no profile as well as one for another colour space; both lead back to
    // the simple multiplication in ColourOf.
    if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) return {nullptr, cmsDeleteTransform};
    // The _REV format tells lcms2 that 0 means full ink. Both profiles are closed on return, which
    // is allowed because a transform does not need them once it is created.
    return {cmsCreateTransform(cmyk.get(), info.saw_Adobe_marker ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.get(),
                               TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION),
            cmsDeleteTransform};
}

TLibjpegPicture DecodeWithLibjpeg(const std::vector<uint8_t>& data)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    // Quiet about the missing end marker.
    error.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), data.size());
    // Has to come before jpeg_read_header, which discards markers nobody asked for; 0xFFFF keeps
    // them at full length.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    const TTransform inks = InksToSrgb(info);
    jpeg_start_decompress(&info);
    // output_width and the output colour space are settled only by jpeg_start_decompress. Grey
    // files get a tolerance of 2, all others must match exactly.
    TLibjpegPicture picture{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {},
                            info.out_color_space == JCS_GRAYSCALE ? 2 : 0};
    std::vector<JSAMPLE> row(static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components));
    std::vector<JSAMPLE> rgb(3 * static_cast<size_t>(info.output_width));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        // Converts the whole row at once; the loop below then reads three RGB bytes per pixel from
        // rgb instead of the raw samples.
        if (inks) cmsDoTransform(inks.get(), row.data(), rgb.data(), info.output_width);
        for (size_t x = 0; x < info.output_width; ++x)
            picture.Pixels.push_back(inks ? ColourOf(JCS_RGB, &rgb[3 * x])
                                          : ColourOf(info.out_color_space,
                                                     &row[x * static_cast<size_t>(info.output_components)]));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

// Converts a colour to CIE Lab, where distances follow what the eye sees better than channel
// differences do. The null white point selects lcms2's default, D50.
cmsCIELab LabOf(TColor colour)
{
    const TProfile srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
    const TProfile lab(cmsCreateLab4Profile(nullptr), cmsCloseProfile);
    const TTransform toLab(
        cmsCreateTransform(srgb.get(), TYPE_RGB_8, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
        cmsDeleteTransform);
    // Takes the TColor apart into the red, green, blue order that TYPE_RGB_8 expects.
    const uint8_t rgb[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    cmsCIELab value{};
    cmsDoTransform(toLab.get(), rgb, &value, 1);
    return value;
}

double DeltaE(TColor a, TColor b)
{
    const cmsCIELab first = LabOf(a);
    const cmsCIELab second = LabOf(b);
    return cmsDeltaE(&first, &second);
}

// The file with an APP2 marker holding the profile right after its start-of-image marker.
std::vector<uint8_t> WithIccMarker(const std::vector<uint8_t>& data, const std::string& icc)
{
    // The length of 12 keeps the signature's closing zero. The two bytes of value 1 say marker 1
    // of 1, so the whole profile must fit here: at most 65535 - 2 - 14 = 65519 bytes.
    std::string payload = std::string("ICC_PROFILE\0", 12) + '\1' + '\1' + icc;
    const size_t length = payload.size() + 2;
    std::vector<uint8_t> marked(data.begin(), data.begin() + 2);
    marked.insert(marked.end(), {0xFF, JPEG_APP0 + 2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    marked.insert(marked.end(), payload.begin(), payload.end());
    marked.insert(marked.end(), data.begin() + 2, data.end());
    return marked;
}

// The fixture's inks go through its own CMYK profile, as lcms2 converts the samples libjpeg
// decodes; the profile leaves the metadata, since the pixels are sRGB now.
TEST(JPEG, CmykProfileGivesTheInksColours)
{
    const std::vector<uint8_t> data = ReadBytes(std::string(VESK_TEST_DATA_DIR) + "/photo/cmyk-profile.jpg");
    // The expected colours are worked out by libjpeg and lcms2 alone, from the same bytes.
    const TLibjpegPicture want = DecodeWithLibjpeg(data);
    TJPEGImage jpeg;
    Load(jpeg, data);
    EXPECT_TRUE(jpeg.Metadata.Icc.empty());
    EXPECT_TRUE(jpeg.Metadata.Warnings.empty());
    TBitmap decoded;
    decoded.Assign(&jpeg);
    ASSERT_EQ(decoded.Width(), want.Width);
    ASSERT_EQ(decoded.Height(), want.Height);
    for (int y = 0; y < want.Height; ++y)
        for (int x = 0; x < want.Width; ++x)
            ASSERT_LE(DeltaE(decoded.Pixel(x, y), want.Pixels[static_cast<size_t>(y * want.Width + x)]), 2.0)
                << "pixel (" << x << ", " << y << ")";
    // Full cyan alone: the profile's press gives (0, 247, 229), the naive way would give cyan.
    EXPECT_GE(ChannelDistance(decoded.Pixel(15, 0), static_cast<TColor>(RGB(0, 255, 255))), 15);

    TMemoryViewStream stream(data.data(), static_cast<int64_t>(data.size()));
    TJPEGRowReader reader(stream);
    // The row reader is a second way into the file and must drop the profile too, already before
    // its first row is pulled.
    EXPECT_TRUE(reader.Metadata().Icc.empty());
}

// A profile of another colour space says nothing of the inks: they decode the naive way, and the
// profile is dropped with a warning.
TEST(JPEG, CmykFileWithAnRgbProfileDropsIt)
{
    const std::string p3 = [] {
        const std::vector<uint8_t> bytes = ReadBytes(std::string(VESK_TEST_DATA_DIR) + "/newformats/profile.icc");
        return std::string(bytes.begin(), bytes.end());
    }();
    TJPEGImage jpeg;
    // The file is valid and the profile readable; only its colour space does not fit the four
    // inks.
    Load(jpeg, WithIccMarker(EncodeWithLibjpeg(JCS_CMYK, 4, {0, 255, 0, 255}, 8, 8), p3));
    EXPECT_TRUE(jpeg.Metadata.Icc.empty());
    EXPECT_EQ(jpeg.Metadata.Warnings.size(), 1u);
    TBitmap decoded;
    decoded.Assign(&jpeg);
    // The same green and the same bound as for the file without a profile, so the unsuitable one
    // has no influence on the pixels.
    EXPECT_LE(ChannelDistance(decoded.Pixel(4, 4), 0x00FF00), 6);
}

struct TJpegFile {
    std::string Name;
    // Called only when a test runs, so the list of cases can be set up without encoding or reading
    // any file.
    std::function<std::vector<uint8_t>()> Bytes;
};

// GoogleTest finds this overload by the argument's type and prints the name; without it a failing
// case would be shown as raw bytes of the struct.
void PrintTo(const TJpegFile& file, std::ostream* out)
{
    *out << file.Name;
}

std::string FileName(const testing::TestParamInfo<TJpegFile>& info)
{
    return info.param.Name;
}

std::vector<TJpegFile> WholeFiles()
{
    std::vector<TJpegFile> files;
    // The lambda copies the pointer, which stays valid after the loop because it points to a
    // string literal.
    for (const char* kind : {"Baseline", "Progressive", "Grey", "Cmyk"})
        files.push_back({kind, [kind] { return SourceFile(kind); }});
    files.push_back({"ScanPerComponent", [] { return EncodeGradientWithLibjpeg(ScanPerComponent); }});
    files.push_back({"RestartEveryBlockRow", [] { return EncodeGradientWithLibjpeg(RestartEveryBlockRow); }});
    const std::filesystem::path photos = std::string(VESK_TEST_DATA_DIR) + "/photo";
    std::vector<std::filesystem::path> paths;
    // Each .jpg in the folder becomes a case by itself, so a picture added there is tested without
    // a change here and has to end with the end marker.
    for (const auto& entry : std::filesystem::directory_iterator(photos))
        if (entry.path().extension() == ".jpg") paths.push_back(entry.path());
    // The order of a directory listing is unspecified; sorting keeps the order of the tests the
    // same everywhere.
    std::sort(paths.begin(), paths.end());
    for (const std::filesystem::path& path : paths) {
        std::string name = "Photo_" + path.stem().string();
        // Test names may hold only letters, digits and underscores, so "orient-6" becomes
        // "Photo_orient_6".
        std::replace(name.begin(), name.end(), '-', '_');
        files.push_back({name, [path] { return ReadBytes(path.string()); }});
    }
    return files;
}

class JpegWithoutEndMarker : public testing::TestWithParam<TJpegFile> {};

// libjpeg reads ahead near the end of the data, so a file that lacks only its end marker runs out
// before its last rows are delivered. Every row is in it all the same: it decodes as libjpeg
// decodes it, whole or a strip at a time.
TEST_P(JpegWithoutEndMarker, DecodesAsLibjpegDoes)
{
    std::vector<uint8_t> data = GetParam().Bytes();
    ASSERT_GE(data.size(), 2u);
    // Together with the next check this proves that the last two bytes are the end marker, so that
    // the resize below removes it and no picture data.
    ASSERT_EQ(data[data.size() - 2], 0xFF);
    ASSERT_EQ(data.back(), JPEG_EOI);
    data.resize(data.size() - 2);
    const TLibjpegPicture want = DecodeWithLibjpeg(data);
    TJPEGImage jpeg;
    // libjpeg pays no attention to the EXIF orientation, so turning must be off for the pixels to
    // line up.
    jpeg.AutoOrient = false;
    Load(jpeg, data);
    TBitmap decoded;
    decoded.Assign(&jpeg);
    ASSERT_EQ(decoded.Width(), want.Width);
    ASSERT_EQ(decoded.Height(), want.Height);
    for (int y = 0; y < want.Height; ++y)
        for (int x = 0; x < want.Width; ++x)
            ASSERT_LE(ChannelDistance(decoded.Pixel(x, y), want.Pixels[static_cast<size_t>(y * want.Width + x)]),
                      want.Tolerance)
                << "pixel (" << x << ", " << y << ")";
    TMemoryViewStream stream(data.data(), static_cast<int64_t>(data.size()));
    TJPEGRowReader reader(stream);
    // Files that do not give colour rows, such as grey ones, stop here with only the whole
    // decoding compared.
    if (reader.GivesBgrRows()) {
        // The bitmap has just been matched against libjpeg, so comparing the strips with it ties
        // the row reader to libjpeg as well.
        EXPECT_TRUE(PullRows(reader, 16) == PackedRows(decoded));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegWithoutEndMarker, testing::ValuesIn(WholeFiles()), FileName);

class JpegMissingData : public testing::TestWithParam<TJpegFile> {};

// Rows or scans that are not in the file are not made up: it fails as truncated, whole or a strip
// at a time, wherever it ends.
TEST_P(JpegMissingData, FailsAsTruncated)
{
    const std::vector<uint8_t> data = GetParam().Bytes();
    const std::string whole = DecodeError(data);
    // A file that wrongly decodes returns "decoded", which fails here and is printed.
    EXPECT_NE(whole.find("truncated"), std::string::npos) << whole;
    // The reader is created inside the callback, so an error counts whether it comes from the
    // header or from a later strip.
    const TRowsOutcome streamed = OutcomeOf([&] {
        TMemoryViewStream stream(data.data(), static_cast<int64_t>(data.size()));
        TJPEGRowReader reader(stream);
        return PullRows(reader, 16);
    });
    EXPECT_NE(streamed.Failure.find("truncated"), std::string::npos) << streamed.Failure;
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegMissingData,
    testing::Values(
        TJpegFile{"BaselineWithoutItsLastDataByte",
                  [] {
                      const auto data = SourceFile("Baseline");
                      // Two bytes are the end marker and the third is the last byte of the scan:
                      // the smallest loss that is no longer harmless, next to
                      // JpegWithoutEndMarker.
                      return Head(data, data.size() - 3);
                  }},
        TJpegFile{"ProgressiveWithoutItsLastScan",
                  [] {
                      const auto data = SourceFile("Progressive");
                      // Cut exactly before the marker, so that each remaining scan is complete and
                      // only the absence of the last one can give the file away.
                      return Head(data, LastScan(data));
                  }},
        TJpegFile{"ScanPerComponentWithoutItsLastScan",
                  [] {
                      const auto data = EncodeGradientWithLibjpeg(ScanPerComponent);
                      // Two of the three components are whole; decoding them alone would give a
                      // full-sized picture with wrong colours.
                      return Head(data, LastScan(data));
                  }},
        TJpegFile{"RestartsCutBeforeARestartMarker",
                  [] {
                      const auto data = EncodeGradientWithLibjpeg(RestartEveryBlockRow);
                      // The data ends cleanly at the border between two block rows, so no code is
                      // broken off and the missing rows are the only sign.
                      return Head(data, MiddleRestartMarker(data));
                  }},
        TJpegFile{"ArithmeticCodedCutInTheRows",
                  [] {
                      const auto data = EncodeGradientWithLibjpeg(ArithmeticCoding);
                      // Halfway between the start of the scan and the end of the file: scan data
                      // from 600 to 1000 is cut at 800.
                      return Head(data, (FirstScan(data) + data.size()) / 2);
                  }}),
    FileName);

TEST(JPEG, AnEmptyFileFailsToLoad)
{
    // No bytes at all has a message of its own, distinct from a truncated file.
    EXPECT_EQ(DecodeError({}), "JPEG data missing: the file is empty");
}

TEST(JPEG, SidesOverThePixelLimitFailAtLoading)
{
    std::vector<uint8_t> data = SourceFile("Baseline");
    // The frame header: marker, length (2), precision (1), height (2), width (2).
    size_t frame = 0;
    while (!(data[frame] == 0xFF && data[frame + 1] == 0xC0)) ++frame;
    // FF DC is 65500, the longest side libjpeg accepts, so its own check passes and the graphic's
    // pixel limit has to stop the file.
    data[frame + 5] = 0xFF;
    data[frame + 6] = 0xDC;
    data[frame + 7] = 0xFF;
    data[frame + 8] = 0xDC;
    TJPEGImage jpeg;
    try {
        Load(jpeg, data);
        FAIL() << "have a loaded picture of " << jpeg.Width() << " x " << jpeg.Height();
    } catch (const EInvalidGraphic& e) {
        // 65500 x 65500 is about 4.29 thousand million pixels against a limit of 2 to the 28th.
        // The error must come from loading, before memory for the pixels is requested.
        EXPECT_EQ(e.Message(), "picture of 65500 x 65500 pixels is over the limit of 268435456 pixels");
    }
    EXPECT_TRUE(jpeg.Empty());
}

TEST(JPEG, AnEmptyPictureWritesNothing)
{
    TBitmap empty;
    TJPEGImage jpeg;
    jpeg.Assign(&empty);
    // Saving without a picture is no error: the stream simply stays empty.
    EXPECT_TRUE(Save(jpeg).empty());
}

TEST(JPEG, LoadingKeepsTheBytesAndDecodesOnDemand)
{
    TBitmap source;
    FillGradient(source, pf24bit);
    TJPEGImage original;
    original.Assign(&source);
    const std::vector<uint8_t> data = Save(original);

    TJPEGImage loaded;
    Load(loaded, data);
    EXPECT_EQ(loaded.Width(), 24);
    EXPECT_EQ(loaded.Height(), 16);
    // Saving right after loading returns the original bytes, so a picture that is only passed on
    // loses nothing to a second compression.
    EXPECT_EQ(Save(loaded), data);
    // An encoder setting applies to the next compression of the same picture.
    loaded.SetCompressionQuality(20);
    // The changed quality makes the kept bytes unusable, so the picture is compressed anew;
    // quality 20 in the file's table proves it.
    const std::vector<uint8_t> again = Save(loaded);
    EXPECT_EQ(ReadFacts(again).LuminanceTable, ScaledLuminanceTable(20));
    loaded.SetScale(jsHalf);
    // Half of 24 x 16 is 12 x 8. The reported width and the decoded bitmap must both follow a
    // scale that is set after loading.
    EXPECT_EQ(loaded.Width(), 12);
    EXPECT_EQ(loaded.Bitmap().Height(), 8);
}
