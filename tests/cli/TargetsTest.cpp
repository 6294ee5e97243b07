/*
 * Runs the command-line program on prepared sources and decodes what it wrote, to check JPEG
 * settings, resized dimensions, pixels and expanded LZ files. Each test builds an argument list,
 * converts into a fresh folder or the fixture's own, asserts exit status 0 and then inspects the
 * targets. Expectations are worked out apart from the program: known colours, reference decodings,
 * stored bytes or computed sizes.
 */
#include "CliProgramFixture.h"
#include "PictureOracles.h"

namespace {

// The colour at the middle of each quadrant of a picture made by WriteQuadrantsBmp.
void ExpectQuadrants(const TDecoded& picture, int tolerance, const std::string& label)
{
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
            // The middles lie at one and three quarters of each side: for 64 x 48 that is x 16 and
            // 48, y 12 and 36. This keeps the samples away from the quadrant borders, where lossy
            // coding or resizing mixes colours.
            const uint8_t* pixel = picture.Pixel((2 * column + 1) * picture.Width / 4,
                                                 (2 * row + 1) * picture.Height / 4);
            const QColor expected = QuadrantColour(column, row);
            EXPECT_NEAR(pixel[0], expected.red(), tolerance) << label << " " << column << "," << row;
            EXPECT_NEAR(pixel[1], expected.green(), tolerance) << label << " " << column << "," << row;
            EXPECT_NEAR(pixel[2], expected.blue(), tolerance) << label << " " << column << "," << row;
        }
}

// libjpeg's first luminance quantizer (16 at quality 50) scaled as libjpeg scales it for quality.
unsigned ExpectedFirstQuantizer(int quality)
{
    // The 50 rounds to nearest, and the clamp keeps the value within a baseline table's 1 to 255.
    // Quality 80 scales by 40, giving 690 / 100 = 6; quality 5 scales by 1000, giving 160; quality
    // 100 scales by 0, which would give 0 and is raised to 1.
    return static_cast<unsigned>(std::clamp((16 * jpeg_quality_scaling(quality) + 50) / 100, 1, 255));
}

}  // namespace

TEST_F(CliProgramTest, JpegTargetsHaveTheQualityAndProgression)
{
    struct Row {
        int quality;
        bool progressive;
    };
    const Row rows[] = {{80, false}, {70, true}, {5, false}, {100, true}};
    const std::string source = WriteQuadrantsBmp("quadrants.bmp", 64, 48);
    for (const Row& row : rows) {
        // Every row writes quadrants.jpg, so each needs its own folder; in a shared one a later
        // row would meet the target of an earlier one.
        TempDir folder;
        std::vector<std::string> arguments = {"--quality", std::to_string(row.quality), source};
        if (row.progressive) arguments.push_back("--progressive");
        const TCliResult run = ConvertInto(folder, arguments);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const TDecodedJpeg jpeg = DecodeJpeg(folder.File("quadrants.jpg"));
        ASSERT_TRUE(jpeg.Read) << row.quality;
        EXPECT_EQ(jpeg.Width, 64);
        EXPECT_EQ(jpeg.Height, 48);
        EXPECT_EQ(jpeg.Components, 3);
        EXPECT_EQ(jpeg.Progressive, row.progressive) << row.quality;
        EXPECT_EQ(jpeg.FirstQuantizer, ExpectedFirstQuantizer(row.quality)) << row.quality;
        // Quality 5 quantizes so coarsely that even flat colours shift, hence the wide tolerance
        // for it; the other rows must stay within 8.
        ExpectQuadrants(jpeg, row.quality >= 70 ? 8 : 40, "quality " + std::to_string(row.quality));
    }
}

// Optimised Huffman tables change the file's size, never its pixels; the sampling is the one asked.
TEST_F(CliProgramTest, JpegTargetsTakeTheirSamplingAndHuffmanTables)
{
    struct Row {
        std::vector<std::string> options;
        std::pair<int, int> sampling;
        bool smaller;  // libjpeg makes a progressive file's tables for it anyway
    };
    // The pairs are the luma sampling factors, horizontal then vertical: 1,1 keeps chroma at full
    // resolution, 2,1 halves it across, and 2,2 halves it both ways. The first row, with no
    // options, pins the default to 2,2.
    const Row rows[] = {
        {{}, {2, 2}, true},
        {{"--sampling", "444"}, {1, 1}, true},
        {{"--sampling", "422"}, {2, 1}, true},
        {{"--sampling", "420", "--progressive"}, {2, 2}, false},
    };
    const std::string source = CopySource(TestData + "/photo/photo.jpg", "photo.jpg");
    for (const Row& row : rows) {
        std::string label = "default";
        for (const std::string& option : row.options) label += " " + option;
        TempDir standard;
        TempDir optimised;
        std::vector<std::string> arguments = row.options;
        arguments.push_back(source);
        ASSERT_EQ(ConvertInto(standard, arguments).Status, 0) << label;
        // The second run repeats the first with this one option added, so any difference between
        // the two files comes from it.
        arguments.push_back("--optimize");
        ASSERT_EQ(ConvertInto(optimised, arguments).Status, 0) << label;
        const TDecodedJpeg plain = DecodeJpeg(standard.File("photo.jpg"));
        const TDecodedJpeg small = DecodeJpeg(optimised.File("photo.jpg"));
        // Both files must have decoded before their pixels are compared, since two failed
        // decodings could compare equal.
        ASSERT_TRUE(plain.Read && small.Read) << label;
        EXPECT_EQ(plain.LumaSampling, row.sampling) << label;
        EXPECT_EQ(small.LumaSampling, row.sampling) << label;
        EXPECT_TRUE(plain.Rgba == small.Rgba) << label << ": the optimised tables changed the pixels";
        const auto optimisedSize = std::filesystem::file_size(optimised.File("photo.jpg"));
        const auto standardSize = std::filesystem::file_size(standard.File("photo.jpg"));
        EXPECT_TRUE(row.smaller ? optimisedSize < standardSize : optimisedSize == standardSize)
            << label << ": " << optimisedSize << " against " << standardSize << " bytes";
    }
}

// A photograph stored on its side (64 x 48 upright, stored 48 x 64) is turned before it is sized.
TEST_F(CliProgramTest, ResizesApplyToTheUprightPicture)
{
    struct Row {
        std::vector<std::string> options;
        int width;
        int height;
    };
    // Sizes follow from the upright 64 x 48. Fitting into 40x20 is bound by the height: 20 / 48 of
    // 64 is 26.67, rounded to 27. A short edge of 16 divides by 3, and 21.33 becomes 21. Without
    // auto-orientation the percentages apply to the stored 48 x 64, giving 24 x 16. The last row
    // would have to grow, so it keeps its size.
    const Row rows[] = {
        {{"--resize", "50,25"}, 32, 12},
        {{"--fit", "40x20"}, 27, 20},
        {{"--long-edge", "16"}, 16, 12},
        {{"--short-edge", "16"}, 21, 16},
        {{"--resize", "50,25", "--no-auto-orient"}, 24, 16},
        {{"--long-edge", "640", "--no-enlarge"}, 64, 48},
    };
    const std::string source = CopySource(TestData + "/photo/orient-6.jpg", "orient-6.jpg");
    for (const Row& row : rows) {
        TempDir folder;
        std::vector<std::string> arguments = row.options;
        arguments.insert(arguments.end(), {"--to", "png", source});
        ASSERT_EQ(ConvertInto(folder, arguments).Status, 0) << row.options.front();
        const TDecoded written = DecodePng(folder.File("orient-6.png"));
        // Stops here on an unreadable target, so that the size checks below compare real
        // dimensions.
        ASSERT_TRUE(written.Read);
        EXPECT_EQ(written.Width, row.width) << row.options.front() << " " << row.options.back();
        EXPECT_EQ(written.Height, row.height) << row.options.front() << " " << row.options.back();
    }
}

TEST_F(CliProgramTest, PngTargetsHoldTheSourcePixels)
{
    struct Row {
        std::string source;
        TDecoded expected;  // an independent decoding of the source
    };
    // The references are read from the original test data, not from the copies handed to the
    // program. The .rgba files hold bare pixels, so their width and height are given here.
    const Row rows[] = {
        {CopySource(TestData + "/bmp/core-24bit.bmp", "core-24bit.bmp"),
         ExpectedPixels(TestData + "/bmp/core-24bit.rgba", 9, 5)},
        {CopySource(TestData + "/bmp/v3-8bit.bmp", "v3-8bit.bmp"),
         ExpectedPixels(TestData + "/bmp/v3-8bit.rgba", 17, 9)},
        {CopySource(TestData + "/bmp/v3-rle4.bmp", "v3-rle4.bmp"),
         ExpectedPixels(TestData + "/bmp/v3-rle4.rgba", 11, 3)},
        {CopySource(PngSuite + "/basn3p08.png", "basn3p08.png"), DecodePng(PngSuite + "/basn3p08.png")},
        {CopySource(PngSuite + "/basn2c08.png", "basn2c08.png"), DecodePng(PngSuite + "/basn2c08.png")},
        {CopySource(PngSuite + "/basi0g08.png", "basi0g08.png"), DecodePng(PngSuite + "/basi0g08.png")},
    };
    std::vector<std::string> arguments = {"--to", "png"};
    // All sources go through one run into one folder, and targets are found again by stem. A row
    // added here therefore needs a stem no other row has.
    for (const Row& row : rows) arguments.push_back(row.source);
    const TCliResult run = Convert(arguments);
    ASSERT_EQ(run.Status, 0) << run.Err;
    for (const Row& row : rows) {
        const std::string name = std::filesystem::path(row.source).stem().string();
        // Checks the reference first, so a fixture that cannot be read is not mistaken for a wrong
        // conversion.
        ASSERT_TRUE(row.expected.Read) << name;
        const TDecoded png = DecodePng(out.File(name + ".png"));
        ASSERT_TRUE(png.Read) << name;
        EXPECT_EQ(png.Width, row.expected.Width) << name;
        EXPECT_EQ(png.Height, row.expected.Height) << name;
        EXPECT_EQ(png.Rgba, row.expected.Rgba) << name;
    }
}

TEST_F(CliProgramTest, ResizedBitmapTargetsUseThePercentages)
{
    const std::string quadrants = WriteQuadrantsBmp("quadrants.bmp", 40, 40);
    const std::string palette = CopySource(TestData + "/bmp/v3-8bit.bmp", "palette.bmp");
    const std::string png = CopySource(PngSuite + "/basn2c08.png", "png.png");
    // The first percentage scales the width and the second the height, so 40 x 40 becomes 20 x 30;
    // unequal values would expose a swap. The three sources cover a bitmap made here, a palette
    // bitmap and a PNG.
    const TCliResult run = Convert({"--to", "bmp", "--resize", "50,75", quadrants, palette, png});
    ASSERT_EQ(run.Status, 0) << run.Err;

    const TDecoded resized = DecodeBmp(out.File("quadrants.bmp"));
    ASSERT_TRUE(resized.Read);
    EXPECT_EQ(resized.Width, 20);
    EXPECT_EQ(resized.Height, 30);
    // No tolerance is needed: bitmaps are lossless, and the sampled points, x 5 and 15, y 7 and
    // 22, lie well inside their flat quadrants.
    ExpectQuadrants(resized, 0, "quadrants");
    struct Row {
        const char* name;
        int width;
        int height;
    };
    // Percentages round down: the 17 x 9 palette picture would be 8.5 x 6.75 and becomes 8 x 6,
    // unlike the fitted size above, which rounds to nearest. The 32 x 32 PNG divides evenly into
    // 16 x 24.
    for (const Row& row : {Row{"palette.bmp", 8, 6}, Row{"png.bmp", 16, 24}}) {
        const TDecoded bitmap = DecodeBmp(out.File(row.name));
        ASSERT_TRUE(bitmap.Read) << row.name;
        EXPECT_EQ(bitmap.Width, row.width) << row.name;
        EXPECT_EQ(bitmap.Height, row.height) << row.name;
    }
}

TEST_F(CliProgramTest, LzTargetsAreTheExpandedFilesUnderTheSourceNames)
{
    const char* names[] = {"binary", "empty", "one", "repeat", "short", "text"};
    std::vector<std::string> arguments = {"--to", "lz"};
    // These sources are passed straight from the test data, without a copy in the fixture's
    // folder.
    for (const char* name : names) arguments.push_back(TestData + "/lz/" + name + ".bin_");
    const TCliResult run = Convert(arguments);
    ASSERT_EQ(run.Status, 0) << run.Err;
    for (const char* name : names) {
        // The target keeps the source's name, trailing underscore included, though it holds the
        // expanded bytes. Asserting that it exists first reports a missing target as missing, not
        // as a difference in content.
        ASSERT_TRUE(std::filesystem::exists(out.File(std::string(name) + ".bin_"))) << name;
        EXPECT_EQ(ReadBytes(out.File(std::string(name) + ".bin_")),
                  ReadBytes(TestData + "/lz/" + name + ".orig"))
            << name;
    }
}
