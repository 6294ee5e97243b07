// The window's presets: what it saves the command line converts with to the same bytes, and a
// preset written by hand sets its controls.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <filesystem>
#include <fstream>
#include <list>

#include "AppFixture.h"
#include "CliProcess.h"
#include "JpegFixture.h"
#include "UpDown.h"

namespace {

const std::string PngSuite = std::string(VESK_TEST_DATA_DIR) + "/pngsuite";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Lets the window and the command-line program work on the same preset files. A test saves or
// writes a preset, loads it through the window's menu or the program's --preset, and compares
// controls, messages or target bytes.
class PresetWindowTest : public AppTest {
protected:
    // Window and program find their presets under a configuration folder of the test's own.
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", config.File("").c_str(), 1);
        // The variable is set first, so that anything the base set-up reads from the configuration
        // folder already comes from the test's own.
        AppTest::SetUp();
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // The name goes in unchecked: "web" gives veskconv/presets/web.conf under the test's folder.
    std::string PresetFile(const std::string& name) const { return config.File("veskconv/presets/" + name + ".conf"); }

    std::string PresetText(const std::string& name) const
    {
        const std::vector<uint8_t> bytes = ReadBytes(PresetFile(name));
        return {bytes.begin(), bytes.end()};
    }

    void WritePreset(const std::string& name, const std::string& text) const
    {
        std::filesystem::create_directories(config.File("veskconv/presets"));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a menu entry reads it. An older preset of that name is replaced.
        std::ofstream(PresetFile(name), std::ios::binary) << text;
    }

    // Chooses an entry of the presets menu as it shows when opened.
    void ChoosePresetMenuEntry(const std::string& text)
    {
        // The menu is never really opened, so its signal is sent by hand; the entries are read
        // only after that, so a preset written a moment ago can be found.
        QMenu* menu = window->PresetBtn->menu();
        emit menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (action->text().toStdString() == text) return action->trigger();
        ADD_FAILURE() << "the presets menu has no entry " << text;
    }

    void SaveAs(const std::string& name)
    {
        // The name is queued before the entry is triggered, because the prompt takes its answer
        // while the trigger runs.
        dialogs.TextAnswers = {name};
        ChoosePresetMenuEntry("プリセットとして保存...");
    }

    // Messages add up over a test unless the records are cleared, so counts include the earlier
    // ones and back() is the newest.
    std::vector<std::string> Messages() const { return Asked("ShowMessage"); }

    // Each target's bytes by name, after the window converted the sources into a fresh folder.
    std::map<std::string, std::vector<uint8_t>> WindowTargets(const std::vector<std::string>& sources)
    {
        const TempDir folder;
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        window->SrcFilelist1->clear();
        AddSources(sources);
        Convert();
        // The bytes are read into the map before the local folder is destroyed.
        return TargetsIn(folder);
    }

    std::map<std::string, std::vector<uint8_t>> ProgramTargets(const std::string& preset,
                                                               const std::vector<std::string>& sources)
    {
        const TempDir folder;
        // No conversion option is passed besides the preset, so a setting missing from the saved
        // file shows up as a difference in the bytes.
        std::vector<std::string> arguments = {"--preset", preset, "-o", folder.File("")};
        arguments.insert(arguments.end(), sources.begin(), sources.end());
        const TCliResult run = RunCli(arguments);
        EXPECT_EQ(run.Status, 0) << run.Err;
        return TargetsIn(folder);
    }

    // Keyed by bare file name, so targets from two different folders compare equal, while a
    // missing or extra file makes the maps differ.
    static std::map<std::string, std::vector<uint8_t>> TargetsIn(const TempDir& folder)
    {
        std::map<std::string, std::vector<uint8_t>> targets;
        for (const std::string& name : folder.Names()) targets[name] = ReadBytes(folder.File(name));
        return targets;
    }

    TempDir config;
};

}  // namespace

TEST_F(PresetWindowTest, WhatTheWindowSavesTheProgramConvertsTheSame)
{
    // The saved text is compared whole, so it fixes the order of the keys and also which ones are
    // left out: the bmp row has no quality, the jpeg row no resize.
    struct Row {
        const char* name;
        std::function<void()> setWindow;
        std::string saved;
    };
    const Row rows[] = {
        {"jpeg",
         [this] {
             window->SetSavePicFormatIndex(tkJpeg);
             window->CompressionQuality1->setText("55");
             window->Progressive1->setChecked(true);
             window->SetMetadataChoice(TMetadataChoice::None);
             window->SetColourChoice(TColourChoice::Srgb);
             window->SetBackground({0x12, 0x34, 0x56});
         },
         "to=jpeg\nquality=55\nprogressive=true\nmetadata=none\ncolour=srgb\nbackground=#123456\n"},
        {"bmp-resized",
         [this] {
             window->SetSavePicFormatIndex(tkBitmap);
             window->AccseptBox->click();
             window->WidthAcc->setText("50");
             window->HeightAcc->setText("75");
         },
         "to=bmp\nmetadata=all\ncolour=keep\nbackground=#ffffff\nresize=50,75\n"},
        {"webp-lossless",
         [this] {
             // ASSERT_TRUE leaves only this lambda; the row itself goes on and its later checks
             // still run.
             ASSERT_TRUE(window->ChooseTargetKind(tkWebp));
             window->Lossless1->click();
         },
         "to=webp\nlossless=true\nmetadata=all\ncolour=keep\nbackground=#ffffff\n"},
    };
    WriteJpegFixture(in.File("photo.jpg"), {45, 31, false, 6});
    // The PNG has an alpha channel, so the preset's background can matter where a target holds no
    // transparency.
    const std::vector<std::string> sources = {PngSuite + "/basn6a08.png", in.File("photo.jpg"),
                                              WriteBitmap("small.bmp", 9, 7)};
    // A list does not move its elements as it grows, and each settings folder lives until the test
    // ends.
    std::list<TempDir> rowSettings;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the designed window: the earlier row's choices were kept as made.
        window.reset();
        // Switched while no window exists, so the new one starts from an empty settings folder.
        UseSettingsFolder(rowSettings.emplace_back().File(""));
        window = std::make_unique<TVesk1>(dialogs);
        row.setWindow();
        SaveAs(row.name);
        EXPECT_EQ(PresetText(row.name), row.saved);
        const auto windowTargets = WindowTargets(sources);
        // Two empty maps would be equal, so the three targets are counted before the comparison.
        EXPECT_EQ(windowTargets.size(), sources.size());
        // Compared inside EXPECT_TRUE so that a failure does not print whole files.
        EXPECT_TRUE(ProgramTargets(row.name, sources) == windowTargets);
        EXPECT_TRUE(Messages().empty()) << Messages().front();
    }
}

TEST_F(PresetWindowTest, APresetWrittenByHandSetsTheWindow)
{
    WritePreset("web", "# for the site\nto=webp\nquality=70\nmetadata=no-location\ncolour=srgb\nbackground=black\n");
    // Ticked beforehand so that the preset, which has no resize key, has something to undo.
    window->AccseptBox->click();
    ChoosePresetMenuEntry("web");
    EXPECT_EQ(window->ChosenTargetKind(), tkWebp);
    EXPECT_EQ(window->UpDown1->Position(), 70);
    EXPECT_TRUE(window->CompressionQuality1->isEnabled());
    EXPECT_FALSE(window->Lossless1->isChecked());
    EXPECT_EQ(window->MetadataChoice(), TMetadataChoice::NoLocation);
    EXPECT_EQ(window->ColourChoice(), TColourChoice::Srgb);
    EXPECT_EQ(RgbText(window->Background()), "#000000");
    EXPECT_FALSE(window->AccseptBox->isChecked()) << "a preset without a size converts at the source's size";
    EXPECT_TRUE(Messages().empty());

    // Settings the window has no choice for are loaded as far as it can and named.
    WritePreset("site", "to=png\njobs=4\nresize=50,50\n");
    // Here resize is among the settings without a choice because the target is png; the bmp row of
    // the test above saves one.
    ChoosePresetMenuEntry("site");
    EXPECT_EQ(window->ChosenTargetKind(), tkPng);
    // The preset before it set NoLocation, so this also shows that nothing carries over from one
    // preset to the next.
    EXPECT_EQ(window->MetadataChoice(), TMetadataChoice::All) << "a key left out stands for the default";
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Contains(Messages().back(), "jobs, resize")) << Messages().back();

    // A damaged preset changes nothing and names its file and line.
    struct Row {
        std::string text;
        std::string want;
    };
    // Two values the window cannot use, an unknown key and a line without "=". The number after
    // the file name is the line at fault: 2 where a valid "to=jpeg" stands before it, otherwise 1.
    const Row damaged[] = {
        {"to=jpeg\nquality=500\n", PresetFile("bad") + ":2: quality=500 はウィンドウでは使えません"},
        {"to=jpeg\nresize=150,50\n", PresetFile("bad") + ":2: resize=150,50 はウィンドウでは使えません"},
        {"to=jpeg\nqualty=50\n", PresetFile("bad") + ":2: 不明なキー \"qualty\" です"},
        {"to jpeg\n", PresetFile("bad") + ":1: key=value の形ではありません"},
    };
    for (const Row& row : damaged) {
        SCOPED_TRACE(row.want);
        WritePreset("bad", row.text);
        ChoosePresetMenuEntry("bad");
        // Still png from "site", although three of the texts begin with a valid "to=jpeg": no key
        // may take effect before the whole file has been accepted.
        EXPECT_EQ(window->ChosenTargetKind(), tkPng);
        EXPECT_TRUE(Contains(Messages().back(), row.want)) << Messages().back();
    }
}

TEST_F(PresetWindowTest, ANameThatIsAPathOrNoneSavesNothing)
{
    SaveAs("../outside");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Contains(Messages().back(), "パスではなく名前を指定してください")) << Messages().back();
    // nullopt is a prompt left without a name. It adds no message, so the count stays at the one
    // from the refused path.
    dialogs.TextAnswers = {std::nullopt};
    ChoosePresetMenuEntry("プリセットとして保存...");
    EXPECT_EQ(Messages().size(), 1u);
    // Not even the presets folder may be made for a name that is refused or not given.
    EXPECT_FALSE(std::filesystem::exists(config.File("veskconv/presets"))) << "a preset was written";
}
