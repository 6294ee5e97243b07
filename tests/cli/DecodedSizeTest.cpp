#include <gtest/gtest.h>

#include <cstdint>

#include "DecodedSize.h"
#include "JpegFixture.h"
#include "TempDir.h"

namespace {

const std::string Data = VESK_TEST_DATA_DIR;
const std::string PngSuite = std::string(VESK_TEST_DATA_DIR) + "/pngsuite";

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }

std::vector<uint8_t> Head(const std::string& path, size_t count)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes.resize(std::min(count, bytes.size()));
    return bytes;
}

// Where the baseline frame header of a JPEG file starts.
size_t FrameHeaderAt(const std::vector<uint8_t>& jpeg)
{
    for (size_t at = 2; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) return at;
    return jpeg.size();
}

}  // namespace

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
    const Row rows[] = {
        {"empty", {}},
        {"text", Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'})},
        {"png signature only", Head(PngSuite + "/basn0g08.png", 8)},
        {"png cut in IHDR", Head(PngSuite + "/basn0g08.png", 20)},
        {"png without IHDR first", [] {
             std::vector<uint8_t> bytes = ReadBytes(PngSuite + "/basn0g08.png");
             bytes[12] = 'g';
             return bytes;
         }()},
        {"jpeg start only", Bytes({0xFF, 0xD8})},
        {"jpeg cut in APP1", {jpegWithApp1.begin(), jpegWithApp1.begin() + 1000}},
        {"jpeg cut in frame header", Head(folder.File("app1.jpg"), FrameHeaderAt(jpegWithApp1) + 6)},
        {"jpeg segment length 0", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xC0, 0x00,
                                         0x11, 0x08, 0x00, 0x10, 0x00, 0x10})},
        {"jpeg without marker", Bytes({0xFF, 0xD8, 0x12, 0x34, 0x00, 0x10})},
        {"bmp cut in header", Head(Data + "/bmp/v3-24bit.bmp", 20)},
        {"bmp negative width", [] {
             std::vector<uint8_t> bytes = ReadBytes(Data + "/bmp/v3-24bit.bmp");
             bytes[21] = 0xFF;
             return bytes;
         }()},
        {"gif cut in screen", Head(Data + "/spi/gif-palette.gif", 8)},
    };
    for (const Row& row : rows) {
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
    for (size_t at : {16, 20}) png[at] = 0xFF;  // width and height above 2^31
    WriteBytes(folder.File("huge.png"), png);
    EXPECT_EQ(EstimatedConversionBytes(folder.File("huge.png")), UINT64_MAX);
    EXPECT_GT(EstimatedConversionBytes(PngSuite + "/basn0g08.png"), uint64_t{32} * 32)
        << "a picture takes at least a byte per pixel";
}
