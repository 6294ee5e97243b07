// Which language the programs choose from the environment, what installing its catalogue does to
// the libraries' texts, and the window as a Japanese user sees it.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "AppFixture.h"
#include "Exceptions.h"
#include "Language.h"
#include "Presets.h"

namespace {

const char* Named(TLanguage language)
{
    return language == TLanguage::Japanese ? "Japanese" : "English";
}

std::string OpenErrorText()
{
    try {
        RaiseFOpenError("a.bmp");
    } catch (const Exception& error) {
        return error.Message();
    }
    return "(no error)";
}

// A library's text written in English, which the suite's Japanese catalogue translates.
std::string PresetNameErrorText()
{
    try {
        PresetPath("a/b");
    } catch (const Exception& error) {
        return error.Message();
    }
    return "(no error)";
}

bool IsJapanese(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x3000) return true;
    return false;
}

class JapaneseWindow : public AppTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LanguageOfEnvironment(), TLanguage::Japanese) << "run this suite under VESKCONV_LANG=ja";
        AppTest::SetUp();
    }
};

}  // namespace

TEST(Language, TheForcedLanguageAndThenTheLocaleDecide)
{
    struct Row {
        const char* covers;
        std::map<std::string, std::string> environment;
        TLanguage want;
    };
    const Row rows[] = {
        {"nothing set", {}, TLanguage::English},
        {"Japanese LANG", {{"LANG", "ja_JP.UTF-8"}}, TLanguage::Japanese},
        {"English LANG", {{"LANG", "en_US.UTF-8"}}, TLanguage::English},
        {"C locale", {{"LANG", "C"}}, TLanguage::English},
        {"LC_MESSAGES over LANG",
         {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, TLanguage::Japanese},
        {"LC_ALL over LC_MESSAGES",
         {{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}, TLanguage::English},
        {"empty LC_ALL is unset", {{"LC_ALL", ""}, {"LANG", "ja_JP.eucJP"}}, TLanguage::Japanese},
        {"VESKCONV_LANG=en over a Japanese locale",
         {{"LC_ALL", "ja_JP.UTF-8"}, {"VESKCONV_LANG", "en"}}, TLanguage::English},
        {"VESKCONV_LANG=ja over an English locale",
         {{"LANG", "en_US.UTF-8"}, {"VESKCONV_LANG", "ja"}}, TLanguage::Japanese},
        {"VESKCONV_LANG of another language",
         {{"LANG", "ja_JP.UTF-8"}, {"VESKCONV_LANG", "fr"}}, TLanguage::Japanese},
    };
    for (const Row& row : rows) {
        const TLanguage have = ChooseLanguage([&row](const char* name) -> const char* {
            const auto found = row.environment.find(name);
            return found == row.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(have, row.want) << row.covers << ": have " << Named(have) << ", want " << Named(row.want);
    }
}

TEST(Language, TheEnglishCatalogueTranslatesTheLibrariesWhileItIsInstalled)
{
    const std::string designed = "ファイル a.bmp は開けません";
    ASSERT_EQ(OpenErrorText(), designed) << "the suite runs with the designed texts";
    {
        const TLanguageInstall english(TLanguage::English);
        EXPECT_EQ(OpenErrorText(), "Cannot open file a.bmp");
    }
    EXPECT_EQ(OpenErrorText(), designed) << "the designed text is back once the catalogue is gone";
    EXPECT_EQ(PresetNameErrorText(), "プリセット名 \"a/b\": パスではなく名前を指定してください (空でなく、\"/\" も \"..\" "
                                     "も含まず、\".\" で始まらない名前)")
        << "the program's own Japanese catalogue is back in place once the narrower one is gone";
    const TLanguageInstall japanese(TLanguage::Japanese);
    EXPECT_EQ(OpenErrorText(), designed);
}

// The texts added beyond the design come from the Japanese catalogue: the summary of a run under
// "Error Nonstop", a failure's reason in its details, and the message about a missing destination.
TEST_F(JapaneseWindow, TheRunSummaryAndItsFailureReasonsAreJapanese)
{
    std::filesystem::create_directory(in.File("other"));
    const std::string first = WriteBitmap("photo.bmp");
    const std::string second = WriteBitmap("other/photo.bmp");
    window->ErrNonStop->setChecked(true);
    AddSources({first, second});
    Convert();
    EXPECT_EQ(Asked("ShowReport"), std::vector<std::string>{"1 / 2 ファイルを変換しました (スキップ 0、失敗 1)。"});
    EXPECT_EQ(dialogs.Records.back().Details,
              second + ": リストで先にある " + first + " が同じターゲットに変換されます");

    dialogs.Records.clear();
    window->DestDir1->clear();
    Convert();
    EXPECT_EQ(Asked("ShowMessage"),
              std::vector<std::string>{"出力先フォルダーが指定されていません。変換の前に選んでください。"});
}

// No English is left in what the window shows on the way: its tooltips and its menus (the preset
// menu as it opens, with no preset saved).
TEST_F(JapaneseWindow, EveryTooltipAndMenuEntryIsJapanese)
{
    const TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.File("").c_str(), 1);
    emit window->PresetBtn->menu()->aboutToShow();
    ::unsetenv("XDG_CONFIG_HOME");
    std::string english;
    for (const QWidget* widget : window->findChildren<QWidget*>())
        if (!widget->toolTip().isEmpty() && !IsJapanese(widget->toolTip()))
            english += "\ntooltip of " + widget->objectName().toStdString() + ": " + widget->toolTip().toStdString();
    for (const QMenu* menu : window->findChildren<QMenu*>())
        for (const QAction* action : menu->actions())
            if (!action->isSeparator() && !IsJapanese(action->text()))
                english += "\nmenu entry: " + action->text().toStdString();
    EXPECT_TRUE(english.empty()) << "English under a Japanese locale:" << english;
}

// Qt's own texts come from Qt's Japanese catalogue: the standard buttons of the message boxes and
// Qt's file dialog, which the open and folder dialogs are on a desktop without a native one.
TEST_F(JapaneseWindow, QtsOwnButtonsAndFileDialogAreJapanese)
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), "キャンセル");
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog.labelText(QFileDialog::FileName).toStdString(), "ファイル名(&N):");
    EXPECT_EQ(dialog.labelText(QFileDialog::Reject).toStdString(), "キャンセル");
}
