// The command-line program and the window share their writers: for the same settings and
// sources, the program's targets must be the window's, byte for byte.
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "AppFixture.h"
#include "CliProcess.h"
#include "JpegFixture.h"
#include "Picture.h"
#include "SPIBmp.h"
#include "TargetWriters.h"

namespace {

// Gives the same sources and equivalent settings to the window and to the command-line program,
// each with a fresh output folder, and compares the files they write. Each table row pairs a
// function that sets the window's controls with the options that mean the same to the program. One
// window serves all rows, so its settings carry over from row to row, while each program run is
// given its options anew.
const std::string Data = VESK_TEST_DATA_DIR;
const std::string PngSuite = std::string(VESK_TEST_DATA_DIR) + "/pngsuite";

}  // namespace

class CliMatchesWindowTest : public AppTest {
protected:
    // Both read the plug-in formats too: the window through its own start, the program through
    // the environment it inherits.
    void SetUp() override
    {
        ::setenv("SUSIE_PLUGIN_DIR", SHIPPED_PLUGIN_DIR, 1);
        // The variable must be set before this call, which builds the window. It stays set until
        // TearDown, so the programs started during the test inherit it.
        AppTest::SetUp();
    }

    void TearDown() override
    {
        ::unsetenv("SUSIE_PLUGIN_DIR");
        // The registry of picture classes outlives the fixture, so the plug-in class is taken out
        // before another test in this process can meet it.
        TPicture::UnregisterGraphicClass(&TSPIBitmap::Class);
        AppTest::TearDown();
    }

    // Pictures of every reader the batch meets, one after another, so that anything one file
    // leaves behind in the window's shared picture would show in the next.
    std::vector<std::string> PictureSources()
    {
        // Besides returning paths, this writes photo.jpg and tall.jpg into the input folder, so it
        // has to run before the paths are used.
        WriteJpegFixture(in.File("photo.jpg"), {45, 31, false, 0});
        WriteJpegFixture(in.File("tall.jpg"), {8, 80, true, 0});
        return {
            PngSuite + "/basn3p08.png",       PngSuite + "/tbbn3p08.png",
            PngSuite + "/basn6a08.png",       PngSuite + "/basi0g04.png",
            in.File("photo.jpg"),             Data + "/bmp/v3-8bit.bmp",
            Data + "/bmp/core-1bit.bmp",      Data + "/bmp/v5-32bit-argb.bmp",
            Data + "/bmp/v3-rle4.bmp",        in.File("tall.jpg"),
            Data + "/spi/gif-transparent.gif", Data + "/spi/tiff-palette4.tif",
        };
    }

    // Writes only large.jpg and relies on PictureSources having written photo.jpg already.
    std::vector<std::string> ShrinkableSources()
    {
        WriteJpegFixture(in.File("large.jpg"), {300, 200, true, 0});
        return {in.File("photo.jpg"), in.File("large.jpg")};
    }

    // Runs the window over sources into a fresh folder; the targets it listed.
    std::vector<std::string> RunWindow(const std::vector<std::string>& sources, const TempDir& folder)
    {
        // Replaces the folder chosen in SetUp. The caller must keep its TempDir alive for as long
        // as it reads the listed targets.
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        window->SrcFilelist1->clear();
        dialogs.Records.clear();
        AddSources(sources);
        Convert();
        // Any dialog counts as a failure, since a run with nothing to report asks nothing. The
        // message is built only on failure, when there is at least one record, so front() never
        // meets an empty list.
        EXPECT_TRUE(dialogs.Records.empty()) << dialogs.Records.front().Text;
        return Listed();
    }
};

TEST_F(CliMatchesWindowTest, TheProgramWritesTheWindowsBytes)
{
    struct Row {
        const char* name;
        std::function<void()> setWindow;
        std::vector<std::string> options;
        std::vector<std::string> sources;
    };
    const std::vector<std::string> pictures = PictureSources();
    std::vector<std::string> drawings = pictures;
    // Icons and metafiles join the list, making 15 sources for the rows that use it.
    drawings.insert(drawings.end(), {Data + "/icon/multi.ico", Data + "/metafile/drawing.emf",
                                     Data + "/metafile/text.wmf"});
    std::vector<std::string> compressed;
    for (const char* name : {"binary", "empty", "one", "repeat", "short", "text"})
        compressed.push_back(Data + "/lz/" + name + ".bin_");

    std::vector<Row> rows = {
        {"jpeg",
         [this] {
             window->SetSavePicFormatIndex(tkJpeg);
             window->CompressionQuality1->setText("70");
             // click() flips the box, so it is pressed only when the state is not yet the wanted
             // one. The other check boxes in this table are handled the same way.
             if (!window->Progressive1->isChecked()) window->Progressive1->click();
         },
         {"--to", "jpeg", "--quality", "70", "--progressive"}, drawings},
        {"png", [this] { window->SetSavePicFormatIndex(tkPng); }, {"--to", "png"}, drawings},
        {"bmp",
         [this] {
             window->SetSavePicFormatIndex(tkBitmap);
             // Clears the box explicitly because the program gets no --resize in this row.
             if (window->AccseptBox->isChecked()) window->AccseptBox->click();
         },
         {"--to", "bmp"}, drawings},
        {"bmp resized",
         [this] {
             window->SetSavePicFormatIndex(tkBitmap);
             if (!window->AccseptBox->isChecked()) window->AccseptBox->click();
             // Width comes first in --resize, so 50 and 75 must stay in this order on both sides.
             window->WidthAcc->setText("50");
             window->HeightAcc->setText("75");
         },
         {"--to", "bmp", "--resize", "50,75"}, drawings},
        // Small enough that the JPEG pictures decode at an eighth of their size.
        {"bmp shrunk on load",
         [this] {
             window->SetSavePicFormatIndex(tkBitmap);
             if (!window->AccseptBox->isChecked()) window->AccseptBox->click();
             window->WidthAcc->setText("12");
             window->HeightAcc->setText("12");
         },
         {"--to", "bmp", "--resize", "12,12"}, ShrinkableSources()},
        {"lz", [this] { window->SetSavePicFormatIndex(tkLz); }, {"--to", "lz"}, compressed},
    };
    // Every target the window offers beyond the designed four, lossy and lossless.
    for (const TTargetWriter* writer : TargetWriters()) {
        // A writer without a caption gets no row from this loop.
        if (writer->Caption == nullptr) continue;
        // The rows call this after the loop has moved on, so the writer pointer is captured by
        // value. A failed ASSERT leaves only this function: the test is marked as failed, but the
        // row still runs.
        const auto choose = [this, writer](bool lossless) {
            ASSERT_TRUE(window->ChooseTargetKind(writer->Kind)) << writer->Name;
            if (window->Lossless1->isChecked() != lossless) window->Lossless1->click();
            window->CompressionQuality1->setText("70");
        };
        rows.push_back({writer->Name, [choose] { choose(false); }, {"--to", writer->Name, "--quality", "70"}, drawings});
        // The second row is added only for writers that accept the option, since the program is
        // expected to exit with status 0 in every row.
        if (TakesOption(*writer, "--lossless"))
            rows.push_back({writer->Name, [choose] { choose(true); }, {"--to", writer->Name, "--lossless"}, drawings});
    }
    for (const Row& row : rows) {
        row.setWindow();
        TempDir windowFolder;
        // The sources are the same absolute paths that the program gets below.
        const std::vector<std::string> listed = RunWindow(row.sources, windowFolder);
        // One target per source is required, so the loop over the listed targets below leaves no
        // source unchecked.
        ASSERT_EQ(listed.size(), row.sources.size()) << row.name;

        TempDir cliFolder;
        std::vector<std::string> arguments = row.options;
        arguments.insert(arguments.end(), row.sources.begin(), row.sources.end());
        arguments.insert(arguments.end(), {"-o", cliFolder.File("")});
        const TCliResult run = RunCli(arguments);
        ASSERT_EQ(run.Status, 0) << row.name << "\n" << run.Err;

        // The loop below looks only at files the window listed. Comparing the counts also catches
        // an extra file in either folder.
        EXPECT_EQ(cliFolder.Names().size(), windowFolder.Names().size()) << row.name;
        for (const std::string& target : listed) {
            const std::string name = std::filesystem::path(target).filename().string();
            // Files are paired by name, as the folders differ. Comparing inside EXPECT_TRUE makes
            // a failure name the row and the file without printing the bytes.
            EXPECT_TRUE(ReadBytes(cliFolder.File(name)) == ReadBytes(target)) << row.name << ": " << name;
        }
    }
}
