/*
 * Checks which plug-ins the window loads when it starts and what becomes of a start that meets a
 * bad one. A TSusieFolder names the folder to search and a TVesk1 constructed afterwards does the
 * loading, so the fixture's own window is dropped and the folder set before a new one is made.
 * What was loaded then shows in the format registry, in converted pixels, in the exception thrown
 * or in a marker file.
 */
#include <cstdlib>
#include <filesystem>

#include "AppFixture.h"
#include "JPEG.h"
#include "FileFormats.h"
#include "Paths.h"
#include "Picture.h"
#include "SPIBmp.h"
#include "SPIs.h"

TEST_F(AppTest, ShippedPluginsReadTheirFormatsThroughTheWindow)
{
    window.reset();
    TSusieFolder folder(SHIPPED_PLUGIN_DIR);
    window = std::make_unique<TVesk1>(dialogs);
    window->DestDir1->setText(QString::fromStdString(out.File("")));
    EXPECT_EQ(FormatRegistry().ClassOfExtension("GIF"), &TSPIBitmap::Class);
    EXPECT_EQ(FormatRegistry().ClassOfExtension("tiff"), &TSPIBitmap::Class);
    EXPECT_EQ(FormatRegistry().ClassOfExtension("jpg"), &TJPEGImage::Class);
    // Plug-in entries are the newest: they come first, before the JPEG entries.
    const std::string filter = FormatRegistry().PictureFilter(&TGraphic::Class);
    // A missing "*.gif" gives npos, the largest value, and so fails here too.
    EXPECT_LT(filter.find("*.gif"), filter.find("*.jpg")) << filter;

    const std::string gif = std::string(VESK_TEST_DATA_DIR) + "/spi/gif-palette.gif";
    AddSources({gif});
    Convert();
    ASSERT_EQ(Listed(), std::vector<std::string>{out.File("gif-palette.bmp")});
    TSPIBitmap direct;
    direct.LoadFromFile(gif);
    TBitmap written;
    written.LoadFromFile(out.File("gif-palette.bmp"));
    ASSERT_EQ(written.Width(), direct.Width());
    ASSERT_EQ(written.Height(), direct.Height());
    for (int y = 0; y < written.Height(); ++y)
        for (int x = 0; x < written.Width(); ++x) ASSERT_EQ(written.Pixel(x, y), direct.Pixel(x, y));
}

TEST_F(AppTest, APluginWithoutItsEntryPointsStopsTheStart)
{
    window.reset();
    TSusieFolder folder(BAD_PLUGIN_DIR);
    try {
        TVesk1 failing(dialogs);
        FAIL() << "the window was made";
    } catch (const ESPIInvalidAPI& error) {
        const std::string text = ApplicationErrorText(error, "veskconv");
        // rfind from position 0 can match only at the start, so this tests the prefix; the text
        // between it and the next part is left open.
        EXPECT_EQ(text.rfind("ESPIInvalidAPIがモジュール veskconv の ", 0), 0u) << text;
        EXPECT_NE(text.find("で発生しました。\n" + ErrorReportText(error.Message())), std::string::npos) << text;
    }
    EXPECT_EQ(SPIsInstance(), nullptr);
}

// Opening the program inside a folder of downloads must not run code from it.
TEST_F(AppTest, PluginsInTheCurrentFolderAreNotLoaded)
{
    TempDir downloads;
    std::filesystem::copy_file(MARKER_PLUGIN, downloads.File("marker.spi"));
    const std::string marker = downloads.File("loaded");
    ::setenv("VESK_PLUGIN_MARKER", marker.c_str(), 1);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(downloads.File(""));
    window.reset();
    // EXPECT rather than ASSERT: after a throw the test must still go on to restore the current
    // folder, which the whole process shares.
    EXPECT_NO_THROW(window = std::make_unique<TVesk1>(dialogs)) << "a plug-in without entry points was loaded";
    std::filesystem::current_path(previous);
    EXPECT_FALSE(FileExists(marker)) << "the plug-in in the current folder was loaded";

    // The same folder named as the Susie folder is searched: the plug-in leaves its marker there.
    window.reset();
    {
        TSusieFolder folder(downloads.File("").c_str());
        EXPECT_THROW(TVesk1 failing(dialogs), ESPIInvalidAPI);
    }
    ::unsetenv("VESK_PLUGIN_MARKER");
    // Without this the missing marker above would prove nothing.
    EXPECT_TRUE(FileExists(marker)) << "the marker plug-in leaves no marker when loaded";
}
