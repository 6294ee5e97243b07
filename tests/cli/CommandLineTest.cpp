#include <gtest/gtest.h>

#include <functional>

#include "CliOptions.h"
#include "TempDir.h"

namespace {

using TArguments = std::vector<std::string>;

std::string Joined(const TArguments& arguments)
{
    std::string line;
    for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
    return line;
}

void ExpectSameOptions(const TCliOptions& actual, const TCliOptions& expected, const std::string& line)
{
    EXPECT_EQ(actual.Command, expected.Command) << line;
    EXPECT_EQ(actual.Files, expected.Files) << line;
    EXPECT_EQ(actual.OutputFolder, expected.OutputFolder) << line;
    EXPECT_EQ(actual.Kind, expected.Kind) << line;
    EXPECT_EQ(actual.Jpeg.Quality, expected.Jpeg.Quality) << line;
    EXPECT_EQ(actual.Jpeg.Progressive, expected.Jpeg.Progressive) << line;
    ASSERT_EQ(actual.Resize.has_value(), expected.Resize.has_value()) << line;
    if (expected.Resize) {
        EXPECT_EQ(actual.Resize->Width, expected.Resize->Width) << line;
        EXPECT_EQ(actual.Resize->Height, expected.Resize->Height) << line;
    }
    EXPECT_EQ(actual.Existing, expected.Existing) << line;
    EXPECT_EQ(actual.Jobs, expected.Jobs) << line;
    EXPECT_EQ(actual.MemoryBytes, expected.MemoryBytes) << line;
    EXPECT_EQ(actual.MaxPixels, expected.MaxPixels) << line;
    EXPECT_EQ(actual.ReportFile, expected.ReportFile) << line;
    EXPECT_EQ(actual.Quiet, expected.Quiet) << line;
}

}  // namespace

TEST(CommandLine, GoodLinesGiveTheirOptions)
{
    struct Row {
        TArguments arguments;
        std::function<void(TCliOptions&)> expected;  // changes from the defaults
    };
    const Row rows[] = {
        {{"a.bmp", "-o", "out"},
         [](TCliOptions& o) { o.Files = {"a.bmp"}; o.OutputFolder = "out"; }},
        {{"--to", "png", "a", "--output", "o/", "b"},
         [](TCliOptions& o) { o.Kind = tkPng; o.Files = {"a", "b"}; o.OutputFolder = "o/"; }},
        {{"--to", "jpeg", "--quality", "5", "--progressive", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Jpeg = {5, true};
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--quality", "100", "-o", "o", "x"},
         [](TCliOptions& o) { o.Jpeg.Quality = 100; o.Files = {"x"}; o.OutputFolder = "o"; }},
        {{"--to", "bmp", "--resize", "50,75", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Kind = tkBitmap;
             o.Resize = TResizePercent{50, 75};
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--resize", "0,100", "--to", "lz", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Kind = tkLz;
             o.Resize = TResizePercent{0, 100};
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--exist", "overwrite", "--jobs", "4", "--memory", "64", "--report", "r.json", "-q", "-o",
          "o", "x"},
         [](TCliOptions& o) {
             o.Existing = TExistingTarget::Overwrite;
             o.Jobs = 4;
             o.MemoryBytes = uint64_t{64} << 20;
             o.ReportFile = "r.json";
             o.Quiet = true;
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--max-pixels", "0", "-o", "o", "x"},
         [](TCliOptions& o) { o.MaxPixels = 0; o.Files = {"x"}; o.OutputFolder = "o"; }},
        {{"--max-pixels", "9223372036854775807", "-o", "o", "x"},
         [](TCliOptions& o) { o.MaxPixels = INT64_MAX; o.Files = {"x"}; o.OutputFolder = "o"; }},
        {{"--exist", "skip", "--quiet", "-o", "o", "x"},
         [](TCliOptions& o) { o.Quiet = true; o.Files = {"x"}; o.OutputFolder = "o"; }},
        // After "--" everything is a file; a lone "-" is a file too.
        {{"-o", "o", "-", "--", "-q", "--to"},
         [](TCliOptions& o) { o.Files = {"-", "-q", "--to"}; o.OutputFolder = "o"; }},
        {{"info", "a.png", "b.ico"},
         [](TCliOptions& o) { o.Command = TCliCommand::Info; o.Files = {"a.png", "b.ico"}; }},
        // Help and version end the reading: what follows is not checked.
        {{"--help", "--bogus"}, [](TCliOptions& o) { o.Command = TCliCommand::Help; }},
        {{"x", "-h"}, [](TCliOptions& o) { o.Command = TCliCommand::Help; o.Files = {"x"}; }},
        {{"--version"}, [](TCliOptions& o) { o.Command = TCliCommand::Version; }},
    };
    for (const Row& row : rows) {
        TCliOptions expected;
        row.expected(expected);
        const std::string line = Joined(row.arguments);
        try {
            ExpectSameOptions(ParseCommandLine(row.arguments), expected, line);
        } catch (const EUsage& error) {
            ADD_FAILURE() << line << ": " << error.Message();
        }
    }
}

TEST(CommandLine, BadLinesRaiseUsageErrors)
{
    const TArguments lines[] = {
        {"--frobnicate", "-o", "o", "x"},
        {"x", "-o"},
        {"x", "-o", "o", "--quality"},
        {"--quality", "4", "-o", "o", "x"},
        {"--quality", "101", "-o", "o", "x"},
        {"--quality", "abc", "-o", "o", "x"},
        {"--quality", "80x", "-o", "o", "x"},
        {"--quality", "", "-o", "o", "x"},
        {"--resize", "50", "-o", "o", "x"},
        {"--resize", "101,50", "-o", "o", "x"},
        {"--resize", "50,101", "-o", "o", "x"},
        {"--resize", "-1,50", "-o", "o", "x"},
        {"--resize", "50,", "-o", "o", "x"},
        {"--jobs", "0", "-o", "o", "x"},
        {"--memory", "0", "-o", "o", "x"},
        {"--max-pixels", "-1", "-o", "o", "x"},
        {"--max-pixels", "1e9", "-o", "o", "x"},
        {"--max-pixels", "9223372036854775808", "-o", "o", "x"},
        {"-o", "o", "x", "--max-pixels"},
        {"--to", "gif", "-o", "o", "x"},
        {"--exist", "ask", "-o", "o", "x"},
        {"-o", "o"},
        {"x"},
        {"x", "-o", ""},
        {"info"},
        {},
    };
    for (const TArguments& line : lines)
        EXPECT_THROW(ParseCommandLine(line), EUsage) << Joined(line);
}

TEST(CommandLine, ListFilesAddTheirLinesInPlace)
{
    TempDir folder;
    const std::string list = folder.File("list.txt");
    // As a Windows editor saves it: a byte-order mark and CRLF line ends.
    const std::string text = "\xEF\xBB\xBF" "a.bmp\r\n\r\nwith space.png\n\nlast.jpg";
    WriteBytes(list, std::vector<uint8_t>(text.begin(), text.end()));

    const TCliOptions options = ParseCommandLine({"first", "--list", list, "after", "-o", "o"});
    EXPECT_EQ(options.Files,
              (std::vector<std::string>{"first", "a.bmp", "with space.png", "last.jpg", "after"}));

    EXPECT_THROW(ParseCommandLine({"--list", folder.File("missing.txt"), "-o", "o"}), EUsage);
    WriteBytes(list, {'\r', '\n', '\n'});
    EXPECT_THROW(ParseCommandLine({"--list", list, "-o", "o"}), EUsage) << "a list of no paths";
}
