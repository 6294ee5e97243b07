// Whole folder trees (-r, --hidden), names of the user's choosing (--name), clashes of names
// (--collision), the dry run and kept dates, over a small tree made by the test: nested folders,
// hidden files and folders, a symbolic-link loop and a folder reached twice through a link, the
// same names in different folders, files no reader reads and a damaged picture.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <set>

#include "CliProgramFixture.h"
#include "PictureOracles.h"

namespace {

// Every source's modification time: noon on 3 February 2001 in local time, with nanoseconds a
// kept date must keep too.
timespec SourceTime()
{
    std::tm noon{};
    noon.tm_year = 101;
    noon.tm_mon = 1;
    noon.tm_mday = 3;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    return {std::mktime(&noon), 123456789};
}
// What {date} gives for a file without an EXIF date, and for photo.jpg (DateTimeOriginal
// 2026:01:02 03:04:05).
const std::string SourceDay = "2001-02-03";
const std::string PhotoDay = "2026-01-02";

const std::string OldBytes = "an earlier target";

// What a path of the output tree holds: "folder", "untouched" (an earlier target's bytes), or a
// picture's size and a hash of its pixels, "WxH#hash". The table's rows name the source whose
// unresized target a file must equal ("@photo.jpg"), or only its size ("32x24").
const std::string Folder = "folder";
const std::string Untouched = "untouched";
using TTree = std::map<std::string, std::string>;

std::string Listed(const TTree& tree)
{
    std::string text;
    for (const auto& [path, content] : tree) text += "  " + path + ": " + content + "\n";
    return text;
}

struct TRun {
    TCliResult Result;
    std::vector<QJsonObject> Lines;
};

class FolderTreeTest : public CliProgramTest {
protected:
    void SetUp() override
    {
        // The sizes as the targets have them: upright, unresized.
        CopySource(TestData + "/photo/photo.jpg", "photo.jpg");            // 64 x 48, EXIF date
        CopySource(TestData + "/photo/orient-6.jpg", "turned.jpg");        // 48 x 64 once turned
        CopySource(TestData + "/bmp/v3-24bit.bmp", "2024/a.bmp");          // 9 x 5
        CopySource(TestData + "/bmp/v3-4bit.bmp", "2024/trip/a.bmp");      // 7 x 5
        CopySource(TestData + "/bmp/v3-8bit.bmp", "2025/a.bmp");           // 17 x 9
        CopySource(TestData + "/photo/orient-6.tif", "2025/scan.tif");     // 48 x 64, by the plug-in
        WriteSource("2025/broken.png", "\x89PNG\r\n\x1A\n but nothing more");
        WriteSource("notes.txt", "no picture\n");
        WriteSource("2024/trip/notes.md", "# no picture either\n");
        CopySource(TestData + "/bmp/core-1bit.bmp", ".hidden.bmp");        // 13 x 3
        CopySource(TestData + "/bmp/v3-rle4.bmp", ".cache/inner.bmp");     // 11 x 3
        EXPECT_EQ(::symlink("..", in.File("2024/loop").c_str()), 0);      // back to the top
        EXPECT_EQ(::symlink("2024", in.File("link2024").c_str()), 0);     // 2024 a second time
        const timespec times[] = {SourceTime(), SourceTime()};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(in.File("")))
            if (entry.is_regular_file() && !entry.is_symlink()) {
                EXPECT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
            }
    }

    // The program over the whole tree (-r, --to png), its report read back.
    TRun RunTree(std::vector<std::string> arguments, const std::string& report)
    {
        arguments.insert(arguments.begin(), {"-r", "--to", "png", "--report", logs.File(report)});
        arguments.push_back(in.File(""));
        TRun run{Convert(arguments), {}};
        run.Lines = ReportLines(logs.File(report));
        return run;
    }

    // The files and folders below a destination (a dry run must not make either).
    static TTree TreeOf(const std::string& folder)
    {
        TTree tree;
        const std::filesystem::path root = folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string path = std::filesystem::relative(entry.path(), root).string();
            if (entry.is_directory()) {
                tree[path + "/"] = Folder;
                continue;
            }
            const std::vector<uint8_t> bytes = ReadBytes(entry.path().string());
            if (std::string(bytes.begin(), bytes.end()) == OldBytes) {
                tree[path] = Untouched;
                continue;
            }
            const TDecoded png = DecodePng(entry.path().string());
            const std::string pixels(png.Rgba.begin(), png.Rgba.end());
            tree[path] = png.Read ? std::to_string(png.Width) + "x" + std::to_string(png.Height) + "#" +
                                        std::to_string(std::hash<std::string>()(pixels))
                                  : "not a PNG file";
        }
        return tree;
    }
    TTree OutputTree() const { return TreeOf(out.File("")); }

    // What a row expects, with the folders its files lie in, and each "@source" replaced by what
    // the source's plain conversion holds; a size alone stands for any pixels of that size.
    TTree Expected(const TTree& files, const TTree& written)
    {
        if (plainTargets_.empty()) {
            const TempDir plain;
            const TCliResult run = ConvertInto(plain, {"-r", "--hidden", "--to", "png", in.File("")});
            EXPECT_EQ(run.Status, 1) << run.Err;
            plainTargets_ = TreeOf(plain.File(""));
        }
        TTree tree;
        for (const auto& [path, content] : files) {
            for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
                tree[path.substr(0, slash + 1)] = Folder;
            tree[path] = content;
            if (content.starts_with("@"))
                tree[path] = plainTargets_[ChangeFileExtension(content.substr(1), ".png")];
            else if (content != Untouched && written.contains(path) && written.at(path).starts_with(content + "#"))
                tree[path] = written.at(path);
        }
        return tree;
    }

    static std::string ChangeFileExtension(const std::string& name, const std::string& extension)
    {
        return name.substr(0, name.rfind('.')) + extension;
    }

    void WriteOld(const std::string& name)
    {
        std::filesystem::create_directories(std::filesystem::path(out.File(name)).parent_path());
        WriteBytes(out.File(name), {OldBytes.begin(), OldBytes.end()});
    }

    std::string Source(const std::string& name) const { return in.File(name); }
    std::string Target(const std::string& name) const { return out.File(name); }

    TempDir logs;

private:
    TTree plainTargets_;
};

// A row of the table: options, then the output tree a run leaves and the files that fail.
struct TTreeRow {
    std::string Name;
    std::vector<std::string> Arguments;
    TTree Files;
    // Sources (below the tree) that fail, in the plan or in their conversion.
    std::set<std::string> Failures;
    // An earlier target in the destination before the runs.
    std::string Existing = "";
};

const std::set<std::string> BrokenFails = {"2025/broken.png"};

std::vector<TTreeRow> TreeRows()
{
    return {
        {"the tree mirrored, hidden files left out, each folder walked once",
         {},
         {{"photo.png", "@photo.jpg"},
          {"turned.png", "@turned.jpg"},
          {"2024/a.png", "@2024/a.bmp"},
          {"2024/trip/a.png", "@2024/trip/a.bmp"},
          {"2025/a.png", "@2025/a.bmp"},
          {"2025/scan.png", "@2025/scan.tif"}},
         BrokenFails},
        {"--hidden takes hidden files and folders",
         {"--hidden"},
         {{".hidden.png", "@.hidden.bmp"},
          {".cache/inner.png", "@.cache/inner.bmp"},
          {"photo.png", "@photo.jpg"},
          {"turned.png", "@turned.jpg"},
          {"2024/a.png", "@2024/a.bmp"},
          {"2024/trip/a.png", "@2024/trip/a.bmp"},
          {"2025/a.png", "@2025/a.bmp"},
          {"2025/scan.png", "@2025/scan.tif"}},
         BrokenFails},
        {"{name} and {ext}",
         {"--name", "{name}-{ext}.{ext}"},
         {{"photo-png.png", "@photo.jpg"},
          {"turned-png.png", "@turned.jpg"},
          {"2024/a-png.png", "@2024/a.bmp"},
          {"2024/trip/a-png.png", "@2024/trip/a.bmp"},
          {"2025/a-png.png", "@2025/a.bmp"},
          {"2025/scan-png.png", "@2025/scan.tif"}},
         BrokenFails},
        // The counter follows the list: folders in name order, each where its name falls.
        {"{n}",
         {"--name", "{n}"},
         {{"2024/1.png", "@2024/a.bmp"},
          {"2024/trip/2.png", "@2024/trip/a.bmp"},
          {"2025/3.png", "@2025/a.bmp"},
          {"2025/5.png", "@2025/scan.tif"},
          {"6.png", "@photo.jpg"},
          {"7.png", "@turned.jpg"}},
         BrokenFails},
        {"{n:3} with --hidden",
         {"--hidden", "--name", "pic{n:3}"},
         {{".cache/pic001.png", "@.cache/inner.bmp"},
          {"pic002.png", "@.hidden.bmp"},
          {"2024/pic003.png", "@2024/a.bmp"},
          {"2024/trip/pic004.png", "@2024/trip/a.bmp"},
          {"2025/pic005.png", "@2025/a.bmp"},
          {"2025/pic007.png", "@2025/scan.tif"},
          {"pic008.png", "@photo.jpg"},
          {"pic009.png", "@turned.jpg"}},
         BrokenFails},
        // Sizes from the headers and the resize rule, upright (turned.jpg is stored 48 x 64), a
        // TIFF's through its plug-in; the damaged file has no size, so no name: it fails before
        // anything is written.
        {"{w} and {h}",
         {"--long-edge", "32", "--name", "{name}_{w}x{h}"},
         {{"photo_32x24.png", "32x24"},
          {"turned_32x24.png", "32x24"},
          {"2024/a_32x18.png", "32x18"},
          {"2024/trip/a_32x23.png", "32x23"},
          {"2025/a_32x17.png", "32x17"},
          {"2025/scan_32x24.png", "32x24"}},
         BrokenFails},
        {"{w} and {h} of the stored pixels (--no-auto-orient; TIFF pictures are always turned)",
         {"--no-auto-orient", "--name", "{name}_{w}x{h}"},
         {{"photo_64x48.png", "64x48"},
          {"turned_48x64.png", "48x64"},
          {"2024/a_9x5.png", "@2024/a.bmp"},
          {"2024/trip/a_7x5.png", "@2024/trip/a.bmp"},
          {"2025/a_17x9.png", "@2025/a.bmp"},
          {"2025/scan_64x48.png", "64x48"}},
         BrokenFails},
        {"{date}: the EXIF date taken, else the file's time, and / for folders",
         {"--name", "{date}/{name}"},
         {{PhotoDay + "/photo.png", "@photo.jpg"},
          {SourceDay + "/turned.png", "@turned.jpg"},
          {"2024/" + SourceDay + "/a.png", "@2024/a.bmp"},
          {"2024/trip/" + SourceDay + "/a.png", "@2024/trip/a.bmp"},
          {"2025/" + SourceDay + "/a.png", "@2025/a.bmp"},
          {"2025/" + SourceDay + "/scan.png", "@2025/scan.tif"}},
         BrokenFails},
        // One name for every file of a folder: the clashes, and an earlier target at the top.
        {"no --collision: a later source fails, an existing target is skipped (as before)",
         {"--name", "picture"},
         {{"picture.png", Untouched},
          {"2024/picture.png", "@2024/a.bmp"},
          {"2024/trip/picture.png", "@2024/trip/a.bmp"},
          {"2025/picture.png", "@2025/a.bmp"}},
         {"2025/broken.png", "2025/scan.tif", "turned.jpg"},
         "picture.png"},
        {"--collision fail",
         {"--name", "picture", "--collision", "fail"},
         {{"picture.png", Untouched},
          {"2024/picture.png", "@2024/a.bmp"},
          {"2024/trip/picture.png", "@2024/trip/a.bmp"},
          {"2025/picture.png", "@2025/a.bmp"}},
         {"2025/broken.png", "2025/scan.tif", "photo.jpg", "turned.jpg"},
         "picture.png"},
        {"--collision number",
         {"--name", "picture", "--collision", "number"},
         {{"picture.png", Untouched},
          {"picture (2).png", "@photo.jpg"},
          {"picture (3).png", "@turned.jpg"},
          {"2024/picture.png", "@2024/a.bmp"},
          {"2024/trip/picture.png", "@2024/trip/a.bmp"},
          {"2025/picture.png", "@2025/a.bmp"},
          {"2025/picture (3).png", "@2025/scan.tif"}},
         BrokenFails,
         "picture.png"},
        // The later source wins: the earlier ones are not converted at all, the damaged one
        // included.
        {"--collision overwrite",
         {"--name", "picture", "--collision", "overwrite"},
         {{"picture.png", "@turned.jpg"},
          {"2024/picture.png", "@2024/a.bmp"},
          {"2024/trip/picture.png", "@2024/trip/a.bmp"},
          {"2025/picture.png", "@2025/scan.tif"}},
         {},
         "picture.png"},
        {"--collision skip",
         {"--name", "picture", "--collision", "skip"},
         {{"picture.png", Untouched},
          {"2024/picture.png", "@2024/a.bmp"},
          {"2024/trip/picture.png", "@2024/trip/a.bmp"},
          {"2025/picture.png", "@2025/a.bmp"}},
         {},
         "picture.png"},
        // --exist decides for existing files: a second run of a numbered batch replaces its own
        // targets instead of numbering them anew.
        {"--collision number --exist overwrite",
         {"--name", "picture", "--collision", "number", "--exist", "overwrite"},
         {{"picture.png", "@photo.jpg"},
          {"picture (2).png", "@turned.jpg"},
          {"2024/picture.png", "@2024/a.bmp"},
          {"2024/trip/picture.png", "@2024/trip/a.bmp"},
          {"2025/picture.png", "@2025/a.bmp"},
          {"2025/picture (3).png", "@2025/scan.tif"}},
         BrokenFails,
         "picture.png"},
    };
}

std::string SourceOf(const QJsonObject& line)
{
    return line["source"].toString().toStdString();
}

}  // namespace

TEST_F(FolderTreeTest, EachRowWritesItsTreeAndTheDryRunListsExactlyThat)
{
    for (const TTreeRow& row : TreeRows()) {
        SCOPED_TRACE(row.Name);
        std::filesystem::remove_all(out.File(""));
        std::filesystem::create_directory(out.File(""));
        if (!row.Existing.empty()) WriteOld(row.Existing);
        const TTree before = OutputTree();

        // The dry run writes nothing, not even a folder, and says what the run will do.
        std::vector<std::string> dryArguments = row.Arguments;
        dryArguments.push_back("--dry-run");
        const TRun dry = RunTree(dryArguments, "dry.jsonl");
        EXPECT_EQ(OutputTree(), before) << dry.Result.Err;

        const TRun run = RunTree(row.Arguments, "run.jsonl");
        EXPECT_EQ(run.Result.Status, row.Failures.empty() ? 0 : 1) << run.Result.Err;
        const TTree written = OutputTree();
        const TTree expected = Expected(row.Files, written);
        EXPECT_EQ(written, expected) << "written:\n" << Listed(written) << "expected:\n" << Listed(expected);

        // Every source listed once, links and loops walked once, hidden files only when asked.
        std::map<std::string, QJsonObject> dryLines, runLines;
        for (const QJsonObject& line : dry.Lines) EXPECT_TRUE(dryLines.emplace(SourceOf(line), line).second) << SourceOf(line);
        for (const QJsonObject& line : run.Lines) EXPECT_TRUE(runLines.emplace(SourceOf(line), line).second) << SourceOf(line);
        const bool hidden = std::ranges::find(row.Arguments, "--hidden") != row.Arguments.end();
        EXPECT_EQ(runLines.size(), hidden ? 11u : 9u);
        for (const auto& [source, line] : runLines) {
            EXPECT_FALSE(Contains(source, "loop") || Contains(source, "link2024")) << source;
            EXPECT_TRUE(hidden || !Contains(source, "/.")) << source;
        }

        // Files no reader reads are skipped apart, never failures.
        for (const std::string notPicture : {"notes.txt", "2024/trip/notes.md"}) {
            EXPECT_EQ(TextOf(runLines[Source(notPicture)], "status"), "not-picture");
            EXPECT_EQ(TextOf(dryLines[Source(notPicture)], "status"), "not-picture");
        }
        EXPECT_TRUE(Contains(run.Result.Err, ", 2 not pictures")) << run.Result.Err;

        // The dry run's plan is the run's: the same target for each source; what it would convert
        // the run converts, save a damaged file that only its conversion finds out; what it would
        // skip or fail the run skips or fails, for the same reason.
        std::set<std::string> failed;
        for (const auto& [source, runLine] : runLines) {
            SCOPED_TRACE(source);
            const QJsonObject& dryLine = dryLines[source];
            const std::string status = TextOf(runLine, "status");
            const std::string planned = TextOf(dryLine, "status");
            EXPECT_EQ(TextOf(dryLine, "target"), TextOf(runLine, "target"));
            if (status == "failed") failed.insert(source.substr(in.File("").size()));
            if (planned == "would-convert") {
                EXPECT_TRUE(status == "converted" || (status == "failed" && Contains(source, "broken"))) << status;
            } else if (planned == "would-skip") {
                EXPECT_EQ(status, "skipped");
                EXPECT_EQ(TextOf(dryLine, "error"), TextOf(runLine, "error"));
            } else if (planned == "would-fail") {
                EXPECT_EQ(status, "failed");
                EXPECT_EQ(TextOf(dryLine, "error"), TextOf(runLine, "error"));
            } else {
                EXPECT_EQ(planned, "not-picture");
            }
            EXPECT_EQ(dryLine["clash"], runLine["clash"]);
            if (status == "converted") {
                EXPECT_TRUE(std::filesystem::exists(TextOf(runLine, "target")));
            }
        }
        EXPECT_EQ(failed, row.Failures);
        // The dry run's listing on standard output names every target it would write.
        for (const auto& [path, content] : row.Files)
            if (content != Untouched) {
                EXPECT_TRUE(Contains(dry.Result.Out, " -> " + Target(path))) << path << "\n" << dry.Result.Out;
            }
        EXPECT_EQ(dry.Result.Status, Contains(dry.Result.Out, "fail: ") ? 1 : 0) << dry.Result.Out;
    }
}

TEST_F(FolderTreeTest, DryRunListsTheClashes)
{
    WriteOld("picture.png");
    const TRun dry = RunTree({"--name", "picture", "--collision", "number", "--dry-run"}, "dry.jsonl");
    EXPECT_EQ(dry.Result.Status, 0) << dry.Result.Err;
    EXPECT_TRUE(Contains(dry.Result.Out, "convert: " + Source("photo.jpg") + " -> " + Target("picture (2).png") + " (" +
                                             Target("picture.png") + " exists)"))
        << dry.Result.Out;
    EXPECT_TRUE(Contains(dry.Result.Out, "convert: " + Source("2025/scan.tif") + " -> " + Target("2025/picture (3).png") +
                                             " (" + Target("2025/picture.png") + " is written by " + Source("2025/a.bmp") +
                                             ")"))
        << dry.Result.Out;
    EXPECT_TRUE(Contains(dry.Result.Out, "not a picture: " + Source("notes.txt"))) << dry.Result.Out;
    EXPECT_TRUE(Contains(dry.Result.Err, "dry run: 7 to convert, 0 to skip, 0 to fail, 2 not pictures")) << dry.Result.Err;

    const TRun skip = RunTree({"--name", "picture", "--collision", "skip", "--dry-run"}, "skip.jsonl");
    EXPECT_TRUE(Contains(skip.Result.Out, "skip: " + Source("2025/broken.png") + " -> " + Target("2025/picture.png") +
                                              ": " + Source("2025/a.bmp") + " writes the same target earlier in the list"))
        << skip.Result.Out;
    EXPECT_TRUE(Contains(skip.Result.Out, "skip: " + Source("photo.jpg") + " -> " + Target("picture.png") +
                                              ": the target exists"))
        << skip.Result.Out;
}

TEST_F(FolderTreeTest, KeepDatesGivesEachTargetItsSourcesTime)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "--keep-dates" : "without --keep-dates");
        std::filesystem::remove_all(out.File(""));
        std::filesystem::create_directory(out.File(""));
        std::vector<std::string> arguments = {"--name", "{date}/{name}"};
        if (keep) arguments.push_back("--keep-dates");
        const TRun run = RunTree(arguments, "run.jsonl");
        EXPECT_EQ(run.Result.Status, 1) << run.Result.Err;
        size_t converted = 0;
        for (const QJsonObject& line : run.Lines) {
            if (TextOf(line, "status") != "converted") continue;
            ++converted;
            struct stat info {};
            ASSERT_EQ(::stat(TextOf(line, "target").c_str(), &info), 0);
            const bool same = info.st_mtim.tv_sec == SourceTime().tv_sec && info.st_mtim.tv_nsec == SourceTime().tv_nsec;
            EXPECT_EQ(same, keep) << TextOf(line, "target");
        }
        EXPECT_EQ(converted, 6u);
    }
}

TEST_F(FolderTreeTest, WithoutRecursiveAFolderFailsAsBefore)
{
    const TCliResult flat = Convert({"--to", "png", in.File("2024")});
    EXPECT_EQ(flat.Status, 1);
    EXPECT_TRUE(Contains(flat.Err, "failed: " + in.File("2024") + ": this is a folder, not a picture file")) << flat.Err;
}

TEST_F(FolderTreeTest, BadTemplatesAndPoliciesAreCommandLineErrors)
{
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } rows[] = {
        {{"--name", "{nope}"}, "unknown field {nope}"},
        {{"--name", "{name"}, "unbalanced brace"},
        {{"--name", "name}"}, "unbalanced brace"},
        {{"--name", "{na{me}"}, "unbalanced brace"},
        {{"--name", "{n:0}"}, "width"},
        {{"--name", "{n:x}"}, "width"},
        {{"--name", "/tmp/{name}"}, "absolute path"},
        {{"--name", "../{name}"}, "would leave the destination folder"},
        {{"--name", "a/../../{name}"}, "would leave the destination folder"},
        {{"--name", "a//{name}"}, "empty"},
        {{"--name", "{name}/"}, "names no file"},
        {{"--name", ""}, "empty"},
        {{"--collision", "rename"}, "--collision: expected fail, number, overwrite or skip"},
        {{"--to", "lz", "--name", "{w}"}, "--to lz copies files"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> arguments = row.arguments;
        arguments.insert(arguments.end(), {"-r", in.File("")});
        const TCliResult run = Convert(arguments);
        EXPECT_EQ(run.Status, 2) << row.message;
        EXPECT_TRUE(Contains(run.Err, row.message)) << run.Err;
    }
    EXPECT_TRUE(out.Names().empty());
}

// Files and folders the user may not read fail without stopping the walk (root reads them all,
// so the test runs only as another user).
TEST_F(FolderTreeTest, UnreadableFilesAndFoldersFail)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    CopySource(TestData + "/bmp/v3-24bit.bmp", "2025/locked.bmp");
    CopySource(TestData + "/bmp/v3-24bit.bmp", "sealed/inside.bmp");
    ASSERT_EQ(::chmod(in.File("2025/locked.bmp").c_str(), 0), 0);
    ASSERT_EQ(::chmod(in.File("sealed").c_str(), 0), 0);
    const TRun run = RunTree({}, "run.jsonl");
    ::chmod(in.File("sealed").c_str(), 0755);
    EXPECT_EQ(run.Result.Status, 1);
    std::map<std::string, std::string> errors;
    for (const QJsonObject& line : run.Lines)
        if (TextOf(line, "status") == "failed") errors[SourceOf(line)] = TextOf(line, "error");
    EXPECT_EQ(errors.size(), 3u);
    EXPECT_TRUE(errors.contains(Source("2025/locked.bmp")));
    EXPECT_TRUE(Contains(errors[in.File("") + "sealed"], "cannot read this folder")) << errors[in.File("") + "sealed"];
    EXPECT_TRUE(std::filesystem::exists(out.File("2025/a.png")));
    EXPECT_TRUE(std::filesystem::exists(out.File("turned.png")));
}

// A destination below the tree holds an earlier run's targets, which are no sources.
TEST_F(FolderTreeTest, ADestinationBelowTheTreeIsNotWalked)
{
    const std::string destination = in.File("converted");
    std::filesystem::create_directory(destination);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        const std::string report = logs.File("run.jsonl");
        const TCliResult result = RunCli({"-r", "--to", "png", "--report", report, in.File(""), "-o", destination});
        EXPECT_EQ(result.Status, 1) << result.Err;
        const std::vector<QJsonObject> lines = ReportLines(report);
        EXPECT_EQ(lines.size(), 9u);
        for (const QJsonObject& line : lines) EXPECT_FALSE(Contains(SourceOf(line), "converted")) << SourceOf(line);
    }
    EXPECT_TRUE(std::filesystem::exists(in.File("converted/2024/trip/a.png")));
    EXPECT_FALSE(std::filesystem::exists(in.File("converted/converted")));
}
