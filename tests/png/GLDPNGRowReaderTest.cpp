// The PNG row reader against TGLDPNG's whole-picture decoding: identical rows for every file it
// can stream (among them the PngSuite files that qualify), the same failure for every file cut
// short or damaged, and the same metadata even when it follows the image data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "GLDPNG.h"
#include "GLDPNGRowReader.h"
#include "PngFiles.h"
#include "RowSourceChecks.h"
#include "ScopedPixelLimit.h"
#include "TempDir.h"

namespace {

const std::string SuiteFolder = VESK_TEST_DATA_DIR "/pngsuite/";
const std::string PhotoPng = VESK_TEST_DATA_DIR "/photo/photo.png";

// A noisy truecolour picture whose image data spans several chunks.
TBytes LargeTruecolour()
{
    TBitmap bitmap;
    bitmap.SetImage(NewBitmapImage(257, 300, pf24bit));
    std::mt19937 random(5);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < 3 * bitmap.Width(); ++x) bitmap.ScanLine(y)[x] = static_cast<uint8_t>(random() % 4 + x);
    TGLDPNG png;
    png.Assign(&bitmap);
    png.SetFilter(fiAdaptive);
    return SaveToBytes(png);
}

// The photo's chunks with its metadata moved behind the image data.
TBytes MetadataAfterImageData()
{
    std::vector<TChunk> kept;
    std::vector<TChunk> moved;
    for (const TChunk& chunk : ListChunks(ReadBytes(PhotoPng)))
        (chunk.Type == "eXIf" || chunk.Type == "iTXt" ? moved : kept).push_back(chunk);
    kept.insert(kept.end() - 1, moved.begin(), moved.end());
    return BuildPng(kept);
}

TBytes CutTo(TBytes bytes, size_t size)
{
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

// A byte of the compressed data changed, far enough in that some rows decode first.
TBytes DamagedImageData()
{
    std::vector<TChunk> chunks = ListChunks(LargeTruecolour());
    for (TChunk& chunk : chunks)
        if (chunk.Type == "IDAT") {
            chunk.Data[chunk.Data.size() / 2] ^= 0x5A;
            break;
        }
    return BuildPng(chunks);
}

// A second header after the image data: the rows decode, then the file fails.
TBytes SecondHeaderAfterImageData()
{
    std::vector<TChunk> chunks = ListChunks(LargeTruecolour());
    chunks.insert(chunks.end() - 1, Header(4, 4, 8, 2));
    return BuildPng(chunks);
}

TBytes HugeDeclaredSize()
{
    std::vector<TChunk> chunks = ListChunks(LargeTruecolour());
    chunks.front() = Header(0x7FFFFFFF, 0x7FFFFFFF, 8, 2);
    return BuildPng(chunks);
}

struct TPngCase {
    std::string Name;
    std::function<TBytes()> Bytes;
};

std::vector<TPngCase> PngCases()
{
    std::vector<TPngCase> cases = {
        {"ManyImageDataChunks", LargeTruecolour},
        {"Photo", [] { return ReadBytes(PhotoPng); }},
        {"MetadataAfterImageData", MetadataAfterImageData},
        {"CutInTheImageData", [] { return CutTo(LargeTruecolour(), 60000); }},
        {"CutAfterTheImageData", [] { auto b = LargeTruecolour(); return CutTo(b, b.size() - 12); }},
        {"CutBeforeTheImageData", [] { return CutTo(LargeTruecolour(), 40); }},
        {"CutInTheSignature", [] { return CutTo(LargeTruecolour(), 5); }},
        {"Empty", [] { return TBytes{}; }},
        {"DamagedImageData", DamagedImageData},
        {"SecondHeaderAfterImageData", SecondHeaderAfterImageData},
        {"HugeDeclaredSize", HugeDeclaredSize},
    };
    std::vector<std::string> suite;
    for (const auto& entry : std::filesystem::directory_iterator(SuiteFolder))
        if (entry.path().extension() == ".png") suite.push_back(entry.path().filename().string());
    std::sort(suite.begin(), suite.end());
    for (const std::string& name : suite)
        cases.push_back({"Suite_" + std::filesystem::path(name).stem().string(),
                         [name] { return ReadBytes(SuiteFolder + name); }});
    return cases;
}

TRowsOutcome WholeOutcome(const std::string& path)
{
    return OutcomeOf([&] {
        TGLDPNG png;
        png.LoadFromFile(path);
        const TBitmap& bitmap = png.Bitmap();
        if (bitmap.PixelFormat() != pf24bit || png.AlphaChannel() || png.Transparent() || bitmap.Transparent())
            throw std::runtime_error("not 24-bit rows");
        return PackedRows(bitmap);
    });
}

// The reader takes only 8-bit, non-interlaced files of the ones the whole decoding holds as 24-bit
// rows; it declines the others (16-bit and interlaced truecolour among them) with this text.
const std::string Declined = "declined";

TRowsOutcome StreamedOutcome(const std::string& path, int strip)
{
    return OutcomeOf([&] {
        TFileStream stream(path, fmOpenRead);
        TGLDPNGRowReader reader(stream);
        if (!reader.GivesBgrRows()) throw std::runtime_error(Declined);
        return PullRows(reader, strip);
    });
}

class GLDPNGRowReaderTest : public testing::TestWithParam<TPngCase> {};

TEST_P(GLDPNGRowReaderTest, GivesTheWholeDecodingsRowsOrFailure)
{
    const TScopedPixelLimit limit(DefaultMaxPicturePixels);
    TempDir folder;
    const std::string path = folder.File("source.png");
    WriteBytes(path, GetParam().Bytes());
    ExpectRowsOfWholeReader(path, WholeOutcome, StreamedOutcome, Declined);
}

INSTANTIATE_TEST_SUITE_P(Files, GLDPNGRowReaderTest, testing::ValuesIn(PngCases()),
                         [](const auto& info) { return info.param.Name; });

class GLDPNGRowReaderMetadataTest : public testing::TestWithParam<TPngCase> {};

TEST_P(GLDPNGRowReaderMetadataTest, GathersTheMetadataTheWholeDecodingKeeps)
{
    TempDir folder;
    const std::string path = folder.File("source.png");
    WriteBytes(path, GetParam().Bytes());
    TGLDPNG whole;
    whole.LoadFromFile(path);
    TFileStream stream(path, fmOpenRead);
    const TGLDPNGRowReader reader(stream);
    const TPictureMetadata& streamed = reader.Metadata();
    EXPECT_FALSE(streamed.Exif.empty());
    EXPECT_FALSE(streamed.Xmp.empty());
    EXPECT_EQ(streamed.Exif, whole.Metadata.Exif);
    EXPECT_EQ(streamed.Xmp, whole.Metadata.Xmp);
    EXPECT_EQ(streamed.Icc, whole.Metadata.Icc);
    EXPECT_EQ(streamed.Warnings, whole.Metadata.Warnings);
    EXPECT_EQ(streamed.StoredOrientationKept, whole.Metadata.StoredOrientationKept);
    ASSERT_TRUE(streamed.Resolution.has_value());
    EXPECT_EQ(streamed.Resolution->X, whole.Metadata.Resolution->X);
    EXPECT_EQ(streamed.Resolution->Y, whole.Metadata.Resolution->Y);
}

INSTANTIATE_TEST_SUITE_P(Photos, GLDPNGRowReaderMetadataTest,
                         testing::Values(TPngCase{"BeforeImageData", [] { return ReadBytes(PhotoPng); }},
                                         TPngCase{"AfterImageData", MetadataAfterImageData}),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
