// The converter speaks the user's language: English unless the locale is Japanese, and
// VESKCONV_LANG overrides the locale either way.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cerrno>
#include <cstring>
#include <string>

#include "TempDir.h"

namespace {

// What one run left. Status is -1, with a note in Err, when the program did not finish, so it
// matches none of the exit codes expected below.
struct TRun {
    int Status;
    std::string Out;
    std::string Err;
};

// The program under a fresh session's locale variables: LANG as given, VESKCONV_LANG when given.
TRun RunIn(const QString& lang, const QString& forced, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LC_MESSAGES outrank LANG, so values inherited from the tester's session would
    // hide the language under test. VESKCONV_LANG goes too, so that an empty forced argument
    // really means unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "VESKCONV_LANG"}) environment.remove(name);
    environment.insert("LANG", lang);
    if (!forced.isEmpty()) environment.insert("VESKCONV_LANG", forced);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(VESKCONV_CLI, arguments);
    // Also false when the program could not be started. The time limit is 60 seconds.
    if (!program.waitForFinished(60000)) return {-1, "", "the program did not finish"};
    return {program.exitCode(), program.readAllStandardOutput().toStdString(),
            program.readAllStandardError().toStdString()};
}

// Only builds the arguments; RunIn starts the program. Options can be put in front of the returned
// list.
QStringList ConvertInto(const std::string& source, const TempDir& folder)
{
    return {QString::fromStdString(source), "-o", QString::fromStdString(folder.File(""))};
}

}  // namespace

TEST(CliLanguage, AnEnglishLocaleGetsEnglishMessages)
{
    const TempDir folder;
    const std::string missing = folder.File("missing.png");
    const TRun run = RunIn("en_US.UTF-8", "", ConvertInto(missing, folder));
    EXPECT_EQ(run.Status, 1) << run.Err;
    // The reason is taken from strerror and not spelled out, so the test follows the C library's
    // wording.
    EXPECT_NE(run.Err.find("Cannot open file " + missing + ": " + std::strerror(ENOENT)), std::string::npos)
        << run.Err;

    const TRun help = RunIn("en_US.UTF-8", "", {"--help"});
    EXPECT_EQ(help.Status, 0) << help.Err;
    EXPECT_TRUE(help.Out.starts_with("Usage: veskconv-cli [options] FILE... -o DIR\n")) << help.Out;
}

TEST(CliLanguage, VeskconvLangOverridesTheLocaleBothWays)
{
    const TempDir folder;
    const std::string missing = folder.File("missing.png");
    const QStringList arguments = ConvertInto(missing, folder);
    struct Row {
        const char* covers;
        QString lang;
        QString forced;
        std::string want;
    };
    // An empty forced value leaves the choice to the locale alone. The wanted texts stop before
    // the system's reason, so a row depends only on the program's own words.
    const Row rows[] = {
        {"Japanese locale", "ja_JP.UTF-8", "", "ファイル " + missing + " は開けません"},
        {"English forced over a Japanese locale", "ja_JP.UTF-8", "en", "Cannot open file " + missing},
        {"Japanese forced over an English locale", "en_US.UTF-8", "ja",
         "ファイル " + missing + " は開けません"},
    };
    for (const Row& row : rows) {
        const TRun run = RunIn(row.lang, row.forced, arguments);
        EXPECT_NE(run.Err.find(row.want), std::string::npos)
            << row.covers << ": have " << run.Err << "want " << row.want;
    }
}

// Under a Japanese locale the texts added beyond the design are Japanese too: the help, a bad
// command line, a failed file's line and the run's closing count.
TEST(CliLanguage, JapaneseCoversTheHelpAndTheErrorsAddedBeyondTheDesign)
{
    // LANG stays English throughout this test, so the Japanese text can only come from
    // VESKCONV_LANG.
    const TRun help = RunIn("en_US.UTF-8", "ja", {"--help"});
    EXPECT_EQ(help.Status, 0) << help.Err;
    EXPECT_TRUE(help.Out.starts_with("使い方: veskconv-cli [オプション] FILE... -o DIR\n")) << help.Out;
    EXPECT_NE(help.Out.find("  -o, --output DIR      出力先フォルダー\n"), std::string::npos) << help.Out;

    const TempDir folder;
    // The unknown option gives status 2, where a file that fails gives 1. Err must equal the two
    // usage lines exactly, so an added message about a.png would fail the test.
    const TRun usage = RunIn("en_US.UTF-8", "ja", QStringList{"--frobnicate"} + ConvertInto("a.png", folder));
    EXPECT_EQ(usage.Status, 2);
    EXPECT_EQ(usage.Err,
              "veskconv-cli: 不明なオプション \"--frobnicate\" です\n'veskconv-cli --help' で使い方を表示します。\n");

    const std::string missing = folder.File("missing.png");
    const TRun run = RunIn("en_US.UTF-8", "ja", ConvertInto(missing, folder));
    EXPECT_EQ(run.Status, 1) << run.Err;
    // No target format is given, so missing.png is paired with missing.jpg in the output folder.
    // The match ends before the system's reason.
    EXPECT_NE(run.Err.find("失敗: " + missing + " -> " + folder.File("missing.jpg") + ": ファイル " + missing +
                           " は開けません: "),
              std::string::npos)
        << run.Err;
    // The missing source counts as failed, not skipped: 0 converted, 0 skipped, 1 failed. What
    // follows the parenthesis is left unchecked.
    EXPECT_NE(run.Err.find("変換 0、スキップ 0、失敗 1 ("), std::string::npos) << run.Err;
}
