// What the program writes as WebP or AVIF it reads back through the plug-in that reads the format:
// a lossless picture's pixels with their alpha, and a photograph's metadata.
#include "CliProgramFixture.h"
#include "PictureOracles.h"

TEST_F(CliProgramTest, WebpAndAvifTargetsReadBackThroughTheirPlugins)
{
    const std::string alpha = PngSuiteSourceWithoutGamma("basn6a08");
    const std::string photo = CopySource(TestData + "/photo/photo.jpg", "photo.jpg");
    for (const char* kind : {"webp", "avif"}) {
        SCOPED_TRACE(kind);
        const std::string extension = std::string(".") + kind;
        TempDir written;
        ASSERT_EQ(ConvertInto(written, {"--to", kind, "--lossless", alpha}).Status, 0);
        TempDir png;
        const TCliResult back = ConvertInto(png, {"--to", "png", written.File("basn6a08" + extension)});
        ASSERT_EQ(back.Status, 0) << back.Err;
        EXPECT_EQ(LargestDifference(DecodePng(png.File("basn6a08.png")), DecodePng(alpha)), 0);

        ASSERT_EQ(ConvertInto(written, {"--to", kind, photo}).Status, 0);
        const std::string target = written.File("photo" + extension);
        const TCliResult info = RunCli({"info", photo, target});
        ASSERT_EQ(info.Status, 0) << info.Err;
        const std::string carried = "ICC profile \"VeskConv test RGB\", EXIF yes, XMP yes, location yes";
        EXPECT_TRUE(Contains(info.Out, photo + ": orientation none, " + carried)) << info.Out;
        EXPECT_TRUE(Contains(info.Out, target + ": orientation none, " + carried)) << info.Out;
    }
}
