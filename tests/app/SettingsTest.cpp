// The window's choices kept from one session to the next, in a settings folder of the test's own.
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <list>

#include "AppFixture.h"
#include "JPEG.h"
#include "PngChunks.h"
#include "UpDown.h"

namespace {

// What the window remembers, as its controls show it, and whether the options it governs are live.
struct TChoices {
    std::string Destination;
    int TargetKind;
    std::string Quality;
    bool Progressive;
    bool ErrorNonstop;
    bool ExistIgnore;
    bool AcceptChange;
    std::string Width;
    std::string Height;
};

const TChoices Designed{"", tkBitmap, "80", false, false, false, false, "100", "100"};

const char* SettingsFile = "veskconv/veskconv.conf";

class SettingsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        window->DestDir1->clear();
    }

    TChoices Shown() const
    {
        return {window->DestDir1->text().toStdString(),
                window->SavePicFormatIndex(),
                window->CompressionQuality1->text().toStdString(),
                window->Progressive1->isChecked(),
                window->ErrNonStop->isChecked(),
                window->ExistIgnore->isChecked(),
                window->AccseptBox->isChecked(),
                window->WidthAcc->text().toStdString(),
                window->HeightAcc->text().toStdString()};
    }

    void ExpectShown(const TChoices& want) const
    {
        const TChoices have = Shown();
        EXPECT_EQ(have.Destination, want.Destination) << "destination";
        EXPECT_EQ(have.TargetKind, want.TargetKind) << "target kind";
        EXPECT_EQ(have.Quality, want.Quality) << "JPEG quality";
        EXPECT_EQ(have.Progressive, want.Progressive) << "Progressive";
        EXPECT_EQ(have.ErrorNonstop, want.ErrorNonstop) << "Error Nonstop";
        EXPECT_EQ(have.ExistIgnore, want.ExistIgnore) << "Exist Ignore";
        EXPECT_EQ(have.AcceptChange, want.AcceptChange) << "Accsept Change";
        EXPECT_EQ(have.Width, want.Width) << "width percentage";
        EXPECT_EQ(have.Height, want.Height) << "height percentage";
        // The enabling rules follow the restored choices.
        const bool jpeg = want.TargetKind == tkJpeg;
        EXPECT_EQ(window->Progressive1->isEnabled(), jpeg) << "Progressive enabled";
        EXPECT_EQ(window->CompressionQuality1->isEnabled(), jpeg) << "quality enabled";
        EXPECT_EQ(window->UpDown1->isEnabled(), jpeg) << "quality spinner enabled";
        EXPECT_EQ(window->PreView1->isEnabled(), want.TargetKind != tkLz) << "Preview enabled";
        for (QWidget* percent : std::initializer_list<QWidget*>{window->WidthAcc, window->HeightAcc,
                                                               window->UpDown2, window->UpDown3})
            EXPECT_EQ(percent->isEnabled(), want.AcceptChange) << "percentages enabled";
    }

    // Closes the window and starts anew as another process would: the settings file is read from
    // disk, copied into a folder of its own, not from what this process still holds in memory.
    // Without the close, the program was killed: only what was saved as the choices were made
    // comes back.
    void Restart(bool closed = true)
    {
        if (closed) window->close();
        const std::filesystem::path saved = std::filesystem::path(settingsFolder) / SettingsFile;
        ASSERT_TRUE(std::filesystem::exists(saved)) << "closing the window saved no settings under the test's folder";
        const TempDir& next = laterSettings.emplace_back();
        std::filesystem::create_directories(next.File("veskconv"));
        std::filesystem::copy_file(saved, next.File(SettingsFile));
        window.reset();
        settingsFolder = next.File("");
        UseSettingsFolder(settingsFolder);
        window = std::make_unique<TVesk1>(dialogs);
    }

    std::string settingsFolder = settings.File("");
    std::list<TempDir> laterSettings;
};

}  // namespace

TEST_F(SettingsTest, AFirstStartShowsTheDesignedState)
{
    ExpectShown(Designed);
    // The designed state saved and read back is still the designed state.
    Restart();
    ExpectShown(Designed);
}

TEST_F(SettingsTest, ChoicesComeBackAfterARestart)
{
    const std::string destination = in.File("写真, 2024 = \"out\"");
    window->DestDir1->setText(QString::fromStdString(destination));
    window->SavePicFormatItems[tkJpeg]->click();
    window->CompressionQuality1->setText("55");
    window->Progressive1->click();
    window->ErrNonStop->click();
    window->ExistIgnore->click();
    window->AccseptBox->click();
    window->WidthAcc->setText("40");
    window->HeightAcc->setText("0");
    Restart();
    ExpectShown({destination, tkJpeg, "55", true, true, true, true, "40", "0"});

    // Choices cleared again are remembered as cleared.
    window->SavePicFormatItems[tkLz]->click();
    window->Progressive1->setChecked(false);
    window->AccseptBox->click();
    window->ExistIgnore->click();
    Restart();
    ExpectShown({destination, tkLz, "55", false, true, false, false, "40", "0"});
}

TEST_F(SettingsTest, ChoicesAreSavedAsTheyAreMade)
{
    const std::string destination = in.File("out");
    window->DestDir1->setText(QString::fromStdString(destination));
    window->SavePicFormatItems[tkJpeg]->click();
    window->CompressionQuality1->setText("65");
    window->Progressive1->click();
    window->AccseptBox->click();
    window->WidthAcc->setText("30");
    window->MetadataActions[1]->trigger();
    window->SubFolders1->click();
    Restart(false);
    ExpectShown({destination, tkJpeg, "65", true, false, false, true, "30", "100"});
    EXPECT_EQ(window->MetadataChoice(), TMetadataChoice::NoLocation);
    EXPECT_TRUE(window->SubFolders1->isChecked());
}

TEST_F(SettingsTest, TheOpenDialogStartsInTheFolderLastUsed)
{
    std::filesystem::create_directories(in.File("pictures"));
    const std::string picture = WriteBitmap("pictures/first.bmp");
    dialogs.FileAnswers = {{picture}};
    window->FileSelectBtn->click();
    window->FileSelectBtn->click();
    ASSERT_EQ(dialogs.OpenOptions.size(), 2u);
    const std::string folder = std::filesystem::path(picture).parent_path().string() + "/";
    EXPECT_EQ(dialogs.OpenOptions[1].InitialDir, folder);
    Restart(false);
    window->FileSelectBtn->click();
    EXPECT_EQ(dialogs.OpenOptions.back().InitialDir, folder) << "the folder is forgotten by a new session";
}

// A quality or percentage typed out of range or not as a number is saved as the spinner holds it.
TEST_F(SettingsTest, TypedNumbersAreSavedAsTheSpinnersHoldThem)
{
    window->SavePicFormatItems[tkJpeg]->click();
    window->CompressionQuality1->setText("250");
    window->WidthAcc->setText("abc");
    Restart();
    ExpectShown({"", tkJpeg, "100", false, false, false, false, "100", "100"});

    // Once the field is left, it shows the number used rather than the one typed.
    window->CompressionQuality1->setText("300");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(window->CompressionQuality1, &enter);
    EXPECT_EQ(window->CompressionQuality1->text().toStdString(), "100");
}

// An edited, damaged or foreign settings file never stops the start: what cannot be read keeps
// its designed value, numbers are held to their spinners' ranges.
TEST_F(SettingsTest, AnUnreadableSettingsFileKeepsTheDesignedValues)
{
    struct Row {
        const char* name;
        std::string text;
        TChoices want;
    };
    TChoices clampedQuality = Designed;
    clampedQuality.TargetKind = tkJpeg;
    clampedQuality.Quality = "5";
    TChoices clampedPercentages = Designed;
    clampedPercentages.Width = "0";
    clampedPercentages.Height = "100";
    const Row rows[] = {
        {"empty file", "", Designed},
        {"random bytes", std::string("\x8b\x00\xff[\x01=\n\xfe\x7f", 9), Designed},
        {"cut short", "[General]\nTargetKind=", Designed},
        {"target kind out of range", "[General]\nTargetKind=99\n", Designed},
        {"negative target kind", "[General]\nTargetKind=-1\n", Designed},
        {"target kind not a number", "[General]\nTargetKind=png\n", Designed},
        {"ticks not true or false", "[General]\nJpegProgressive=yes\nErrorNonstop=1\nAcceptChange=@Invalid()\n", Designed},
        {"quality below range", "[General]\nTargetKind=0\nJpegQuality=-7\n", clampedQuality},
        {"percentages out of range", "[General]\nWidthPercent=-3\nHeightPercent=99999999999\n", clampedPercentages},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir folder;
        std::filesystem::create_directories(folder.File("veskconv"));
        std::ofstream(folder.File(SettingsFile), std::ios::binary) << row.text;
        UseSettingsFolder(folder.File(""));
        window.reset();
        window = std::make_unique<TVesk1>(dialogs);
        ExpectShown(row.want);
    }
}

// A target beyond the designed four comes back with its lossless tick, and the quality and
// lossless controls are live only where the chosen target uses them.
TEST_F(SettingsTest, AFurtherTargetAndItsLosslessTickComeBack)
{
    const int listed = window->MoreFormats1->findData(static_cast<int>(tkWebp));
    ASSERT_GE(listed, 0) << "WebP is offered";
    window->MoreFormats1->setCurrentIndex(listed);
    emit window->MoreFormats1->activated(listed);
    EXPECT_TRUE(window->SavePicFormatItems[TVesk1::MoreFormatsItem]->isChecked()) << "picking a format chooses its item";
    EXPECT_TRUE(window->CompressionQuality1->isEnabled());
    EXPECT_TRUE(window->Lossless1->isEnabled());
    window->Lossless1->click();
    EXPECT_FALSE(window->CompressionQuality1->isEnabled()) << "a lossless target has no quality";
    Restart();
    EXPECT_EQ(window->ChosenTargetKind(), tkWebp);
    EXPECT_TRUE(window->Lossless1->isChecked());
    EXPECT_TRUE(window->Lossless1->isEnabled());
    EXPECT_FALSE(window->CompressionQuality1->isEnabled());
    EXPECT_FALSE(window->Progressive1->isEnabled());

    window->SavePicFormatItems[tkJpeg]->click();
    EXPECT_FALSE(window->Lossless1->isEnabled()) << "JPEG has no lossless form here";
    EXPECT_TRUE(window->CompressionQuality1->isEnabled());
    Restart();
    EXPECT_EQ(window->ChosenTargetKind(), tkJpeg);
}

TEST_F(SettingsTest, TheMetadataChoiceComesBackAndAnUnknownOneKeepsAll)
{
    ASSERT_EQ(window->MetadataActions.size(), 3u);
    EXPECT_EQ(window->MetadataChoice(), TMetadataChoice::All) << "the designed choice keeps everything";
    window->MetadataActions[1]->trigger();
    EXPECT_EQ(window->MetadataChoice(), TMetadataChoice::NoLocation);
    Restart();
    EXPECT_EQ(window->MetadataChoice(), TMetadataChoice::NoLocation);
    window->MetadataActions[2]->trigger();
    Restart();
    EXPECT_EQ(window->MetadataChoice(), TMetadataChoice::None);

    TempDir folder;
    std::filesystem::create_directories(folder.File("veskconv"));
    std::ofstream(folder.File(SettingsFile), std::ios::binary) << "[General]\nMetadata=gps\n";
    UseSettingsFolder(folder.File(""));
    window.reset();
    window = std::make_unique<TVesk1>(dialogs);
    EXPECT_EQ(window->MetadataChoice(), TMetadataChoice::All);
}

// The colour choice and the background come back; damaged values keep the designed defaults, and
// a run converts with what the window shows.
TEST_F(SettingsTest, TheColourChoiceAndBackgroundComeBackAndReachTheTargets)
{
    ASSERT_EQ(window->ColourActions.size(), 2u);
    EXPECT_EQ(window->ColourChoice(), TColourChoice::Keep);
    EXPECT_EQ(window->Background(), (TRgb{255, 255, 255}));
    window->ColourActions[1]->trigger();
    window->BackgroundBtn->menu()->actions()[1]->trigger();
    Restart();
    EXPECT_EQ(window->ColourChoice(), TColourChoice::Srgb);
    EXPECT_EQ(window->Background(), (TRgb{0, 0, 0}));

    // basn6a08 without its gAMA chunk: a picture with alpha, its transparent corner laid over black.
    const std::string source = in.File("alpha.png");
    WriteBytes(source, WithoutPngChunk(ReadBytes(std::string(VESK_TEST_DATA_DIR) + "/pngsuite/basn6a08.png"), "gAMA"));
    window->DestDir1->setText(QString::fromStdString(out.File("")));
    window->SetSavePicFormatIndex(tkJpeg);
    AddSources({source});
    Convert();
    ASSERT_EQ(Listed(), std::vector<std::string>{out.File("alpha.jpg")});
    TJPEGImage written;
    written.LoadFromFile(out.File("alpha.jpg"));
    const TColor corner = written.Bitmap().Pixel(0, 0);
    EXPECT_LE(GetRValue(corner) + GetGValue(corner) + GetBValue(corner), 12) << "laid over black";

    TempDir folder;
    std::filesystem::create_directories(folder.File("veskconv"));
    std::ofstream(folder.File(SettingsFile), std::ios::binary) << "[General]\nColour=p3\nBackground=mauve\n";
    UseSettingsFolder(folder.File(""));
    window.reset();
    window = std::make_unique<TVesk1>(dialogs);
    EXPECT_EQ(window->ColourChoice(), TColourChoice::Keep);
    EXPECT_EQ(window->Background(), (TRgb{255, 255, 255}));
}
