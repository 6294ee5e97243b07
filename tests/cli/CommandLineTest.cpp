#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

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
    EXPECT_EQ(actual.Resize.Mode, expected.Resize.Mode) << line;
    EXPECT_EQ(actual.Resize.WidthPercent, expected.Resize.WidthPercent) << line;
    EXPECT_EQ(actual.Resize.HeightPercent, expected.Resize.HeightPercent) << line;
    EXPECT_EQ(actual.Resize.BoxWidth, expected.Resize.BoxWidth) << line;
    EXPECT_EQ(actual.Resize.BoxHeight, expected.Resize.BoxHeight) << line;
    EXPECT_EQ(actual.Resize.Edge, expected.Resize.Edge) << line;
    EXPECT_EQ(actual.Resize.NoEnlarge, expected.Resize.NoEnlarge) << line;
    EXPECT_EQ(actual.Resize.Filter, expected.Resize.Filter) << line;
    EXPECT_EQ(actual.Background, expected.Background) << line;
    EXPECT_EQ(actual.Colour, expected.Colour) << line;
    EXPECT_EQ(actual.Encoder.OptimizeHuffman, expected.Encoder.OptimizeHuffman) << line;
    EXPECT_EQ(actual.Encoder.Sampling, expected.Encoder.Sampling) << line;
    EXPECT_EQ(actual.Encoder.Lossless, expected.Encoder.Lossless) << line;
    EXPECT_EQ(actual.Encoder.Effort, expected.Encoder.Effort) << line;
    EXPECT_EQ(actual.Encoder.Distance, expected.Encoder.Distance) << line;
    EXPECT_EQ(actual.Encoder.ReencodeJpeg, expected.Encoder.ReencodeJpeg) << line;
    EXPECT_EQ(actual.Existing, expected.Existing) << line;
    EXPECT_EQ(actual.Jobs, expected.Jobs) << line;
    EXPECT_EQ(actual.MemoryBytes, expected.MemoryBytes) << line;
    EXPECT_EQ(actual.MaxPixels, expected.MaxPixels) << line;
    EXPECT_EQ(actual.ReportFile, expected.ReportFile) << line;
    EXPECT_EQ(actual.Quiet, expected.Quiet) << line;
    EXPECT_EQ(actual.Sync, expected.Sync) << line;
    EXPECT_EQ(actual.AutoOrient, expected.AutoOrient) << line;
    EXPECT_EQ(actual.Metadata, expected.Metadata) << line;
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
             o.Resize = PercentResize(50, 75);
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--resize", "0,100", "--to", "bmp", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Kind = tkBitmap;
             o.Resize = PercentResize(0, 100);
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        // Every target resizes, above 100 % too, by any of the size options and filters.
        {{"--to", "png", "--resize", "250,40", "--filter", "box", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Kind = tkPng;
             o.Resize = PercentResize(250, 40);
             o.Resize.Filter = TResizeFilter::Box;
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--fit", "800x600", "--no-enlarge", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Resize.Mode = TResizeMode::Fit;
             o.Resize.BoxWidth = 800;
             o.Resize.BoxHeight = 600;
             o.Resize.NoEnlarge = true;
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--long-edge", "2000", "--filter", "bicubic", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Resize.Mode = TResizeMode::LongEdge;
             o.Resize.Edge = 2000;
             o.Resize.Filter = TResizeFilter::Bicubic;
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--short-edge", "64", "--background", "#102030", "--colour", "srgb", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Resize.Mode = TResizeMode::ShortEdge;
             o.Resize.Edge = 64;
             o.Background = {0x10, 0x20, 0x30};
             o.Colour = TColourChoice::Srgb;
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--optimize", "--sampling", "444", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Encoder.OptimizeHuffman = true;
             o.Encoder.Sampling = TJpegSampling::S444;
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--to", "webp", "--lossless", "--effort", "6", "--quality", "90", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Kind = tkWebp;
             o.Encoder.Lossless = true;
             o.Encoder.Effort = 6;
             o.Jpeg.Quality = 90;
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--to", "avif", "--lossless", "--effort", "9", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Kind = tkAvif;
             o.Encoder.Lossless = true;
             o.Encoder.Effort = 9;
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--to", "jxl", "--distance", "2.5", "--effort", "9", "--jxl-reencode", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Kind = tkJxl;
             o.Encoder.Distance = 2.5;
             o.Encoder.Effort = 9;
             o.Encoder.ReencodeJpeg = true;
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--to", "jxl", "--lossless", "--effort", "1", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Kind = tkJxl;
             o.Encoder.Lossless = true;
             o.Encoder.Effort = 1;
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--background", "black", "--colour", "keep", "-o", "o", "x"},
         [](TCliOptions& o) { o.Background = {0, 0, 0}; o.Files = {"x"}; o.OutputFolder = "o"; }},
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
        {{"--sync", "each", "-o", "o", "x"},
         [](TCliOptions& o) { o.Sync = TSyncPolicy::Each; o.Files = {"x"}; o.OutputFolder = "o"; }},
        {{"--sync", "none", "-o", "o", "x"},
         [](TCliOptions& o) { o.Sync = TSyncPolicy::None; o.Files = {"x"}; o.OutputFolder = "o"; }},
        {{"--sync", "batch", "-o", "o", "x"},
         [](TCliOptions& o) { o.Files = {"x"}; o.OutputFolder = "o"; }},
        // The shard is taken from the whole list by the batch's plan (ShardOf below).
        {{"--shard", "1/2", "-o", "o", "a", "b", "c", "d", "e"},
         [](TCliOptions& o) { o.Shard = {1, 2}; o.Files = {"a", "b", "c", "d", "e"}; o.OutputFolder = "o"; }},
        // A part beyond the short list's end has nothing to do: no mistake for a scheduler.
        {{"--shard", "4/5", "-o", "o", "a", "b"},
         [](TCliOptions& o) { o.Shard = {4, 5}; o.Files = {"a", "b"}; o.OutputFolder = "o"; }},
        {{"--metadata", "no-location", "--no-auto-orient", "-o", "o", "x"},
         [](TCliOptions& o) {
             o.Metadata = TMetadataChoice::NoLocation;
             o.AutoOrient = false;
             o.Files = {"x"};
             o.OutputFolder = "o";
         }},
        {{"--metadata", "none", "--metadata", "all", "-o", "o", "x"},
         [](TCliOptions& o) { o.Metadata = TMetadataChoice::All; o.Files = {"x"}; o.OutputFolder = "o"; }},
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
        {"--resize", "10001,50", "-o", "o", "x"},
        {"--resize", "-1,50", "-o", "o", "x"},
        {"--resize", "50,", "-o", "o", "x"},
        // The LZ target copies files as they are.
        {"--resize", "50,50", "--to", "lz", "-o", "o", "x"},
        // One size at a time.
        {"--resize", "50,50", "--long-edge", "100", "-o", "o", "x"},
        {"--fit", "800", "-o", "o", "x"},
        {"--fit", "0x600", "-o", "o", "x"},
        {"--long-edge", "0", "-o", "o", "x"},
        {"--filter", "nearest", "-o", "o", "x"},
        {"--background", "#12345", "-o", "o", "x"},
        {"--background", "transparent", "-o", "o", "x"},
        {"--colour", "p3", "-o", "o", "x"},
        // Each target takes only its own encoder options.
        {"--to", "png", "--optimize", "-o", "o", "x"},
        {"--to", "lz", "--sampling", "420", "-o", "o", "x"},
        {"--sampling", "411", "-o", "o", "x"},
        {"--lossless", "-o", "o", "x"},
        {"--to", "webp", "--effort", "7", "-o", "o", "x"},
        {"--to", "webp", "--optimize", "-o", "o", "x"},
        {"--to", "avif", "--effort", "10", "-o", "o", "x"},
        {"--to", "avif", "--sampling", "444", "-o", "o", "x"},
        {"--to", "webp", "--distance", "1", "-o", "o", "x"},
        {"--to", "jpeg", "--jxl-reencode", "-o", "o", "x"},
        {"--to", "jxl", "--effort", "0", "-o", "o", "x"},
        {"--to", "jxl", "--distance", "25.5", "-o", "o", "x"},
        {"--to", "jxl", "--distance", "-1", "-o", "o", "x"},
        {"--to", "jxl", "--distance", "1e1", "-o", "o", "x"},
        {"--to", "jxl", "--distance", "", "-o", "o", "x"},
        {"--to", "jxl", "--lossless", "--distance", "0", "-o", "o", "x"},
        {"--to", "jxl", "--sampling", "444", "-o", "o", "x"},
        {"--jobs", "0", "-o", "o", "x"},
        {"--memory", "0", "-o", "o", "x"},
        {"--max-pixels", "-1", "-o", "o", "x"},
        {"--max-pixels", "1e9", "-o", "o", "x"},
        {"--max-pixels", "9223372036854775808", "-o", "o", "x"},
        {"-o", "o", "x", "--max-pixels"},
        {"--to", "gif", "-o", "o", "x"},
        {"--exist", "ask", "-o", "o", "x"},
        {"--sync", "always", "-o", "o", "x"},
        {"--shard", "2", "-o", "o", "x"},
        {"--shard", "2/2", "-o", "o", "x"},
        {"--shard", "0/0", "-o", "o", "x"},
        {"--shard", "-1/2", "-o", "o", "x"},
        {"--shard", "1/", "-o", "o", "x"},
        {"--shard", "/2", "-o", "o", "x"},
        {"--metadata", "gps", "-o", "o", "x"},
        {"--metadata", "", "-o", "o", "x"},
        {"-o", "o", "x", "--metadata"},
        {"-o", "o"},
        {"x"},
        {"x", "-o", ""},
        {"info"},
        {},
        {"--name", "{size}", "-o", "o", "x"},
        {"--name", "{name", "-o", "o", "x"},
        {"--name", "name}", "-o", "o", "x"},
        {"--name", "{n:}", "-o", "o", "x"},
        {"--name", "{n:21}", "-o", "o", "x"},
        {"--name", "/abs/{name}", "-o", "o", "x"},
        {"--name", "../{name}", "-o", "o", "x"},
        {"--name", "a/./{name}", "-o", "o", "x"},
        {"--name", "a//{name}", "-o", "o", "x"},
        {"--name", "{name}/", "-o", "o", "x"},
        {"--name", "", "-o", "o", "x"},
        {"-o", "o", "x", "--name"},
        {"--collision", "rename", "-o", "o", "x"},
        {"-o", "o", "x", "--collision"},
        {"--to", "lz", "--name", "{name}-{h}", "-o", "o", "x"},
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

// However the list is cut, the parts K = 0..N-1 together hold every file exactly once, each in
// the list's order.
TEST(CommandLine, ShardsCoverEveryFileExactlyOnce)
{
    struct Row {
        const char* name;
        size_t files;
        uint64_t parts;
    };
    const Row rows[] = {
        {"one part", 7, 1},         {"parts dividing the list", 12, 4},
        {"uneven parts", 10, 3},    {"a part per file", 5, 5},
        {"more parts than files", 3, 8}, {"a single file", 1, 2},
    };
    for (const Row& row : rows) {
        TArguments arguments = {"-o", "o"};
        for (size_t i = 0; i < row.files; ++i) arguments.push_back("f" + std::to_string(i));
        std::map<std::string, int> seen;
        for (uint64_t part = 0; part < row.parts; ++part) {
            TArguments line = arguments;
            line.insert(line.end(), {"--shard", std::to_string(part) + "/" + std::to_string(row.parts)});
            const TCliOptions options = ParseCommandLine(line);
            const std::vector<std::string> files = ShardOf(options.Files, options.Shard);
            EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                                       [](const std::string& a, const std::string& b) {
                                           return std::stoi(a.substr(1)) < std::stoi(b.substr(1));
                                       }))
                << row.name << ": part " << part << " out of the list's order";
            for (const std::string& file : files) ++seen[file];
        }
        EXPECT_EQ(seen.size(), row.files) << row.name << ": files left out";
        for (const auto& [file, times] : seen) EXPECT_EQ(times, 1) << row.name << ": " << file;
    }
}

TEST(CommandLine, TreeOptionsAreRead)
{
    const TCliOptions plain = ParseCommandLine({"-o", "o", "x"});
    EXPECT_FALSE(plain.Tree.Recursive || plain.Tree.Hidden || plain.Tree.DryRun || plain.Tree.KeepDates);
    EXPECT_FALSE(plain.Tree.Name.has_value());
    EXPECT_EQ(InBatchCollision(plain.Tree), TCollision::Fail);
    EXPECT_EQ(ExistingCollision(plain.Tree, false), TCollision::Skip);
    EXPECT_EQ(ExistingCollision(plain.Tree, true), TCollision::Overwrite);

    const TCliOptions tree = ParseCommandLine({"-r", "--hidden", "--name", "{date}/{name}_{n:4}.{ext}", "--collision",
                                               "number", "--dry-run", "--keep-dates", "-o", "o", "x"});
    EXPECT_TRUE(tree.Tree.Recursive && tree.Tree.Hidden && tree.Tree.DryRun && tree.Tree.KeepDates);
    ASSERT_TRUE(tree.Tree.Name.has_value());
    EXPECT_EQ(tree.Tree.Name->Text(), "{date}/{name}_{n:4}.{ext}");
    EXPECT_TRUE(tree.Tree.Name->UsesDate());
    EXPECT_FALSE(tree.Tree.Name->UsesSize());
    EXPECT_EQ(InBatchCollision(tree.Tree), TCollision::Number);
    EXPECT_EQ(ExistingCollision(tree.Tree, false), TCollision::Number);
    EXPECT_TRUE(ParseCommandLine({"--recursive", "-o", "o", "x"}).Tree.Recursive);

    // --exist decides for existing files, in either order; --collision for the batch.
    for (const TArguments& line : {TArguments{"--collision", "number", "--exist", "overwrite", "-o", "o", "x"},
                                   TArguments{"--exist", "overwrite", "--collision", "number", "-o", "o", "x"}}) {
        const TCliOptions both = ParseCommandLine(line);
        EXPECT_EQ(InBatchCollision(both.Tree), TCollision::Number) << Joined(line);
        EXPECT_EQ(ExistingCollision(both.Tree, both.Existing == TExistingTarget::Overwrite), TCollision::Overwrite)
            << Joined(line);
    }
    for (const char* policy : {"fail", "number", "overwrite", "skip"})
        EXPECT_STREQ(CollisionName(*ParseCommandLine({"--collision", policy, "-o", "o", "x"}).Tree.Collision), policy);
}

TEST(CommandLine, NameTemplatesExpand)
{
    TNameValues values;
    values.Name = "IMG 0042.v2";
    values.Extension = "jpg";
    values.Counter = 7;
    values.Width = 1024;
    values.Height = 768;
    values.Date = "2024-05-06";
    const struct {
        const char* text;
        std::string path;
    } rows[] = {
        {"{name}", "IMG 0042.v2.jpg"},
        {"{name}.{ext}", "IMG 0042.v2.jpg"},
        {"{ext}/{name}", "jpg/IMG 0042.v2.jpg"},
        {"{n}", "7.jpg"},
        {"{n:4}-{n:1}", "0007-7.jpg"},
        {"{w}x{h}", "1024x768.jpg"},
        {"{date}/{name}_{w}", "2024-05-06/IMG 0042.v2_1024.jpg"},
        {"photos/{date}/{n:3} {name}.{ext}", "photos/2024-05-06/007 IMG 0042.v2.jpg"},
        {"x.{ext}.bak", "x.jpg.bak"},
        {"a..b/c", "a..b/c.jpg"},
    };
    for (const auto& row : rows) EXPECT_EQ(TNameTemplate::Parse(row.text).Expand(values), row.path) << row.text;
    values.Extension.clear();
    EXPECT_EQ(TNameTemplate::Parse("{name}").Expand(values), "IMG 0042.v2");
    // A field can still make a part that is no name: the file then fails.
    values.Name = "..";
    EXPECT_FALSE(IsSafeRelativePath(TNameTemplate::Parse("{name}/x").Expand(values)));
    EXPECT_TRUE(IsSafeRelativePath("a/b c/..d"));
    EXPECT_FALSE(IsSafeRelativePath("a//b"));
    EXPECT_FALSE(IsSafeRelativePath("/a"));
}
