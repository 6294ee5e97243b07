/*
 * Runs the command-line converter on pictures that plug-ins read and checks its exit status, its
 * console text and the files it leaves. The tests cover the limit on a picture's pixels, plug-ins
 * that cannot be used, and newer formats compared with stored pixels. Sources copied for a test go
 * into the fixture's folder. Targets go to the shared output folder, or to a fresh one for each
 * table row so that rows cannot see each other's files.
 */
#include <cstdlib>
#include <filesystem>

#include "BombTiff.h"
#include "CliProgramFixture.h"
#include "PictureOracles.h"

// The limit is inclusive: 13 x 7 is 91 pixels, so 90 refuses the picture, 91 lets it through and 0
// turns the check off. Under the default, 18000 x 18000 is 324000000 pixels, more than 268435456.
TEST_F(CliProgramTest, ThePixelLimitRefusesAPictureFromItsHeader)
{
    const std::string gif = CopySource(TestData + "/spi/gif-palette.gif", "small.gif");  // 13 x 7
    const std::string bomb = in.File("bomb.tif");
    WriteBombTiff(bomb);
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::string source;
        std::string failure;  // empty: converted
    };
    const Row rows[] = {
        {"a bomb under the default limit", {}, bomb,
         "picture of 18000 x 18000 pixels is over the limit of 268435456 pixels"},
        {"one pixel over the limit", {"--max-pixels", "90"}, gif,
         "picture of 13 x 7 pixels is over the limit of 90 pixels"},
        {"exactly the limit", {"--max-pixels", "91"}, gif, ""},
        {"no limit", {"--max-pixels", "0"}, gif, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Several rows aim at the same small.png, so a shared folder would let one row's target
        // satisfy or spoil the checks of another.
        TempDir folder;
        std::vector<std::string> arguments = row.options;
        arguments.insert(arguments.end(), {"--to", "png", row.source});
        const TCliResult run = ConvertInto(folder, arguments);
        const std::string target = folder.File(std::filesystem::path(row.source).stem().string() + ".png");
        if (row.failure.empty()) {
            EXPECT_EQ(run.Status, 0) << run.Err;
            EXPECT_TRUE(std::filesystem::exists(target)) << run.Err;
        } else {
            EXPECT_EQ(run.Status, 1) << run.Err;
            EXPECT_TRUE(Contains(run.Err, row.failure)) << "have " << run.Err << ", want " << row.failure;
            EXPECT_TRUE(folder.Names().empty()) << "no target and no temporary file";
        }
    }
    // The info command converts nothing but obeys the same limit.
    const TCliResult info = RunCli({"info", "--max-pixels", "90", gif});
    EXPECT_EQ(info.Status, 1);
    EXPECT_TRUE(Contains(info.Err, "over the limit of 90 pixels")) << info.Err;
}

TEST_F(CliProgramTest, ABrokenPluginIsSkippedWithAWarning)
{
    TempDir plugins;
    // The two files fail at different stages: this one loads but lacks a function, while junk.spi
    // is eight bytes of text that cannot be loaded at all.
    std::filesystem::copy_file(BAD_PLUGIN_FILE, plugins.File("bad.spi"));
    WriteBytes(plugins.File("junk.spi"), {'n', 'o', 't', ' ', 'c', 'o', 'd', 'e'});
    // The warnings are compared with full paths, so links in the temporary path are resolved
    // first.
    const std::string folder = std::filesystem::canonical(plugins.File("")).string();
    // A named object, so that it lives through the Convert call; being declared after the plug-in
    // folder, it is destroyed before it.
    const TSusieFolderSetting setting(folder);
    const std::string gif = CopySource(TestData + "/spi/gif-palette.gif", "a.gif");
    const TCliResult run = Convert({"--to", "png", gif});
    // A skipped plug-in is only a warning and must not change the exit status.
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(std::filesystem::exists(out.File("a.png"))) << "the other plug-ins still read";
    // Each warning is searched for separately, so either may be printed first.
    for (const std::string& warning :
         {"veskconv-cli: warning: plug-in skipped: GetPluginInfo is a Susie plug-in API that [" + folder +
              "/bad.spi] does not offer\n",
          "veskconv-cli: warning: plug-in skipped: " + folder + "/junk.spi: the Susie plug-in could not be loaded\n"})
        EXPECT_TRUE(Contains(run.Err, warning)) << "have " << run.Err << ", want " << warning;
}

// The formats phones and cameras write, read by the shipped plug-ins and converted: every target
// is upright, the lossless ones keep their exact pixels, and alpha stays where the target holds it.
TEST_F(CliProgramTest, NewFormatSourcesConvertUprightWithTheirAlpha)
{
    const std::string data = TestData + "/newformats/";
    struct Row {
        const char* source;
        const char* to;
        const char* decode;  // extension of the target
        const char* expected;
        // The largest difference allowed from the expected pixels; 0 demands an exact match.
        int tolerance;  // lossless HEVC still rounds through YCbCr
    };
    const Row rows[] = {
        {"heic-irot.heic", "png", "png", "upright.rgba", 2},
        {"avif-alpha.avif", "png", "png", "alpha.rgba", 0},
        {"avif-alpha.avif", "bmp", "bmp", "alpha.rgba", 0},
        {"jxl-lossless.jxl", "png", "png", "upright.rgba", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " to " + row.to);
        TempDir folder;
        const TCliResult run = ConvertInto(folder, {"--to", row.to, data + row.source});
        // A failed ASSERT leaves the whole test, so the later rows and the raw picture below are
        // then not tried.
        ASSERT_EQ(run.Status, 0) << run.Err;
        const std::string target =
            folder.File(std::filesystem::path(row.source).stem().string() + "." + row.decode);
        // The target is decoded by its own format, so the BMP row shows that alpha survives there
        // too.
        const TDecoded have = std::string(row.decode) == "png" ? DecodePng(target) : DecodeBmp(target);
        ASSERT_TRUE(have.Read);
        ASSERT_EQ(have.Width, 64);
        ASSERT_EQ(have.Height, 48);
        EXPECT_LE(LargestDifference(have, ExpectedPixels(data + row.expected, 64, 48)), row.tolerance);
    }

    // Only the size is checked for the raw picture; a quarter turn left out would swap the two
    // sides.
    const TCliResult raw = Convert({"--to", "png", data + "dng-turned.dng"});
    ASSERT_EQ(raw.Status, 0) << raw.Err;
    const TDecoded developed = DecodePng(out.File("dng-turned.png"));
    ASSERT_TRUE(developed.Read);
    EXPECT_EQ(developed.Width, 64) << "the flip applied";
    EXPECT_EQ(developed.Height, 48);
}
