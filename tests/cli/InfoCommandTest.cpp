/*
 * Runs the converter's info command on real files and compares its standard output, error output
 * and exit status with what is expected. One test passes a list of readable files in a single call
 * and wants two exact lines for each, in argument order. The other mixes unreadable files with a
 * good one and wants the failures kept to the error output.
 */
#include "CliProgramFixture.h"

TEST_F(CliProgramTest, InfoDescribesEachFile)
{
    const std::string jpeg = WriteJpegSource("photo.jpg", {37, 23, false, 0});
    // The name ends in .tiff but the expected row says GIF, so the format has to come from the
    // content, not the extension.
    const std::string gif = CopySource(TestData + "/spi/gif-palette.gif", "really-a-gif.tiff");
    // Each file's second line tells its metadata; none of these carries any but the TIFF file,
    // whose first directory is read as EXIF.
    const std::string noMetadata = "orientation none, no ICC profile, EXIF no, XMP no, location no";
    struct Row {
        std::string file;
        std::string description;
        std::string metadata;
    };
    const Row rows[] = {
        // Palette entry 0 (white) is transparent by its tRNS chunk.
        {PngSuite + "/tbbn3p08.png",
         "PNG, TGLDPNG, 32 x 32, 8 bits per pixel, 246 palette entries, transparent colour #FFFFFF", noMetadata},
        {PngSuite + "/basn6a08.png", "PNG, TGLDPNG, 32 x 32, 24 bits per pixel, no palette, alpha channel", noMetadata},
        {jpeg, "JPEG, TJPEGImage, 37 x 23, 24 bits per pixel, no palette, no transparency", noMetadata},
        {TestData + "/bmp/v3-8bit.bmp", "BMP, TBitmap, 17 x 9, 8 bits per pixel, 256 palette entries, no transparency",
         noMetadata},
        {TestData + "/bmp/core-24bit.bmp", "BMP, TBitmap, 9 x 5, 24 bits per pixel, no palette, no transparency",
         noMetadata},
        // The largest-depth 32 x 32 entry of the icon is the one shown.
        {TestData + "/icon/multi.ico", "ICO, TIcon, 32 x 32, 32 bits per pixel, no palette, mask", noMetadata},
        // The plug-ins' formats by their own description, with the plug-in that read them.
        {gif, "GIF picture (plug-in gif.spi), TSPIBitmap, 13 x 7, 8 bits per pixel, 16 palette entries, no transparency",
         noMetadata},
        {TestData + "/spi/tiff-rgb.tif",
         "TIFF picture (plug-in tiff.spi), TSPIBitmap, 37 x 23, 24 bits per pixel, no palette, no transparency",
         "orientation 1, no ICC profile, EXIF yes, XMP no, location no"},
    };
    std::vector<std::string> arguments = {"info"};
    std::string expected;
    for (const Row& row : rows) {
        arguments.push_back(row.file);
        // The path is expected exactly as it was passed, at the head of both lines.
        expected += row.file + ": " + row.description + "\n" + row.file + ": " + row.metadata + "\n";
    }
    const TCliResult run = RunCli(arguments);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, expected);
    EXPECT_EQ(run.Err, "");
}

TEST_F(CliProgramTest, InfoOnAnUnreadableFileFailsWithTheErrorText)
{
    // The hex escape ends at P, which is no hex digit, so the junk begins like a PNG signature and
    // then departs from it.
    const std::string junk = WriteSource("junk.png", "\x89PNG not really");
    const std::string missing = in.File("missing.bmp");
    const std::string good = TestData + "/bmp/core-24bit.bmp";
    // The good file stands between the two bad ones, so its lines appear only if the first failure
    // does not end the run.
    const TCliResult run = RunCli({"info", junk, good, missing});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, good + ": BMP, TBitmap, 9 x 5, 24 bits per pixel, no palette, no transparency\n" + good +
                           ": orientation none, no ICC profile, EXIF no, XMP no, location no\n")
        << "a readable file is still described";
    for (const std::string& bad : {junk, missing}) {
        const size_t line = run.Err.find(bad + ": ");
        // Stops the test here, since the sum below would wrap around if the name were not found.
        ASSERT_NE(line, std::string::npos) << run.Err;
        const size_t end = run.Err.find('\n', line);
        // With an 8-character name at position 0 the text starts at 10, so a newline at 10 means
        // an empty message and fails.
        EXPECT_GT(end, line + bad.size() + 2) << "an error text follows the name: " << run.Err;
    }
}
