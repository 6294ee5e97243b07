// Which language the programs choose from the environment, and what installing its catalogue
// does to the libraries' texts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Exceptions.h"
#include "Language.h"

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
    const TLanguageInstall japanese(TLanguage::Japanese);
    EXPECT_EQ(OpenErrorText(), designed);
}
