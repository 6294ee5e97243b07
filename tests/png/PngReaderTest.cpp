// The decoder on small hand-made files: the header checks, the order rules, transparency, text,
// the row-key events, and files that are broken in ways PngSuite does not cover.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "GLDPNG.h"
#include "GLDPNGRowReader.h"
#include "PixelConvert.h"
#include "PngFiles.h"
#include "TempDir.h"

namespace {

// Takes red, green and blue for each entry in turn, so nine values make three entries.
TChunk Palette(std::initializer_list<uint8_t> rgb)
{
    return {"PLTE", TBytes(rgb)};
}

// A 3 x 2 palette picture with indices 0 1 2 / 2 1 0 and the chunks given between its palette and
// its image data.
TBytes PalettePicture(const std::vector<TChunk>& extra, bool withEnd = true)
{
    std::vector<TChunk> chunks = {Header(3, 2, 8, 3),
                                  Palette({10, 20, 30, 40, 50, 60, 70, 80, 90})};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    // Each row starts with its filter type, here 0 for None, followed by one index per pixel.
    chunks.push_back(ImageData({{0, 0, 1, 2}, {0, 2, 1, 0}}));
    if (withEnd) chunks.push_back(End());
    return BuildPng(chunks);
}

// A 2 x 2 8-bit grey picture, levels 0 64 / 128 255.
std::vector<TChunk> GrayChunks()
{
    return {Header(2, 2, 8, 0), ImageData({{0, 0, 64}, {0, 128, 255}}), End()};
}

// Makes the outcome of a load comparable as one string: class name and message of the exception,
// or "loaded". A thrown type not derived from Exception escapes and fails the test.
std::string LoadError(TGLDPNG& png, const TBytes& file)
{
    try {
        LoadFromBytes(png, file);
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "loaded";
}

TEST(PngReader, SinglyTransparentPaletteEntryIsTheTransparentColour)
{
    TGLDPNG png;
    // Only entry 1 has alpha 0 and the others are fully opaque, so one transparent colour says it
    // all and no mask is needed.
    LoadFromBytes(png, PalettePicture({{"tRNS", {255, 0, 255}}}));
    EXPECT_TRUE(png.Transparent());
    EXPECT_TRUE(png.Bitmap().Transparent());
    // The bitmap names the colour by its palette index, while TransColor gives the RGB value of
    // that entry, (40, 50, 60).
    EXPECT_EQ(png.Bitmap().TransparentColor(), PaletteIndexColor + 1);
    EXPECT_EQ(png.TransColor(), static_cast<TColor>(RGB(40, 50, 60)));
    EXPECT_FALSE(png.AlphaChannel());
}

TEST(PngReader, PartialPaletteAlphaBecomesMask)
{
    TGLDPNG png;
    // The table covers entry 0 only; entries 1 and 2 are missing from it and count as opaque.
    LoadFromBytes(png, PalettePicture({{"tRNS", {128}}}));
    EXPECT_FALSE(png.Transparent());
    EXPECT_EQ(png.TransColor(), NoColor);
    ASSERT_TRUE(png.AlphaChannel());
    const TBitmap& mask = png.AlphaBitmap();
    ASSERT_EQ(mask.PixelFormat(), pf8bit);
    // The mask holds transparency, the reverse of PNG alpha: 255 - 128 = 127 for entry 0, and 0
    // for opaque pixels. Index 0 stands first in the first row and last in the second.
    EXPECT_EQ(TBytes(mask.ScanLine(0), mask.ScanLine(0) + 3), (TBytes{127, 0, 0}));
    EXPECT_EQ(TBytes(mask.ScanLine(1), mask.ScanLine(1) + 3), (TBytes{0, 0, 127}));
}

TEST(PngReader, TextChunksJoinIntoTheComment)
{
    TGLDPNG png;
    LoadFromBytes(png, PalettePicture({{"tEXt", {'T', 'i', 't', 'l', 'e', 0, 'A'}},
                                       {"tEXt", {'A', 'u', 't', 'h', 'o', 'r', 0, 'B'}},
                                       {"tEXt", {'N', 'o', 'Z', 'e', 'r', 'o'}}}));
    // Each chunk gives its keyword and its text, both closed by a line break, and an empty line
    // parts one chunk from the next. A chunk without a zero byte is all keyword, so its text is
    // empty and two line breaks end the comment.
    EXPECT_EQ(png.Comment(), "Title\r\nA\r\n\r\nAuthor\r\nB\r\n\r\nNoZero\r\n\r\n");
}

// The five IHDR bytes that follow the sides, and the string LoadError has to return for them.
struct THeaderCase {
    const char* Name;
    uint8_t Depth, ColorType, Compression, Filter, Interlace;
    const char* Result;
};

// Unlike Header, this also lets the compression and filter methods be set, so that wrong ones can
// be tried.
TChunk RawHeader(uint32_t width, uint32_t height, const THeaderCase& c)
{
    TBytes data;
    AppendLongBE(data, width);
    AppendLongBE(data, height);
    data.insert(data.end(), {c.Depth, c.ColorType, c.Compression, c.Filter, c.Interlace});
    return {"IHDR", data};
}

// The messages are compared letter by letter, so their odd spellings have to stay in step with the
// reader. Type 13 is refused because 13 modulo 8 is 5, which is no PNG colour type. Methods of 1
// are accepted for compression and filter, although 2 is refused for both.
const THeaderCase HeaderCases[] = {
    {"ColorType1", 8, 1, 0, 0, 0, "EGLDPNG: Read Header(PNG): Error ColorType"},
    {"ColorType13", 8, 13, 0, 0, 0, "EGLDPNG: Read Header(PNG): Error ColorType"},
    {"GrayDepth3", 3, 0, 0, 0, 0, "EGLDPNG: Read Header(PNG): Error Bitdepth"},
    {"GrayAlphaDepth4", 4, 4, 0, 0, 0, "EGLDPNG: Read Header(PNG): not Use AlphaChannel"},
    {"RgbDepth4", 4, 2, 0, 0, 0, "EGLDPNG: Read Header(PNG): Error BitDepth"},
    {"PaletteDepth16", 16, 3, 0, 0, 0, "EGLDPNG: Read Header(PNG): Error BitDepth"},
    {"Compression2", 8, 0, 2, 0, 0, "EGLDPNG: Read Header(PNG): not support Compression"},
    {"Filter2", 8, 0, 0, 2, 0, "EGLDPNG: Read Header(PNG): not supprt Filter"},
    {"Interlace2", 8, 0, 0, 0, 2, "EGLDPNG: Read Header(PNG): not interlace type"},
    {"CompressionAndFilter1", 8, 0, 1, 1, 0, "loaded"},
    // Colour types are taken modulo 8; 8 is grey.
    {"ColorType8", 8, 8, 0, 0, 0, "loaded"},
};

class HeaderCheck : public testing::TestWithParam<THeaderCase> {};

TEST_P(HeaderCheck, Answers)
{
    const THeaderCase& c = GetParam();
    TGLDPNG png;
    // The image data fits a 2 x 2 grey picture of depth 8, so the cases that should load find
    // complete rows.
    EXPECT_EQ(LoadError(png, BuildPng({RawHeader(2, 2, c), ImageData({{0, 0, 64}, {0, 128, 255}}),
                                       End()})),
              c.Result);
}

// The names become part of the test names, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderCheck, testing::ValuesIn(HeaderCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PngReader, SecondHeaderFails)
{
    std::vector<TChunk> chunks = GrayChunks();
    // The second header equals the first, so it can only be the repetition that is refused.
    chunks.insert(chunks.begin() + 1, Header(2, 2, 8, 0));
    TGLDPNG png;
    EXPECT_EQ(LoadError(png, BuildPng(chunks)), "EGLDPNG: Read Header(PNG): appear two IHDR");
}

TEST(PngReader, SidesBeyondSignedRangeFail)
{
    TGLDPNG png;
    // 0x80000000 is 2^31, one more than a signed 32-bit value can hold. Width and height are tried
    // in turn, and neither file needs image data because the header alone is refused.
    EXPECT_EQ(LoadError(png, BuildPng({Header(0x80000000u, 1, 8, 0), End()})),
              "EGLDPNG: Read Header(PNG): Error ImageSize");
    EXPECT_EQ(LoadError(png, BuildPng({Header(1, 0xFFFFFFFFu, 8, 0), End()})),
              "EGLDPNG: Read Header(PNG): Error ImageSize");
}

// The alpha bit is the colour type's bit of value 4; 10 has it clear.
TEST(PngReader, ColourTypeTenIsReadModuloEight)
{
    TGLDPNG png;
    const THeaderCase rgb{"", 8, 10, 0, 0, 0, ""};
    LoadFromBytes(png, BuildPng({RawHeader(1, 1, rgb), ImageData({{0, 1, 2, 3}}), End()}));
    EXPECT_EQ(png.Bitmap().PixelFormat(), pf24bit);
    EXPECT_FALSE(png.AlphaChannel());
    // The file holds red, green, blue as 1, 2, 3; the bitmap keeps them as blue, green, red.
    EXPECT_EQ(TBytes(png.Bitmap().ScanLine(0), png.Bitmap().ScanLine(0) + 3), (TBytes{3, 2, 1}));
}

TEST(PngReader, PaletteInGreyFileReplacesTheRamp)
{
    std::vector<TChunk> chunks = GrayChunks();
    TBytes entries;
    for (int i = 0; i < 256; ++i)
        entries.insert(entries.end(), {static_cast<uint8_t>(255 - i), 0, 0});
    chunks.insert(chunks.begin() + 1, {"PLTE", entries});
    TGLDPNG png;
    LoadFromBytes(png, BuildPng(chunks));
    EXPECT_TRUE(png.GrayScale());
    const auto& colors = png.Bitmap().Image().Colors();
    ASSERT_EQ(colors.size(), 256u);
    EXPECT_EQ(colors[64].peRed, 191);
    EXPECT_EQ(colors[64].peGreen, 0);
}

TEST(PngReader, ChunksOutOfOrderAreIgnoredButLateBackgroundCounts)
{
    // Here gAMA and sBIT come after the palette and pHYs after the image data, so their values
    // must stay 0. bKGD is late too, yet its index 2 has to give the third palette entry, (70, 80,
    // 90).
    std::vector<TChunk> chunks = {Header(3, 2, 8, 3),
                                  Palette({10, 20, 30, 40, 50, 60, 70, 80, 90}),
                                  {"gAMA", {0, 0, 0xB1, 0x8F}},
                                  {"sBIT", {5, 5, 5}},
                                  ImageData({{0, 0, 1, 2}, {0, 2, 1, 0}}),
                                  {"bKGD", {2}},
                                  {"pHYs", {0, 0, 0, 9, 0, 0, 0, 9, 1}},
                                  End()};
    TGLDPNG png;
    LoadFromBytes(png, BuildPng(chunks));
    EXPECT_EQ(png.Gamma(), 0);
    EXPECT_EQ(png.SignificantBits(), 0);
    EXPECT_EQ(png.BackgroundColor(), static_cast<TColor>(RGB(70, 80, 90)));
    EXPECT_EQ(png.PhysX(), 0);
}

TEST(PngReader, AncillaryChunksBeforeThePaletteAreTaken)
{
    std::vector<TChunk> chunks = {Header(3, 2, 8, 3),
                                  {"gAMA", {0, 0, 0xB1, 0x8F}},
                                  {"sBIT", {5, 6, 7}},
                                  {"pHYs", {0, 0, 0x0B, 0x12, 0, 0, 0x0B, 0x13, 1}},
                                  Palette({10, 20, 30, 40, 50, 60, 70, 80, 90}),
                                  {"bKGD", {1}},
                                  ImageData({{0, 0, 1, 2}, {0, 2, 1, 0}}),
                                  End()};
    TGLDPNG png;
    LoadFromBytes(png, BuildPng(chunks));
    // The four bytes 0, 0, 0xB1, 0x8F are 45455, and gAMA counts in hundred-thousandths.
    EXPECT_DOUBLE_EQ(png.Gamma(), 0.45455);
    // The first sBIT byte, for red, lands in the lowest byte of the result: 5, 6, 7 becomes
    // 0x070605.
    EXPECT_EQ(png.SignificantBits(), 0x070605);
    EXPECT_EQ(png.PhysUnit(), puMetre);
    // 0x0B12 is 2834 and 0x0B13 is 2835; the two axes differ so that swapping them would show.
    EXPECT_EQ(png.PhysX(), 2834);
    EXPECT_EQ(png.PhysY(), 2835);
    EXPECT_EQ(png.BackgroundColor(), static_cast<TColor>(RGB(40, 50, 60)));
}

// cHRM of Display P3: white, red, green, blue in hundred-thousandths.
const TBytes P3Chromaticities = {0, 0, 0x7A, 0x26, 0, 0, 0x80, 0x84, 0, 1, 0x09, 0xA0, 0, 0, 0x7D, 0,
                                 0, 0, 0x67, 0x84, 0, 1, 0x0D, 0x88, 0, 0, 0x3A, 0x98, 0, 0, 0x17, 0x70};

// The chunks to insert and the metadata expected from both readers.
struct TColourChunksCase {
    const char* Name;
    // Inserted after the header of a palette picture; "PLTE" stands for its palette.
    std::vector<TChunk> Chunks;
    // An empty optional means that the reader must report no value, which is not the same as a
    // value of 0.
    std::optional<double> Gamma;
    bool Chromaticities;
    std::optional<int> SrgbIntent;
};

// In the case with repeated chunks the first gAMA is 0x000186A0, or 100000, hence 1.0, and the
// later 45455 must not replace it. In the last case a gamma of 0 is refused, cHRM has 31 bytes in
// place of 32, and sRGB intent 4 is above the highest one, 3.
const TColourChunksCase ColourChunksCases[] = {
    {"AllBeforeThePalette",
     {{"gAMA", {0, 0, 0xB1, 0x8F}}, {"cHRM", P3Chromaticities}, {"sRGB", {3}}, Palette({1, 2, 3})},
     0.45455,
     true,
     3},
    {"AfterThePaletteIgnored",
     {Palette({1, 2, 3}), {"gAMA", {0, 0, 0xB1, 0x8F}}, {"cHRM", P3Chromaticities}, {"sRGB", {0}}},
     std::nullopt,
     false,
     std::nullopt},
    {"FirstOfEachKept",
     {{"gAMA", {0, 1, 0x86, 0xA0}}, {"gAMA", {0, 0, 0xB1, 0x8F}}, {"sRGB", {1}}, {"sRGB", {2}}, Palette({1, 2, 3})},
     1.0,
     false,
     1},
    {"ShortOrOutOfRangeIgnored",
     {{"gAMA", {0, 0, 0, 0}}, {"cHRM", TBytes(P3Chromaticities.begin(), P3Chromaticities.end() - 1)}, {"sRGB", {4}},
      Palette({1, 2, 3})},
     std::nullopt,
     false,
     std::nullopt},
};

class PngColourChunks : public testing::TestWithParam<TColourChunksCase> {};

// The whole-picture reader and the row reader keep the same values.
TEST_P(PngColourChunks, AreReadBeforeThePaletteOnly)
{
    const TColourChunksCase& c = GetParam();
    std::vector<TChunk> chunks = {Header(3, 2, 8, 3)};
    chunks.insert(chunks.end(), c.Chunks.begin(), c.Chunks.end());
    // The palettes in the cases have a single entry, so each pixel uses index 0.
    chunks.push_back(ImageData({{0, 0, 0, 0}, {0, 0, 0, 0}}));
    chunks.push_back(End());
    const TBytes file = BuildPng(chunks);
    TGLDPNG png;
    LoadFromBytes(png, file);
    TMemoryViewStream stream(file.data(), static_cast<int64_t>(file.size()));
    // The reader is const and no row is asked for, so its metadata must be complete once it is
    // constructed.
    const TGLDPNGRowReader reader(stream);
    // as_const gives both pointers the same type, without which the braced list could not be
    // deduced.
    for (const TPictureMetadata* metadata : {&std::as_const(png.Metadata), &reader.Metadata()}) {
        EXPECT_EQ(metadata->Gamma, c.Gamma);
        EXPECT_EQ(metadata->SrgbIntent, c.SrgbIntent);
        // An ASSERT, so that a missing value ends the test before the optional is dereferenced
        // below.
        ASSERT_EQ(metadata->Chromaticities.has_value(), c.Chromaticities);
        if (c.Chromaticities) {
            // The stored numbers are 0x7A26 = 31270, 0x7D00 = 32000 and 0x1770 = 6000, each
            // divided by 100000. The three picks lie at the start, middle and end of the chunk, so
            // a shifted field would show.
            EXPECT_DOUBLE_EQ(metadata->Chromaticities->WhiteX, 0.3127);
            EXPECT_DOUBLE_EQ(metadata->Chromaticities->RedY, 0.32);
            EXPECT_DOUBLE_EQ(metadata->Chromaticities->BlueY, 0.06);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PngColourChunks, testing::ValuesIn(ColourChunksCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A chunk too short for its fields is passed over; the walk goes on with the next chunk.
TEST(PngReader, ShortChunksAreIgnored)
{
    std::vector<TChunk> chunks = GrayChunks();
    // Grey tRNS and bKGD need two bytes and gAMA needs four, so the first three chunks are too
    // short. The tEXt after them is well formed, and its comment proves that the walk went on.
    chunks.insert(chunks.begin() + 1,
                  {{"tRNS", {7}}, {"bKGD", {}}, {"gAMA", {1, 2}}, {"tEXt", {'k', 0, 'v'}}});
    TGLDPNG png;
    LoadFromBytes(png, BuildPng(chunks));
    EXPECT_FALSE(png.Transparent());
    EXPECT_EQ(png.BackgroundColor(), NoColor);
    EXPECT_EQ(png.Gamma(), 0);
    EXPECT_EQ(png.Comment(), "k\r\nv\r\n");
}

TEST(PngReader, EmptyPaletteAlphaTableIsIgnored)
{
    TGLDPNG png;
    LoadFromBytes(png, PalettePicture({{"tRNS", {}}}));
    // The width shows that the picture was loaded, not merely that nothing transparent was set.
    EXPECT_EQ(png.Width(), 3);
    EXPECT_FALSE(png.Transparent());
    EXPECT_FALSE(png.AlphaChannel());
}

TEST(PngReader, EmptyImageDataChunksArePassedOver)
{
    // Both rows form one zlib stream, which is split after three bytes. The empty chunks before
    // and between the parts must not be taken for the end of the data; the 255 checked below is
    // the very last sample.
    const TBytes compressed = Deflated({0, 0, 64, 0, 128, 255});
    const TBytes first(compressed.begin(), compressed.begin() + 3);
    const TBytes rest(compressed.begin() + 3, compressed.end());
    TGLDPNG png;
    LoadFromBytes(png, BuildPng({Header(2, 2, 8, 0),
                                 {"IDAT", {}},
                                 {"IDAT", first},
                                 {"IDAT", {}},
                                 {"IDAT", rest},
                                 End()}));
    EXPECT_EQ(png.Bitmap().ScanLine(1)[1], 255);
}

TEST(PngReader, MissingEndStillGivesTransparency)
{
    TGLDPNG png;
    // Entry 1 is the only transparent one, since entry 2 lies past the table. The file stops after
    // IDAT, so the transparency must not wait for IEND to be applied.
    LoadFromBytes(png, PalettePicture({{"tRNS", {255, 0}}}, false));
    EXPECT_TRUE(png.Transparent());
    EXPECT_EQ(png.Bitmap().TransparentColor(), PaletteIndexColor + 1);
}

TEST(PngReader, StreamStandsAfterTheEndChunk)
{
    TBytes file = BuildPng(GrayChunks());
    const size_t pictureSize = file.size();
    // Five bytes follow the picture. If the reader has buffered beyond IEND, it must put the
    // stream back so that the next item can be read from there.
    file.insert(file.end(), {1, 2, 3, 4, 5});
    TMemoryViewStream stream(file.data(), static_cast<int64_t>(file.size()));
    TGLDPNG png;
    png.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(pictureSize));
}

TEST(PngReader, UnknownChunksAreSkippedCriticalOnesToo)
{
    std::vector<TChunk> chunks = GrayChunks();
    // A capital first letter marks a chunk as critical in PNG, so ABCD is critical and zzZz is
    // not. A strict decoder would refuse ABCD.
    chunks.insert(chunks.begin() + 1, {{"ABCD", {1, 2, 3}}, {"zzZz", {}}});
    TGLDPNG png;
    LoadFromBytes(png, BuildPng(chunks));
    EXPECT_EQ(png.Bitmap().ScanLine(0)[1], 64);
}

TBytes PresetDictionaryStream()
{
    // zlib header with FDICT set, the dictionary's Adler-32, then data.
    TBytes data = {0x78, 0xBB, 0, 0, 0, 1};
    // The first two bytes of this stream, its own zlib header, are dropped in favour of the one
    // above. 0x78BB is 30907 = 31 x 997, so the header passes zlib's check and the dictionary is
    // what remains to be refused.
    const TBytes rest = Deflated({0, 1});
    data.insert(data.end(), rest.begin() + 2, rest.end());
    return data;
}

constexpr const char* ReadError = "EGLDPNG: Read Image (PNG): Read Error";
constexpr const char* Truncated =
    "EGLDPNG: Read Image (PNG): image data truncated before the last row";
// Told apart from Truncated: here the file ends before any image data, there the data ends before
// the last row.
constexpr const char* TruncatedBeforeData =
    "EGLDPNG: Read Image (PNG): file truncated before the image data";

struct TBrokenCase {
    const char* Name;
    TBytes File;
    std::string Error;
};

// googletest finds this overload by the parameter's type and prints the case name instead of the
// file's bytes.
void PrintTo(const TBrokenCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Meant for sizes up to that of the file; a larger one would append zeros.
TBytes Cut(TBytes file, size_t size)
{
    file.resize(size);
    return file;
}

// Files that hold no complete picture: each fails with its own message.
std::vector<TBrokenCase> BrokenFiles()
{
    // Complete, valid data for a 2 x 2 grey picture, which many cases reuse so that only the
    // defect they are named for is wrong.
    const TBytes compressed = Deflated({0, 0, 64, 0, 128, 255});
    const TChunk data = {"IDAT", compressed};
    // This file has 33 bytes. Cutting 8 of them takes the CRC and the last 4 of the 13 header
    // bytes, so the file ends inside IHDR.
    const TBytes headerOnly = BuildPng({Header(2, 2, 8, 0)});
    // Cutting 10 bytes from this one takes the CRC and the last 6 bytes of compressed data, the
    // same 6 that CompressedDataCut leaves out of an otherwise whole file.
    const TBytes withoutEnd = BuildPng({Header(2, 2, 8, 0), data});
    // 32768 x 8193 is one row over the limit, which equals 32768 x 8192. The huge picture has
    // 256000000 pixels and stays under that limit, so it has to be refused for its data, too small
    // for rows of 64000 bytes. In InterruptedByOtherChunk both halves of the stream are valid, but
    // image data must be consecutive: the tEXt ends it, and the second half does not count.
    return {
        {"NoBytes", {}, "EGLDPNG: PNG LoadStream: no data"},
        {"SignatureOnly", PngSignature(), TruncatedBeforeData},
        {"CutInsideHeader", Cut(headerOnly, headerOnly.size() - 8),
         "EGLDPNG: Read Header(PNG): file truncated inside IHDR"},
        {"CutAfterHeader", headerOnly, TruncatedBeforeData},
        {"WithoutImageData", BuildPng({Header(2, 2, 8, 0), End()}),
         "EGLDPNG: Read Image (PNG): no image data"},
        {"ImageDataBeforeHeader", BuildPng({data, Header(2, 2, 8, 0), End()}),
         "EGLDPNG: Read Image (PNG): image data before IHDR"},
        {"ZeroWidth", BuildPng({Header(0, 2, 8, 0), data, End()}),
         "EGLDPNG: Read Header(PNG): width or height is 0"},
        {"ZeroHeight", BuildPng({Header(2, 0, 8, 0), data, End()}),
         "EGLDPNG: Read Header(PNG): width or height is 0"},
        {"OverThePixelLimit", BuildPng({Header(32768, 8193, 1, 0), data, End()}),
         "EInvalidGraphic: picture of 32768 x 8193 pixels is over the limit of 268435456 pixels"},
        {"FilterTypeFive",
         BuildPng({Header(2, 2, 8, 0), ImageData({{0, 0, 64}, {5, 128, 255}}), End()}), ReadError},
        {"NotZlibData", BuildPng({Header(2, 2, 8, 0), {"IDAT", {1, 2, 3, 4, 5, 6, 7, 8}}, End()}),
         ReadError},
        {"PresetDictionary",
         BuildPng({Header(2, 2, 8, 0), {"IDAT", PresetDictionaryStream()}, End()}), ReadError},
        {"TooFewRows",
         BuildPng({Header(2, 3, 8, 0), ImageData({{0, 0, 64}, {0, 128, 255}}), End()}), Truncated},
        {"CompressedDataCut", BuildPng({Header(2, 2, 8, 0),
                                        {"IDAT", TBytes(compressed.begin(), compressed.end() - 6)},
                                        End()}),
         Truncated},
        {"InterruptedByOtherChunk",
         BuildPng({Header(2, 2, 8, 0),
                   {"IDAT", TBytes(compressed.begin(), compressed.begin() + 4)},
                   {"tEXt", {'a', 0}},
                   {"IDAT", TBytes(compressed.begin() + 4, compressed.end())},
                   End()}),
         Truncated},
        {"FileCut", Cut(withoutEnd, withoutEnd.size() - 10), Truncated},
        // Far more rows than the data could ever inflate to: refused before any allocation.
        {"HugeSidesTinyData", BuildPng({Header(16000, 16000, 8, 6), data, End()}), Truncated},
    };
}

class BrokenFile : public testing::TestWithParam<TBrokenCase> {};

TEST_P(BrokenFile, FailsAndKeepsThePreviousPicture)
{
    TGLDPNG png;
    // The same object gets a good picture first. A failed load must leave size, pixels and
    // transparency as they were, so the reader may replace them only once the new picture is
    // complete.
    LoadFromBytes(png, PalettePicture({{"tRNS", {255, 0}}}));
    const TColor transColor = png.TransColor();
    EXPECT_EQ(LoadError(png, GetParam().File), GetParam().Error);
    EXPECT_EQ(png.Width(), 3);
    EXPECT_EQ(png.Bitmap().PixelFormat(), pf8bit);
    EXPECT_EQ(png.Bitmap().ScanLine(0)[2], 2);
    EXPECT_TRUE(png.Transparent());
    EXPECT_EQ(png.TransColor(), transColor);
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenFile, testing::ValuesIn(BrokenFiles()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A one-pixel header, the tRNS bytes to go with it and the transparent colour that should result.
struct TTransparencyCase {
    const char* Name;
    TChunk Header;
    TBytes Samples;  // the tRNS data
    TColor Want;     // NoColor: the chunk is ignored
};

// A one-pixel picture with a tRNS chunk; the pixel's value does not matter to the chunk.
TBytes TransparencyPicture(const TTransparencyCase& c)
{
    // The sides fill the first eight bytes of IHDR, so depth is byte 8 and colour type byte 9.
    // Type 2 is RGB; the other cases are grey.
    const int channels = c.Header.Data[9] == 2 ? 3 : 1;
    const int depth = c.Header.Data[8];
    // One filter byte and the sample bits rounded up to whole bytes: 2 bytes for grey of depth 1,
    // and 1 + 48 / 8 = 7 for 16-bit RGB.
    const TBytes row(1 + static_cast<size_t>((channels * depth + 7) / 8), 0);
    return BuildPng({c.Header, {"tRNS", c.Samples}, ImageData({row}), End()});
}

class GreyAndColourTransparency : public testing::TestWithParam<TTransparencyCase> {};

TEST_P(GreyAndColourTransparency, TakesOnlySamplesWithinTheBitDepth)
{
    TGLDPNG png;
    LoadFromBytes(png, TransparencyPicture(GetParam()));
    EXPECT_EQ(png.TransColor(), GetParam().Want);
    EXPECT_EQ(png.Transparent(), GetParam().Want != NoColor);
}

// Samples are two bytes, high byte first, whatever the depth. Each small depth is tried with its
// largest level and the one above, as 15 and 16 at depth 4. Levels are not scaled up: 15 gives
// 0x0F0F0F. At depth 16 the high byte is taken, so 0xABCD gives 0xAB. For RGB one sample out of
// range, here blue 0x0103, drops the whole chunk. Red is the lowest byte of the colour, so 1, 2, 3
// gives 0x030201.
INSTANTIATE_TEST_SUITE_P(
    Samples, GreyAndColourTransparency,
    testing::Values(
        TTransparencyCase{"Grey1Level1", Header(1, 1, 1, 0), {0, 1}, 0x010101},
        TTransparencyCase{"Grey1Level2", Header(1, 1, 1, 0), {0, 2}, NoColor},
        TTransparencyCase{"Grey2Level3", Header(1, 1, 2, 0), {0, 3}, 0x030303},
        TTransparencyCase{"Grey2Level4", Header(1, 1, 2, 0), {0, 4}, NoColor},
        TTransparencyCase{"Grey4Level15", Header(1, 1, 4, 0), {0, 15}, 0x0F0F0F},
        TTransparencyCase{"Grey4Level16", Header(1, 1, 4, 0), {0, 16}, NoColor},
        TTransparencyCase{"Grey8Level255", Header(1, 1, 8, 0), {0, 255}, 0xFFFFFF},
        TTransparencyCase{"Grey8Level256", Header(1, 1, 8, 0), {1, 0}, NoColor},
        TTransparencyCase{"Grey16TakesItsHighByte", Header(1, 1, 16, 0), {0xAB, 0xCD}, 0xABABAB},
        TTransparencyCase{"Rgb8", Header(1, 1, 8, 2), {0, 1, 0, 2, 0, 3}, 0x030201},
        TTransparencyCase{"Rgb8BlueWide", Header(1, 1, 8, 2), {0, 1, 0, 2, 1, 3}, NoColor},
        TTransparencyCase{"Rgb16TakesHighBytes", Header(1, 1, 16, 2), {1, 9, 2, 9, 3, 9},
                          0x030201}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PngReader, MacBinaryHeaderIsSkippedWhenChecked)
{
    // 128 bytes stand before the PNG signature, zero except for byte 1.
    TBytes file(128, 0);
    file[1] = 5;
    const TBytes picture = BuildPng(GrayChunks());
    file.insert(file.end(), picture.begin(), picture.end());
    TGLDPNG png;
    // Nothing has been set on the object yet, so the check is on by default. Once it is turned
    // off, the same bytes are refused because they do not start with the signature.
    LoadFromBytes(png, file);
    EXPECT_EQ(png.Bitmap().ScanLine(1)[1], 255);
    png.SetMacBinaryCheck(false);
    EXPECT_EQ(LoadError(png, file), "EGLDPNG: PNG LoadStream: Not PNG Format");
}

TEST(PngReader, RowKeyEventsUndoTheWritersTransform)
{
    TGLDPNG writer;
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 15; ++x) bitmap.ScanLine(y)[x] = static_cast<uint8_t>(x * 16 + y);
    writer.Assign(&bitmap);
    writer.SetFilter(fiPaeth);
    writer.SetRowKey("secret");
    // XOR undoes itself, so the same function serves for encoding and decoding. The mask depends
    // on key and row number, so decoding only works if the reader passes the same values as the
    // writer.
    const auto scramble = [](TObject*, uint8_t* buffer, int64_t size, int64_t row,
                             const std::string& key) {
        for (int64_t i = 0; i < size; ++i)
            buffer[i] ^= static_cast<uint8_t>(key[static_cast<size_t>(i) % key.size()] + row);
    };
    writer.OnEncodeRow = scramble;
    const TBytes file = SaveToBytes(writer);
    // at(0) throws, and so fails the test, if the writer left out the tpNg chunk.
    EXPECT_EQ(ChunksOfType(ListChunks(file), "tpNg").at(0).Data[4], 1);

    TGLDPNG plain;
    // Without key and handlers the file still loads without an error; only the pixels differ.
    LoadFromBytes(plain, file);
    EXPECT_NE(plain.Bitmap().ScanLine(2)[4], bitmap.ScanLine(2)[4]);

    TGLDPNG keyed;
    keyed.SetRowKey("wrong");
    std::string proposed;
    // The handler is offered the key set on the object and may replace it. Rows come out right
    // only if the replacement, and not "wrong", reaches OnDecodeRow.
    keyed.OnRowKeyRequest = [&](TObject*, std::string& key) {
        proposed = key;
        key = "secret";
    };
    keyed.OnDecodeRow = scramble;
    LoadFromBytes(keyed, file);
    EXPECT_EQ(proposed, "wrong");
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(TBytes(keyed.Bitmap().ScanLine(y), keyed.Bitmap().ScanLine(y) + 15),
                  TBytes(bitmap.ScanLine(y), bitmap.ScanLine(y) + 15))
            << "row " << y;
}

TEST(PngReader, FileAndMemoryStreamsGiveTheSamePicture)
{
    // Larger than the 64 KiB buffer, so file reads refill it many times.
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    // 200 rows of 900 bytes are 180000 bytes of samples, nearly three times the buffer.
    bitmap.SetSize(300, 200);
    // A fixed seed gives the same noise on each run. Noise hardly compresses, so the file stays
    // large too; the unsigned arithmetic wraps by definition.
    uint32_t state = 1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 900; ++x) {
            state = state * 1103515245u + 12345u;
            bitmap.ScanLine(y)[x] = static_cast<uint8_t>(state >> 16);
        }
    TGLDPNG written;
    written.Assign(&bitmap);
    written.SetCompressLevel(pcStore);
    TempDir dir;
    written.StoreToFile(dir.File("p.png"));
    TGLDPNG fromFile;
    fromFile.LoadFromFile(dir.File("p.png"));
    TGLDPNG fromMemory;
    LoadFromBytes(fromMemory, ReadBytes(dir.File("p.png")));
    for (int y = 0; y < 200; ++y) {
        // An ASSERT, so that the first wrong row ends the test instead of up to 200 rows being
        // reported.
        ASSERT_EQ(std::memcmp(fromFile.Bitmap().ScanLine(y), bitmap.ScanLine(y), 900), 0)
            << "row " << y;
        ASSERT_EQ(std::memcmp(fromMemory.Bitmap().ScanLine(y), bitmap.ScanLine(y), 900), 0)
            << "row " << y;
    }
}

}  // namespace
