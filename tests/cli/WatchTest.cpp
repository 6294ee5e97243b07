// The watched folder through the real program: files copied in slowly, renamed in, made in a
// sub-folder, a damaged one, the program stopped with Ctrl-C and started again, a source changed.
// Every picture must be converted exactly once (its journal line and its target agree), and
// again only when it changes. Timings are never asserted: the test polls with generous limits.
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "CliProgramFixture.h"
#include "PictureOracles.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* Settle = "2";
// Pauses between chunks of a slow copy: real pauses, far shorter than the settle interval even
// when a loaded machine stretches them.
constexpr auto ChunkPause = 100ms;
constexpr int Chunks = 6;
constexpr auto PollLimit = 120s;
constexpr auto PollInterval = 50ms;

const std::string JournalName = ".veskconv-watch.journal";

struct TJournalLine {
    std::string Outcome;
    int64_t Size = 0;
    std::string Target;
};

// The journal read independently of the program: the latest line of each source, and how many
// lines each source has.
struct TJournal {
    std::map<std::string, TJournalLine> Latest;
    std::map<std::string, int> Lines;
};

TJournal ReadJournal(const std::string& path)
{
    TJournal journal;
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::vector<std::string> fields;
        std::stringstream fieldsOf(line);
        for (std::string field; std::getline(fieldsOf, field, '\t');) fields.push_back(field);
        if (fields.size() < 4) continue;
        journal.Latest[fields[3]] = {fields[0], std::stoll(fields[1]), fields.size() > 4 ? fields[4] : ""};
        ++journal.Lines[fields[3]];
    }
    return journal;
}

std::string PngOf(const std::string& source)
{
    return std::filesystem::path(source).replace_extension(".png").string();
}

// A picture's size as Qt reads it, or 0x0.
std::pair<int, int> SizeOf(const std::string& picture)
{
    const QImage image(QString::fromStdString(picture));
    return {image.width(), image.height()};
}

class WatchTest : public CliProgramTest {
protected:
    std::unique_ptr<TCliProcess> StartWatch(const std::string& report)
    {
        return std::make_unique<TCliProcess>(std::vector<std::string>{
            "watch", in.File(""), "-o", out.File(""), "-r", "--to", "png", "--settle", Settle, "--report", logs.File(report)});
    }

    TJournal Journal() const { return ReadJournal(out.File(JournalName)); }

    // Polls until done holds, failing when the program ends or the limit passes.
    void WaitFor(TCliProcess& program, const std::function<bool()>& done, const std::string& what)
    {
        const auto limit = std::chrono::steady_clock::now() + PollLimit;
        while (!done()) {
            ASSERT_FALSE(program.Finished()) << "the watch ended while waiting for " << what << "\n" << program.Err();
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "still waiting for " << what << "\n" << program.Err();
            std::this_thread::sleep_for(PollInterval);
        }
    }

    bool Recorded(const std::vector<std::string>& sources) const
    {
        const TJournal journal = Journal();
        return std::ranges::all_of(sources, [&](const std::string& source) { return journal.Latest.contains(source); });
    }

    // Writes fixture into path in chunks with pauses, the way a slow copy does, keeping the
    // file open between them.
    static void CopySlowly(const std::string& fixture, const std::string& path)
    {
        const std::vector<uint8_t> bytes = ReadBytes(fixture);
        std::ofstream file(path, std::ios::binary);
        const size_t chunk = bytes.size() / Chunks + 1;
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            file.write(reinterpret_cast<const char*>(bytes.data() + at),
                       static_cast<std::streamsize>(std::min(chunk, bytes.size() - at)));
            file.flush();
            std::this_thread::sleep_for(ChunkPause);
        }
    }

    // Stops the watch with Ctrl-C and checks it ends as a batch does.
    static void Interrupt(TCliProcess& program)
    {
        program.Signal(SIGINT);
        EXPECT_EQ(program.Wait(), 130) << program.Err();
        EXPECT_TRUE(Contains(program.Err(), "interrupted: ")) << program.Err();
    }

    // The report lines of each source across the runs' reports.
    std::map<std::string, std::vector<std::string>> Outcomes(const std::vector<std::string>& reports) const
    {
        std::map<std::string, std::vector<std::string>> outcomes;
        for (const std::string& report : reports)
            for (const QJsonObject& line : ReportLines(logs.File(report)))
                outcomes[TextOf(line, "source").substr(in.File("").size())].push_back(TextOf(line, "status"));
        return outcomes;
    }

    TempDir logs;
    TempDir elsewhere;
};

}  // namespace

TEST_F(WatchTest, EveryPictureIsConvertedOnceAcrossARestartAndAgainOnlyWhenItChanges)
{
    CopySource(TestData + "/bmp/v3-24bit.bmp", "before.bmp");
    WriteSource("broken.png", "\x89PNG\r\n\x1A\n but nothing more");
    auto watch = StartWatch("first");

    CopySlowly(TestData + "/photo/photo.jpg", in.File("slow.jpg"));
    // Written under a name no reader reads, then renamed: the usual way of a download.
    CopySlowly(TestData + "/bmp/v3-8bit.bmp", in.File("renamed.bmp.part"));
    std::filesystem::rename(in.File("renamed.bmp.part"), in.File("renamed.bmp"));
    std::filesystem::copy_file(TestData + "/bmp/v3-4bit.bmp", elsewhere.File("moved.bmp"));
    std::filesystem::rename(elsewhere.File("moved.bmp"), in.File("moved.bmp"));
    std::filesystem::create_directories(in.File("sub/deeper"));
    CopySource(TestData + "/bmp/v3-24bit-top-down.bmp", "sub/deeper/nested.bmp");
    const std::vector<std::string> firstSources = {"before.bmp", "broken.png", "slow.jpg", "renamed.bmp", "moved.bmp",
                                                   "sub/deeper/nested.bmp"};
    WaitFor(*watch, [&] { return Recorded(firstSources); }, "the first files");

    // Stopped at an arbitrary moment: the late file is converted by this watch or the next one.
    CopySource(TestData + "/bmp/v3-1bit.bmp", "late.bmp");
    Interrupt(*watch);
    CopySource(TestData + "/bmp/v3-32bit.bmp", "while-stopped.bmp");
    watch = StartWatch("second");
    const std::vector<std::string> allSources = [&] {
        std::vector<std::string> sources = firstSources;
        sources.insert(sources.end(), {"late.bmp", "while-stopped.bmp"});
        return sources;
    }();
    WaitFor(*watch, [&] { return Recorded(allSources); }, "the files that came while none watched");

    const TJournal journal = Journal();
    const auto outcomes = Outcomes({"first", "second"});
    for (const std::string& source : allSources) {
        SCOPED_TRACE(source);
        ASSERT_TRUE(journal.Latest.contains(source));
        EXPECT_EQ(journal.Lines.at(source), 1) << "taken on more than once";
        EXPECT_EQ(outcomes.at(source).size(), 1u) << "reported more than once";
        const TJournalLine& line = journal.Latest.at(source);
        EXPECT_EQ(line.Size, static_cast<int64_t>(std::filesystem::file_size(in.File(source))))
            << "taken before it was complete";
        if (source == "broken.png") {
            EXPECT_EQ(line.Outcome, "failed");
            EXPECT_EQ(outcomes.at(source), std::vector<std::string>{"failed"});
            continue;
        }
        EXPECT_EQ(line.Outcome, "converted");
        EXPECT_EQ(outcomes.at(source), std::vector<std::string>{"converted"});
        EXPECT_EQ(line.Target, PngOf(source));
        const TDecoded target = DecodePng(out.File(line.Target));
        EXPECT_TRUE(target.Read);
        EXPECT_EQ(std::make_pair(target.Width, target.Height), SizeOf(in.File(source)));
    }
    // The output holds the targets the journal names (none for the damaged file), and the journal.
    size_t targets = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out.File("")))
        if (entry.is_regular_file() && entry.path().filename() != JournalName) ++targets;
    EXPECT_EQ(targets, allSources.size() - 1);

    // A changed source replaces its own target; the damaged one stays as it failed.
    std::filesystem::copy_file(TestData + "/bmp/v3-8bit.bmp", in.File("before.bmp"),
                               std::filesystem::copy_options::overwrite_existing);
    WaitFor(*watch, [&] { return Journal().Lines["before.bmp"] == 2; }, "the changed source");
    Interrupt(*watch);
    const auto afterChange = Outcomes({"first", "second"});
    EXPECT_EQ(afterChange.at("before.bmp"), (std::vector<std::string>{"converted", "converted"}));
    EXPECT_EQ(afterChange.at("broken.png"), std::vector<std::string>{"failed"}) << "a damaged file was tried again";
    const TDecoded replaced = DecodePng(out.File("before.png"));
    EXPECT_TRUE(replaced.Read);
    EXPECT_EQ(std::make_pair(replaced.Width, replaced.Height), SizeOf(in.File("before.bmp")));
    EXPECT_FALSE(std::filesystem::exists(out.File("before (2).png")));
}

TEST_F(WatchTest, ALineCutShortByAKilledWatchIsIgnoredAndItsFileNotConvertedTwice)
{
    CopySource(TestData + "/bmp/v3-24bit.bmp", "kept.bmp");
    CopySource(TestData + "/bmp/v3-8bit.bmp", "cut.bmp");
    auto watch = StartWatch("first");
    WaitFor(*watch, [&] { return Recorded({"kept.bmp", "cut.bmp"}); }, "both files");
    watch->Signal(SIGKILL);
    watch->Wait();
    // As if the program had been killed while writing the last line: its file's target is in
    // place, its record is not.
    const std::vector<uint8_t> bytes = ReadBytes(out.File(JournalName));
    const std::string text(bytes.begin(), bytes.end());
    const size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
    const std::string lastSource = text.find("\tcut.bmp\t", lastLine) != std::string::npos ? "cut.bmp" : "kept.bmp";
    const std::string cut = text.substr(0, lastLine + 12);
    WriteBytes(out.File(JournalName), {cut.begin(), cut.end()});

    watch = StartWatch("second");
    WaitFor(*watch, [&] { return Recorded({"kept.bmp", "cut.bmp"}); }, "the file of the cut line");
    Interrupt(*watch);
    // The target met is kept (--exist skip, the default), not written again.
    const auto outcomes = Outcomes({"second"});
    EXPECT_EQ(outcomes.size(), 1u) << "the watch took on more than the file of the cut line";
    EXPECT_EQ(outcomes.at(lastSource), std::vector<std::string>{"skipped"});
    EXPECT_TRUE(DecodePng(out.File(PngOf(lastSource))).Read);
    EXPECT_EQ(ReadBytes(out.File(JournalName)).back(), '\n');
    const TJournal journal = Journal();
    EXPECT_EQ(journal.Lines, (std::map<std::string, int>{{"cut.bmp", 1}, {"kept.bmp", 1}}));
}

TEST_F(WatchTest, TheCommandLineRefusesWhatAWatchCannotDo)
{
    const std::string file = WriteSource("file.bmp", "BM");
    std::filesystem::create_directories(in.File("out"));
    const std::string folder = in.File("");
    const std::string destination = out.File("");
    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
        const char* Says;
    } rows[] = {
        {"missing folder", {"watch", in.File("none"), "-o", destination}, "is no folder"},
        {"a file", {"watch", file, "-o", destination}, "is no folder"},
        {"missing destination", {"watch", folder, "-o", out.File("none")}, "does not exist"},
        {"no destination", {"watch", folder}, "-o DIR"},
        {"destination is the folder", {"watch", folder, "-o", in.File(".")}, "cannot be the watched folder"},
        {"two folders", {"watch", folder, destination, "-o", destination}, "exactly one folder"},
        {"dry run", {"watch", folder, "-o", destination, "--dry-run"}, "--dry-run"},
        {"shard", {"watch", folder, "-o", destination, "--shard", "0/2"}, "--shard"},
        {"list", {"watch", folder, "-o", destination, "--list", file}, "--list"},
        {"settle outside a watch", {file, "-o", destination, "--settle", "1"}, "--settle"},
        {"bad settle", {"watch", folder, "-o", destination, "--settle", "soon"}, "--settle"},
    };
    for (const auto& row : rows) {
        const TCliResult result = RunCli(row.Arguments);
        EXPECT_EQ(result.Status, 2) << row.Name << "\n" << result.Err;
        EXPECT_TRUE(Contains(result.Err, row.Says)) << row.Name << "\n" << result.Err;
    }
    EXPECT_FALSE(std::filesystem::exists(out.File(JournalName)));
}
