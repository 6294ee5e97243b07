// Every PngSuite file against libpng: pictures load with the pixels, palette, mask and
// transparency that libpng's samples call for; the broken files fail with the reader's own
// message or load as the reader's rules say; empty metadata chunks put into some of them change
// nothing but a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "GLDPNG.h"
#include "GLDPNGRowReader.h"
#include "LibpngOracle.h"
#include <png.h>
#include "PngFiles.h"
#include "PixelConvert.h"
#include "RowSourceChecks.h"
#include "Streams.h"
#include "TempDir.h"

namespace {

// The macro has to expand to a string literal, because it is joined to the suffix by literal
// concatenation.
const std::string SuiteDir = VESK_TEST_DATA_DIR "/pngsuite";

// Returns bare file names, not paths, so that a name can serve as test parameter, as key into
// BrokenFiles and as source of the test's name. A missing directory makes the iterator throw.
std::vector<std::string> SuiteFiles()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SuiteDir))
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    // The directory iterator gives entries in no defined order; sorting keeps the order of the
    // tests the same from one machine to the next.
    std::sort(names.begin(), names.end());
    return names;
}

// Test names may hold only letters, digits and underscores, so the extension with its dot has to
// go: "basn2c08.png" becomes "basn2c08".
std::string TestName(const testing::TestParamInfo<std::string>& info)
{
    return std::filesystem::path(info.param).stem().string();
}

bool IsBrokenFile(const std::string& name)
{
    return name[0] == 'x';
}

// The bitmap format the reader must choose. Truecolour gives pf24bit with or without alpha, at 8
// and at 16 bits. The rest stay indexed: depth 2 goes up to pf4bit and 16-bit grey comes down to
// pf8bit.
TPixelFormat ExpectedFormat(const TOracleImage& oracle)
{
    // The palette colour type has the colour bit set too, so testing the mask alone would send
    // paletted files to pf24bit.
    if (oracle.ColorType & PNG_COLOR_MASK_COLOR && oracle.ColorType != PNG_COLOR_TYPE_PALETTE)
        return pf24bit;
    if (oracle.BitDepth == 1) return pf1bit;
    return oracle.BitDepth <= 4 ? pf4bit : pf8bit;
}

// The palette the loaded bitmap must carry: a ramp for grey files, otherwise the file's own PLTE
// entries. For a truecolour file those are its suggested palette, or nothing.
std::vector<TOracleColor> ExpectedColors(const TOracleImage& oracle)
{
    std::vector<TOracleColor> colors = oracle.Palette;
    if (oracle.ColorType == PNG_COLOR_TYPE_GRAY || oracle.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // Depth 2 gives 4 levels and the ramp 0, 85, 170, 255, although the bitmap is pf4bit and
        // could hold 16 entries. Depth 16 shares the 256 levels of depth 8. The division further
        // down is exact for each of these depths.
        const int levels = oracle.BitDepth >= 8 ? 256 : 1 << oracle.BitDepth;
        colors.clear();
        for (int i = 0; i < levels; ++i) {
            const auto level = static_cast<uint8_t>(i * 255 / (levels - 1));
            colors.push_back({level, level, level});
        }
    }
    const TPixelFormat format = ExpectedFormat(oracle);
    // A file may list more entries than the pixel format can address; an indexed bitmap keeps the
    // first 2, 16 or 256. The suggested palette of a truecolour file is not cut.
    if (IsIndexedFormat(format))
        colors.resize(std::min(colors.size(), size_t{1} << PixelFormatStorageBits(format)));
    return colors;
}

// A single fully transparent palette entry among opaque ones, or -1.
int SingleTransparentIndex(const TOracleImage& oracle)
{
    // Alphas {255, 0, 255} give 1. {0, 0} gives -1 because two entries are transparent, {128}
    // because the entry is translucent, and {255, 255} because nothing is transparent. Callers
    // read -1 as "one transparent colour cannot express this".
    int index = -1;
    // Alpha values beyond the end of the palette belong to no entry and are left out.
    const size_t used = std::min(oracle.PaletteAlpha.size(), oracle.Palette.size());
    for (size_t i = 0; i < used; ++i) {
        if (oracle.PaletteAlpha[i] == 255) continue;
        if (oracle.PaletteAlpha[i] != 0 || index >= 0) return -1;
        index = static_cast<int>(i);
    }
    return index;
}

// Brings a colour given in the file's sample depth to a TColor. 16-bit samples keep their high
// byte, so 0xFFEE becomes 0xFF; others pass through as they are. RGB puts red in the lowest byte.
TColor SampleColor(const TOracleImage& oracle, uint16_t red, uint16_t green, uint16_t blue)
{
    const auto reduce = [&](uint16_t v) {
        return static_cast<uint8_t>(oracle.BitDepth == 16 ? v >> 8 : v);
    };
    return static_cast<TColor>(RGB(reduce(red), reduce(green), reduce(blue)));
}

// Repeats the level in all three channels through the factor 0x010101. Levels below 8 bits are not
// stretched: level 15 of a 4-bit file gives 0x0F0F0F, not white, unlike the ramp that
// ExpectedColors builds.
TColor GrayColor(const TOracleImage& oracle, uint16_t level)
{
    const uint32_t v = oracle.BitDepth == 16 ? level >> 8 : level;
    return static_cast<TColor>(v * 0x010101u);
}

// Size and pixel format must have been compared before, as ExpectMatchesOracle does, since rows
// are read here by the oracle's width and height. A failed ASSERT leaves just this helper; the
// caller goes on to the palette and the other checks.
void ExpectPixels(const TGLDPNG& png, const TOracleImage& oracle)
{
    const TBitmap& bitmap = png.Bitmap();
    const int bits = PixelFormatStorageBits(bitmap.PixelFormat());
    for (uint32_t y = 0; y < oracle.Height; ++y) {
        const uint8_t* row = bitmap.ScanLine(static_cast<int>(y));
        for (uint32_t x = 0; x < oracle.Width; ++x) {
            // ExpectedFormat yields pf24bit or an indexed format, so whatever is not 24 bits holds
            // indexes.
            if (bits == 24) {
                // Bitmap rows are stored blue, green, red while libpng's samples run red, green,
                // blue; channel 0 is therefore found at offset 2.
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(row[3 * x + 2 - c], oracle.Sample(x, y, c))
                        << "pixel (" << x << ", " << y << ") channel " << c;
            } else {
                // For grey files the index is compared with the grey sample itself; that the index
                // also shows the right colour is left to ExpectPalette.
                ASSERT_EQ(ReadIndex(row, static_cast<int>(x), bits), oracle.Sample(x, y, 0))
                    << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

void ExpectPalette(const TGLDPNG& png, const TOracleImage& oracle)
{
    const std::vector<TOracleColor> expected = ExpectedColors(oracle);
    const std::vector<PALETTEENTRY>& colors = png.Bitmap().Image().Colors();
    // Has to stop on a mismatch, because the loop indexes both lists by the expected size.
    ASSERT_EQ(colors.size(), expected.size()) << "palette entries";
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(colors[i].peRed, expected[i].Red) << "entry " << i;
        EXPECT_EQ(colors[i].peGreen, expected[i].Green) << "entry " << i;
        EXPECT_EQ(colors[i].peBlue, expected[i].Blue) << "entry " << i;
    }
}

// The alpha a pixel has in the file: its alpha sample, or its palette entry's tRNS value.
unsigned OracleAlpha(const TOracleImage& oracle, uint32_t x, uint32_t y)
{
    if (oracle.ColorType == PNG_COLOR_TYPE_PALETTE) {
        const unsigned index = oracle.Sample(x, y, 0);
        // A tRNS table may be shorter than the palette; entries it does not reach are opaque.
        return index < oracle.PaletteAlpha.size() ? oracle.PaletteAlpha[index] : 255;
    }
    // Alpha is the last channel, sample 1 of grey with alpha and sample 3 of RGBA. For a file
    // without an alpha channel this would return a colour sample, so callers must rule that out
    // first.
    return oracle.Sample(x, y, oracle.Channels() - 1);
}

// The mask holds transparency, the inverse of PNG alpha: opaque 255 is expected as 0, and fully
// transparent 0 as 255. Format and size are asserted first because the loop reads one byte per
// pixel over the oracle's area.
void ExpectMask(const TGLDPNG& png, const TOracleImage& oracle)
{
    const TBitmap& mask = png.AlphaBitmap();
    ASSERT_EQ(mask.PixelFormat(), pf8bit);
    ASSERT_EQ(mask.Width(), static_cast<int>(oracle.Width));
    ASSERT_EQ(mask.Height(), static_cast<int>(oracle.Height));
    for (uint32_t y = 0; y < oracle.Height; ++y) {
        const uint8_t* row = mask.ScanLine(static_cast<int>(y));
        for (uint32_t x = 0; x < oracle.Width; ++x)
            ASSERT_EQ(row[x], 255 - OracleAlpha(oracle, x, y)) << "mask (" << x << ", " << y << ")";
    }
}

// Transparency can reach the picture in two ways that exclude each other: as a mask, for an alpha
// channel or a palette with more than one plainly transparent entry, or as a single transparent
// colour. Without either, TransColor must be NoColor.
void ExpectTransparency(const TGLDPNG& png, const TOracleImage& oracle)
{
    const bool alphaChannel = oracle.ColorType & PNG_COLOR_MASK_ALPHA;
    const int single = SingleTransparentIndex(oracle);
    // This also holds for a tRNS table whose entries are all 255: no single index is found, so a
    // mask is expected even though it hides nothing.
    const bool paletteMask =
        oracle.ColorType == PNG_COLOR_TYPE_PALETTE && oracle.HasTransparency && single < 0;
    EXPECT_EQ(png.AlphaChannel(), alphaChannel || paletteMask);
    if (alphaChannel || paletteMask) {
        ExpectMask(png, oracle);
        EXPECT_FALSE(png.Transparent());
        return;
    }
    EXPECT_EQ(png.Transparent(), oracle.HasTransparency);
    EXPECT_EQ(png.Bitmap().Transparent(), oracle.HasTransparency);
    if (!oracle.HasTransparency) {
        EXPECT_EQ(png.TransColor(), NoColor);
        return;
    }
    if (oracle.ColorType == PNG_COLOR_TYPE_PALETTE) {
        // The bitmap names its transparent colour by palette position, while the PNG object
        // reports that entry's RGB value. The index cannot be -1 here, since that case took the
        // mask branch above.
        EXPECT_EQ(png.Bitmap().TransparentColor(), PaletteIndexColor + single);
        const TOracleColor entry = oracle.Palette[static_cast<size_t>(single)];
        EXPECT_EQ(png.TransColor(), static_cast<TColor>(RGB(entry.Red, entry.Green, entry.Blue)));
        return;
    }
    // Grey with alpha and RGBA have returned already, so the choice left is between plain grey and
    // plain RGB.
    const TColor color =
        oracle.ColorType == PNG_COLOR_TYPE_GRAY
            ? GrayColor(oracle, oracle.TransGray)
            : SampleColor(oracle, oracle.TransRed, oracle.TransGreen, oracle.TransBlue);
    EXPECT_EQ(png.TransColor(), color);
    EXPECT_EQ(png.Bitmap().TransparentColor(), color);
}

// Checks what surrounds the pixels: interlace flag, source depth, colour chunks, texts and
// background. Presence is compared as well as value, so metadata the file does not have must stay
// unset.
void ExpectAncillary(const TGLDPNG& png, const TOracleImage& oracle)
{
    EXPECT_EQ(png.Interlaced(), oracle.Interlace != 0);
    EXPECT_EQ(png.GrayScale(), !(oracle.ColorType & PNG_COLOR_MASK_COLOR));
    // SourceBits describes the file, not the bitmap, and leaves alpha out: 8-bit RGBA counts 24,
    // 16-bit RGB counts 48, and a 4-bit palette counts 4.
    const int samples =
        oracle.ColorType & PNG_COLOR_MASK_COLOR && oracle.ColorType != PNG_COLOR_TYPE_PALETTE ? 3
                                                                                              : 1;
    EXPECT_EQ(png.SourceBits(), samples * oracle.BitDepth);
    EXPECT_EQ(png.Metadata.Gamma.has_value(), oracle.HasGamma);
    if (oracle.HasGamma) {
        // PNG stores gamma as an integer count of hundred-thousandths, so the tolerance covers
        // floating-point rounding and nothing coarser.
        EXPECT_NEAR(png.Gamma(), oracle.Gamma, 1e-9);
    }
    ASSERT_EQ(png.Metadata.Chromaticities.has_value(), oracle.HasChromaticities);
    if (const auto& c = png.Metadata.Chromaticities) {
        const double read[8] = {c->WhiteX, c->WhiteY, c->RedX, c->RedY, c->GreenX, c->GreenY, c->BlueX, c->BlueY};
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(read[i], oracle.Chromaticities[i], 1e-9) << "value " << i;
    }
    EXPECT_EQ(png.Metadata.SrgbIntent.has_value(), oracle.HasSrgb);
    std::string comment;
    // Texts are joined into one string, each as keyword, line break, text, line break, with a
    // blank line between two of them: "Title\r\nA\r\n\r\nAuthor\r\nB\r\n".
    for (const auto& [keyword, text] : oracle.Texts)
        comment += (comment.empty() ? "" : "\r\n") + keyword + "\r\n" + text + "\r\n";
    EXPECT_EQ(png.Comment(), comment);
    if (!oracle.HasBackground) {
        EXPECT_EQ(png.BackgroundColor(), NoColor);
    } else if (oracle.ColorType == PNG_COLOR_TYPE_PALETTE) {
        // The background of a paletted file is an index; at() throws on one past the palette,
        // which fails the test instead of reading beyond the list.
        const TOracleColor entry = oracle.Palette.at(oracle.BackgroundIndex);
        EXPECT_EQ(png.BackgroundColor(),
                  static_cast<TColor>(RGB(entry.Red, entry.Green, entry.Blue)));
    } else if (oracle.ColorType & PNG_COLOR_MASK_COLOR) {
        EXPECT_EQ(png.BackgroundColor(),
                  SampleColor(oracle, oracle.BackgroundRed, oracle.BackgroundGreen,
                              oracle.BackgroundBlue));
    } else {
        EXPECT_EQ(png.BackgroundColor(), GrayColor(oracle, oracle.BackgroundGray));
    }
}

// The bytes must be those the picture was loaded from. The size and format assertions have to stay
// ahead of the helpers, which index rows by the oracle's dimensions and choose their comparison by
// the bitmap's format.
void ExpectMatchesOracle(const TGLDPNG& png, const std::vector<uint8_t>& data)
{
    TOracleImage oracle;
    std::string error;
    ASSERT_TRUE(DecodeWithLibpng(data, oracle, error)) << error;
    ASSERT_EQ(png.Width(), static_cast<int>(oracle.Width));
    ASSERT_EQ(png.Height(), static_cast<int>(oracle.Height));
    ASSERT_EQ(png.Bitmap().PixelFormat(), ExpectedFormat(oracle));
    ExpectPixels(png, oracle);
    ExpectPalette(png, oracle);
    ExpectTransparency(png, oracle);
    ExpectAncillary(png, oracle);
}

// Compares whole strides, so padding bytes at the row ends count as well. Palettes are not
// compared. Equal size and format are settled first, because the rows of b are read with the
// stride of a.
bool SamePictures(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (!std::equal(a.ScanLine(y), a.ScanLine(y) + a.Stride(), b.ScanLine(y))) return false;
    return true;
}

// The broken files and the reader's answer to each; an empty text: the file loads.
const std::map<std::string, std::string> BrokenFiles = {
    {"xc1n0g08.png", "Read Header(PNG): Error ColorType"},
    {"xc9n2c08.png", "Read Header(PNG): Error ColorType"},
    {"xcrn0g04.png", "PNG LoadStream: Not PNG Format"},
    {"xcsn0g01.png", ""},
    {"xd0n2c08.png", "Read Header(PNG): Error BitDepth"},
    {"xd3n2c08.png", "Read Header(PNG): Error BitDepth"},
    {"xd9n2c08.png", "Read Header(PNG): Error BitDepth"},
    {"xdtn0g01.png", "Read Image (PNG): no image data"},
    {"xhdn0g08.png", ""},
    {"xlfn0g04.png", "PNG LoadStream: Not PNG Format"},
    {"xs1n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs2n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs4n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs7n0g01.png", "PNG LoadStream: Not PNG Format"},
};

// The parameter is a bare file name from SuiteFiles; the tests put SuiteDir in front of it.
class PngSuite : public testing::TestWithParam<std::string> {};

// A broken file with an expected message ends the test once that message has been seen. One with
// an empty message goes on like a sound file, so libpng has to decode it to the same picture.
TEST_P(PngSuite, LoadsAsLibpngDecodesIt)
{
    const std::string name = GetParam();
    const std::string path = SuiteDir + "/" + name;
    const std::vector<uint8_t> data = ReadBytes(path);
    TGLDPNG fromFile;
    if (IsBrokenFile(name)) {
        const auto expected = BrokenFiles.find(name);
        // Makes a broken file without an entry fail by name; dereferencing the end iterator below
        // would be undefined.
        ASSERT_NE(expected, BrokenFiles.end()) << "no expectation for " << name;
        if (!expected->second.empty()) {
            try {
                fromFile.LoadFromFile(path);
                FAIL() << "have a loaded picture, want \"" << expected->second << "\"";
            } catch (const EGLDPNG& e) {
                EXPECT_EQ(e.Message(), expected->second);
            }
            return;
        }
    }
    ASSERT_NO_THROW(fromFile.LoadFromFile(path));
    ExpectMatchesOracle(fromFile, data);

    TGLDPNG fromMemory;
    TMemoryViewStream memory(data.data(), static_cast<int64_t>(data.size()));
    fromMemory.LoadFromStream(memory);
    EXPECT_TRUE(SamePictures(fromMemory.Bitmap(), fromFile.Bitmap()));
    // The reader must have consumed the input up to its last byte, neither stopping early nor
    // leaving a remainder in the stream.
    EXPECT_EQ(memory.Position(), static_cast<int64_t>(data.size()));
}

// The image data of a written file inflated by zlib, which checks the stream's end and Adler-32.
std::vector<uint8_t> InflatedWithZlib(const std::vector<TChunk>& chunks)
{
    std::vector<uint8_t> compressed;
    for (const TChunk& chunk : ChunksOfType(chunks, "IDAT"))
        compressed.insert(compressed.end(), chunk.Data.begin(), chunk.Data.end());
    // Zeroed allocator fields make zlib use its default allocation functions.
    z_stream z{};
    inflateInit(&z);
    std::vector<uint8_t> out;
    std::vector<uint8_t> piece(1 << 16);
    z.next_in = compressed.data();
    z.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    // inflate returns Z_OK as long as it makes progress. A complete stream ends the loop with
    // Z_STREAM_END, damaged data with an error, and data cut short with Z_BUF_ERROR once no input
    // is left, so the loop cannot hang.
    while (result == Z_OK) {
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        result = inflate(&z, Z_NO_FLUSH);
        // avail_out is what inflate left unused at the end of the piece; only the bytes before it
        // are output.
        out.insert(out.end(), piece.begin(), piece.end() - z.avail_out);
    }
    inflateEnd(&z);
    EXPECT_EQ(result, Z_STREAM_END) << "the image data is not a complete zlib stream";
    EXPECT_EQ(z.avail_in, 0u) << "bytes follow the end of the zlib stream";
    return out;
}

// The same file with its image data deflated by zlib at level 6 in one chunk: what the writer
// made when it streamed the rows through zlib.
std::vector<uint8_t> WithZlibImageData(const std::vector<TChunk>& chunks)
{
    std::vector<TChunk> rebuilt;
    for (const TChunk& chunk : chunks) {
        // The first IDAT of a run is replaced by one chunk with all the image data, and those
        // after it are dropped because the last rebuilt chunk is then an IDAT: IHDR, IDAT, IDAT,
        // IEND becomes IHDR, IDAT, IEND. This needs a chunk ahead of the first IDAT, or back()
        // would be called on an empty list, and it needs the IDATs to be adjacent.
        if (chunk.Type != "IDAT")
            rebuilt.push_back(chunk);
        else if (rebuilt.back().Type != "IDAT")
            rebuilt.push_back({"IDAT", Deflated(InflatedWithZlib(chunks))});
    }
    return BuildPng(rebuilt);
}

// Saves each loadable file in 12 ways, six filters with and without interlacing. libpng must
// decode the written file and its copy recompressed by zlib to equal rows, which ties the writer's
// own compressed stream to zlib's.
TEST_P(PngSuite, SavedPixelsMatchZlibStreamInEveryFilterAndInterlace)
{
    const std::string name = GetParam();
    TGLDPNG png;
    try {
        png.LoadFromFile(SuiteDir + "/" + name);
    } catch (const EGLDPNG&) {
        // A file that does not load has nothing to save; that is accepted for the x files alone.
        // Their messages are checked in LoadsAsLibpngDecodesIt.
        ASSERT_TRUE(IsBrokenFile(name)) << name << " does not load";
        return;
    }
    for (const bool interlaced : {false, true}) {
        for (const TGLDPNGFilter filter : {fiAdaptive, fiNone, fiSub, fiUp, fiAverage, fiPaeth}) {
            SCOPED_TRACE(testing::Message() << "filter " << int(filter) << (interlaced ? ", interlaced" : ""));
            png.SetFilter(filter);
            png.SetInterlaced(interlaced);
            const std::vector<uint8_t> written = SaveToBytes(png);
            const std::vector<uint8_t> streamed = WithZlibImageData(ListChunks(written));
            TOracleImage have, want;
            std::string error;
            ASSERT_TRUE(DecodeWithLibpng(written, have, error)) << error;
            ASSERT_TRUE(DecodeWithLibpng(streamed, want, error)) << error;
            // Equal row counts come first, since the loop indexes both lists by the wanted count.
            ASSERT_EQ(have.Rows.size(), want.Rows.size());
            for (size_t y = 0; y < want.Rows.size(); ++y)
                ASSERT_EQ(have.Rows[y], want.Rows[y]) << "row " << y;
        }
    }
}

// A .png added to the directory becomes a case of both tests without a change here; one whose name
// starts with x also needs its line in BrokenFiles.
INSTANTIATE_TEST_SUITE_P(Files, PngSuite, testing::ValuesIn(SuiteFiles()), TestName);

// A zero-length chunk of the given type, with its CRC, after the header or after the image data.
TBytes WithEmptyChunk(const TBytes& png, const std::string& type, bool afterImageData)
{
    std::vector<TChunk> chunks = ListChunks(png);
    // Relies on the header being the first chunk and IEND the last. The insertion point is before
    // the old last chunk, so IEND keeps its place at the end, and with a palette "after the
    // header" also means before PLTE.
    const auto at = afterImageData ? chunks.end() - 1 : chunks.begin() + 1;
    chunks.insert(at, TChunk{type, {}});
    return BuildPng(chunks);
}

struct TEmptyChunkRow {
    std::string Type;
    bool AfterImageData;
    // The warning the picture's metadata gets, if any.
    std::string Warning;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it a failing case would show the struct as raw bytes.
void PrintTo(const TEmptyChunkRow& row, std::ostream* out)
{
    *out << row.Type << (row.AfterImageData ? " after the image data" : " after the header");
}

const TEmptyChunkRow EmptyChunkRows[] = {
    {"eXIf", false, "EXIF data dropped: the eXIf chunk holds no TIFF structure"},
    {"eXIf", true, "EXIF data dropped: the eXIf chunk holds no TIFF structure"},
    {"iCCP", false, "ICC profile dropped: the iCCP chunk is damaged"},
    // A profile after the image data comes too late to apply and is passed over.
    {"iCCP", true, ""},
    {"iTXt", false, "text dropped: an iTXt chunk has no keyword"},
    {"iTXt", true, "text dropped: an iTXt chunk has no keyword"},
};

// Truecolour, truecolour with a transparent colour, and a palette with transparency.
const std::string EmptyChunkHosts[] = {"basn2c08.png", "tbrn2c08.png", "tp1n3p08.png"};

// Pairs a host file with a table row, so each kind of host meets each chunk in each position.
class EmptyMetadataChunk : public testing::TestWithParam<std::tuple<std::string, TEmptyChunkRow>> {};

// An empty metadata chunk is dropped with a warning; the picture, its transparency among the
// rest, loads as libpng decodes it, whole or a strip at a time.
TEST_P(EmptyMetadataChunk, IsDroppedWithAWarning)
{
    const auto& [file, row] = GetParam();
    const TBytes data = WithEmptyChunk(ReadBytes(SuiteDir + "/" + file), row.Type, row.AfterImageData);
    TGLDPNG png;
    LoadFromBytes(png, data);
    ExpectMatchesOracle(png, data);
    // The whole list is compared: a row without a warning demands an empty list, and a second
    // warning beside the expected one fails too.
    const std::vector<std::string> warnings =
        row.Warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.Warning};
    EXPECT_EQ(png.Metadata.Warnings, warnings);

    TMemoryViewStream stream(data.data(), static_cast<int64_t>(data.size()));
    // The row reader gets its own stream over the same bytes and must report the same warnings as
    // the full load.
    TGLDPNGRowReader reader(stream);
    EXPECT_EQ(reader.Metadata().Warnings, warnings);
    // The comparison with the packed bitmap rows needs BGR output, so readers that give other rows
    // are checked for their warnings alone.
    if (reader.GivesBgrRows()) {
        EXPECT_TRUE(PullRows(reader, 7) == PackedRows(png.Bitmap()));
    }
}

// The position is part of the name because each chunk type appears twice per host, and GoogleTest
// requires unique names: "basn2c08_eXIfAfterHeader" and "basn2c08_eXIfAfterImageData".
std::string EmptyChunkName(const testing::TestParamInfo<EmptyMetadataChunk::ParamType>& info)
{
    const TEmptyChunkRow& row = std::get<1>(info.param);
    return std::filesystem::path(std::get<0>(info.param)).stem().string() + "_" + row.Type +
           (row.AfterImageData ? "AfterImageData" : "AfterHeader");
}

INSTANTIATE_TEST_SUITE_P(Chunks, EmptyMetadataChunk,
                         testing::Combine(testing::ValuesIn(EmptyChunkHosts), testing::ValuesIn(EmptyChunkRows)),
                         EmptyChunkName);

}  // namespace
