/*
 * Checks the program's exit status and what it prints and leaves behind in each case: 0 for help,
 * 1 when a source or the report fails during the run, and 2 when the command line is refused
 * before anything is written. Failures are matched to their source and target through the lines on
 * standard error.
 */
#include <cerrno>
#include <cstring>
#include <sstream>

#include "CliProgramFixture.h"
#include "PictureOracles.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The error text of the failure line for source -> target, or nothing without such a line.
std::optional<std::string> FailureText(const std::string& err, const std::string& source,
                                       const std::string& target)
{
    const std::string head = "failed: " + source + " -> " + target + ": ";
    // An empty optional means there is no such line, while an empty string means a line that gives
    // no reason; the tests tell the two apart.
    for (const std::string& line : Lines(err))
        if (line.starts_with(head)) return line.substr(head.size());
    return std::nullopt;
}

}  // namespace

TEST_F(CliProgramTest, OneBadFileFailsTheRunAndTheGoodOnesAreStillConverted)
{
    const std::string first = CopySource(TestData + "/bmp/v3-24bit.bmp", "first.bmp");
    // The file has the BMP signature but ends after five bytes, whereas the missing one is never
    // created, so reading and opening each fail once.
    const std::string broken = WriteSource("broken.bmp", "BM\x01\x02\x03");
    const std::string missing = in.File("missing.bmp");
    // A good file comes after the bad ones in the list, to show that the run goes on past them.
    const std::string last = CopySource(PngSuite + "/basn3p08.png", "last.png");
    const TCliResult run = Convert({"--to", "png", "--jobs", "2", first, broken, missing, last});

    EXPECT_EQ(run.Status, 1);
    for (const char* name : {"first.png", "last.png"}) EXPECT_TRUE(DecodePng(out.File(name)).Read) << name;
    for (const std::string& bad : {broken, missing}) {
        const std::string target = out.File(std::filesystem::path(bad).stem().string() + ".png");
        EXPECT_FALSE(std::filesystem::exists(target));
        const auto error = FailureText(run.Err, bad, target);
        ASSERT_TRUE(error.has_value()) << run.Err;
        EXPECT_FALSE(error->empty()) << bad;
    }
    EXPECT_EQ(FailureText(run.Err, missing, out.File("missing.png")),
              "Cannot open file " + missing + ": " + std::strerror(ENOENT))
        << "a failure the system refused carries the system's reason";
    EXPECT_EQ(out.Names().size(), 2u) << "nothing else is left in the destination";
}

TEST_F(CliProgramTest, BadUsageExitsWithTwoAndWritesNothing)
{
    const std::string source = CopySource(TestData + "/bmp/v3-24bit.bmp", "a.bmp");
    const std::string folder = out.File("");
    // The lines cover an unknown option, values that are refused, a missing destination, a missing
    // source, and folders that do not exist for the targets or the report. They spell out -o
    // themselves, so that leaving it out can be a case.
    const std::vector<std::string> lines[] = {
        {"--frobnicate", source, "-o", folder},
        {"--quality", "101", source, "-o", folder},
        {"--resize", "50", "--to", "bmp", source, "-o", folder},
        {"--jobs", "0", source, "-o", folder},
        {source},
        {"-o", folder},
        {source, "-o", out.File("no such folder")},
        {source, "-o", folder, "--report", in.File("no such folder/report.json")},
    };
    for (const std::vector<std::string>& line : lines) {
        const TCliResult run = RunCli(line);
        EXPECT_EQ(run.Status, 2) << run.Err;
        EXPECT_NE(run.Err.find("Try 'veskconv-cli --help'"), std::string::npos) << run.Err;
        // All lines share this destination, so the check after each one shows which line wrote
        // something.
        EXPECT_TRUE(out.Names().empty()) << run.Err;
    }
}

TEST_F(CliProgramTest, HelpGoesToStandardOutput)
{
    const TCliResult run = RunCli({"--help"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_TRUE(run.Out.starts_with("Usage: veskconv-cli")) << run.Out;
    EXPECT_TRUE(run.Err.empty()) << run.Err;
}

TEST_F(CliProgramTest, AReportThatCannotBeWrittenFailsTheRun)
{
    // This Linux device can be opened but refuses every write as if the disk were full. The
    // failure therefore comes during the run and gives 1, unlike a report path in a missing
    // folder, which gives 2.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string source = CopySource(TestData + "/bmp/v3-24bit.bmp", "a.bmp");
    const TCliResult run = Convert({"--to", "png", "--report", "/dev/full", source});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("the report file could not be written completely"), std::string::npos) << run.Err;
    EXPECT_TRUE(DecodePng(out.File("a.png")).Read) << "the conversion itself went ahead";
}
