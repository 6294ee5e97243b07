// The window's texts in English, as a user whose locale is not Japanese sees them. The suite runs
// under LANG=en_US.UTF-8 with VESKCONV_LANG unset; the designed English captions stay as they are.
#include <cerrno>
#include <cstring>

#include <QLabel>
#include <QPushButton>

#include "AppFixture.h"
#include "Language.h"
#include "MsgBox.h"
#include "ProgressBar.h"

namespace {

class EnglishTexts : public AppTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LanguageOfEnvironment(), TLanguage::English)
            << "run this suite under an English locale without VESKCONV_LANG";
        AppTest::SetUp();
    }
};

}  // namespace

TEST_F(EnglishTexts, TheFailureBoxSaysWhatFailedAndWhy)
{
    const std::string source = WriteBitmap("a.bmp");
    // A destination that is a file: the run starts, and making the target fails.
    const std::string folder = out.File("a-file");
    WriteBytes(folder, {'x'});
    window->DestDir1->setText(QString::fromStdString(folder));
    window->SetSavePicFormatIndex(tkBitmap);
    AddSources({source});
    Convert();
    const std::string target = folder + "/a.bmp";
    ASSERT_EQ(dialogs.Records.size(), 1u) << "one failure box";
    EXPECT_EQ(dialogs.Records[0].Text, "Could not convert [" + source + "] to [" + target +
                                           "]\nCannot create file " + target + ": " +
                                           std::strerror(ENOTDIR));
    EXPECT_EQ(dialogs.Records[0].Caption, "Error!");
}

TEST_F(EnglishTexts, AMissingDestinationIsAskedAboutInEnglish)
{
    const std::string folder = out.File("gone");
    window->DestDir1->setText(QString::fromStdString(folder));
    AddSources({WriteBitmap("a.bmp")});
    dialogs.Answers = {IDNO};
    Convert();
    EXPECT_EQ(Asked("SystemMessageBox"),
              std::vector<std::string>{"The destination folder " + folder + " does not exist.\nCreate it?"});
}

TEST_F(EnglishTexts, TheOverwritePromptAndTheProgressFormSpeakEnglish)
{
    window->MessageBox->SetTargetExists("/tmp/a.jpg");
    EXPECT_EQ(window->MessageBox->Message->text().toStdString(), "/tmp/a.jpg File Exsists. Overwrite?");
    EXPECT_EQ(window->MessageBox->BitBtn1->text().toStdString(), "OK");
    EXPECT_EQ(window->MessageBox->BitBtn2->text().toStdString(), "Abort");
    EXPECT_EQ(window->MessageBox->BitBtn3->text().toStdString(), "&Ignore");
    const TProgressForm progress(nullptr);
    EXPECT_EQ(progress.windowTitle().toStdString(), "Loading...");
    EXPECT_EQ(progress.BitBtn1->text().toStdString(), "Cancel");
}

TEST_F(EnglishTexts, TheOpenDialogNamesThePictureTypesInEnglish)
{
    dialogs.FileAnswers = {{}};
    window->FileSelectBtn->click();
    ASSERT_EQ(dialogs.OpenOptions.size(), 1u);
    const std::vector<std::string> entries = FilterEntries(dialogs.OpenOptions[0].Filter);
    ASSERT_GE(entries.size(), 2u) << dialogs.OpenOptions[0].Filter;
    EXPECT_EQ(entries[0], "All files (*.jpg *.jpeg *.dib *.png *.bmp *.ico *.emf *.wmf)");
    EXPECT_EQ(entries[1], "JPEG Image File (*.jpg)");
    EXPECT_EQ(entries.back(), "Metafiles (*.wmf)");
}
