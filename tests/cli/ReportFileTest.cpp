/*
 * Checks the file written by --report, which holds one JSON object for each source. The first test
 * puts converted, failed and skipped files into one run and compares each object with the console
 * text and the files on disk. The second repeats a small run under a locale with a decimal comma,
 * set through environment variables that a scope guard puts back afterwards.
 */
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>

#include "CliProgramFixture.h"

TEST_F(CliProgramTest, TheReportHasALinePerFileWithItsOutcome)
{
    const std::string converted = CopySource(TestData + "/bmp/v3-8bit.bmp", "converted.bmp");
    // A name that is not UTF-8 and holds JSON's special characters.
    const std::string oddName = CopySource(TestData + "/bmp/core-4bit.bmp", "odd \"\\ \xFF.bmp");
    // Five bytes: the BMP signature and the start of a header that breaks off.
    const std::string broken = WriteSource("broken.bmp", "BM\x01\x02\x03");
    const std::string skipped = CopySource(TestData + "/bmp/v3-24bit.bmp", "skipped.bmp");
    // The target exists before the run, which is what makes this source count as skipped.
    WriteBytes(out.File("skipped.png"), {'o', 'l', 'd'});
    const std::string report = in.File("report.json");

    const TCliResult run = Convert({"--to", "png", "--report", report, converted, oddName, broken, skipped});
    // One failed file is enough for status 1, although others were converted.
    EXPECT_EQ(run.Status, 1) << run.Err;

    std::map<std::string, QJsonObject> bySource;
    for (const QJsonObject& line : ReportLines(report)) {
        // QJsonObject returns its keys sorted, so this checks which keys exist, not their order in
        // the file.
        EXPECT_EQ(line.keys(), (QStringList{"bytes", "error", "ms", "source", "status", "target"}));
        // The default of -1 makes a missing or non-numeric value fail.
        EXPECT_GE(line["ms"].toDouble(-1), 0);
        bySource[TextOf(line, "source")] = line;
    }
    // Checked before the lookups below, because operator[] would quietly add an empty object for a
    // missing source.
    ASSERT_EQ(bySource.size(), 4u);

    // U+FFFD in UTF-8, which stands in the report for the byte FF that is not valid UTF-8.
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string oddInReport = in.File("odd \"\\ " + replacement + ".bmp");
    const std::pair<std::string, std::string> convertedFiles[] = {
        {converted, out.File("converted.png")},
        {oddInReport, out.File("odd \"\\ " + replacement + ".png")},
    };
    for (const auto& [source, target] : convertedFiles) {
        const QJsonObject& line = bySource[source];
        EXPECT_EQ(TextOf(line, "status"), "converted") << source;
        EXPECT_EQ(TextOf(line, "target"), target);
        EXPECT_EQ(TextOf(line, "error"), "");
    }
    EXPECT_EQ(bySource[converted]["bytes"].toInteger(),
              static_cast<qint64>(std::filesystem::file_size(out.File("converted.png"))));
    // On disk the target keeps the raw byte, so its size is read under a different name from the
    // one in the report.
    const std::string oddTarget = out.File("odd \"\\ \xFF.png");
    EXPECT_EQ(bySource[oddInReport]["bytes"].toInteger(),
              static_cast<qint64>(std::filesystem::file_size(oddTarget)));

    const QJsonObject& failed = bySource[broken];
    EXPECT_EQ(TextOf(failed, "status"), "failed");
    // A failed file still names the target it would have had.
    EXPECT_EQ(TextOf(failed, "target"), out.File("broken.png"));
    EXPECT_FALSE(TextOf(failed, "error").empty());
    EXPECT_NE(run.Err.find(TextOf(failed, "error")), std::string::npos) << "the same text as on the console";
    EXPECT_EQ(failed["bytes"].toInteger(), 0);

    EXPECT_EQ(TextOf(bySource[skipped], "status"), "skipped");
    EXPECT_EQ(TextOf(bySource[skipped], "target"), out.File("skipped.png"));
    EXPECT_EQ(TextOf(bySource[skipped], "error"), "");
}

namespace {

// Sets an environment variable for the life of a test, and puts back what was there.
class TEnvironmentVariable {
public:
    TEnvironmentVariable(const char* name, const std::string& value) : name_(name)
    {
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~TEnvironmentVariable()
    {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    TEnvironmentVariable(const TEnvironmentVariable&) = delete;
    TEnvironmentVariable& operator=(const TEnvironmentVariable&) = delete;

private:
    // Not copied, so the name must outlive the object; string literals do.
    const char* name_;
    // Empty when the variable was not set, which differs from being set to an empty string.
    std::optional<std::string> old_;
};

}  // namespace

// The program takes the system's locale with Qt; its report must stay JSON where numbers are
// written with a decimal comma.
TEST_F(CliProgramTest, TheReportStaysJsonInADecimalCommaLocale)
{
    TempDir locales;
    const std::string locale = locales.File("de_DE.UTF-8");
    const std::string build = "localedef -i de_DE -f UTF-8 '" + locale + "' >/dev/null 2>&1";
    // Only a shell that could not be started gives -1; any other failure shows in the missing
    // LC_NUMERIC.
    if (std::system(build.c_str()) == -1 || !std::filesystem::exists(locale + "/LC_NUMERIC"))
        GTEST_SKIP() << "no German locale can be made here";
    // LOCPATH is where glibc looks for compiled locales, and LC_ALL overrides the other locale
    // variables.
    const TEnvironmentVariable path("LOCPATH", locales.File(""));
    const TEnvironmentVariable all("LC_ALL", "de_DE.UTF-8");

    const std::string report = in.File("report.json");
    const TCliResult run = Convert({"--to", "png", "--report", report, TestData + "/bmp/v3-8bit.bmp"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // A comma in the printed seconds, as in "0,1 s", proves that the locale is in force; without
    // it the test would pass without testing anything.
    if (!std::regex_search(run.Err, std::regex(R"(failed in [0-9]+,[0-9] s)")))
        GTEST_SKIP() << "the locale was not taken: " << run.Err;
    const std::vector<QJsonObject> lines = ReportLines(report);
    ASSERT_EQ(lines.size(), 1u);
    // A time written as 12,5 would not be a JSON number.
    EXPECT_GE(lines[0]["ms"].toDouble(-1), 0);
}
