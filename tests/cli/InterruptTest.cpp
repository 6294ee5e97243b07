/*
 * Converts many links to one large JPEG with a single job, sends SIGINT or SIGTERM once the report
 * has its first line, and checks what is left behind. The report's newline count tells both when
 * to signal and how many files were done by then. Afterwards the output folder is held against the
 * report: each target found must be a whole PNG that the report names. A run that ends before the
 * signal arrives is accepted if it converted all the files.
 */
#include <chrono>
#include <csignal>
#include <cstring>
#include <set>
#include <thread>

#include "CliProgramFixture.h"
#include "PictureOracles.h"

namespace {

constexpr int FileCount = 40;
constexpr int PictureSide = 1500;
constexpr std::chrono::milliseconds PollInterval{5};

// Counts newlines, so a line still being written is left out: "a\nb" gives 1.
size_t CompleteLines(const std::string& file)
{
    const std::vector<uint8_t> bytes = ReadBytes(file);
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// True once the report has its first line while the program still runs; false when the program
// ended first.
bool WaitForFirstReportLine(TCliProcess& program, const std::string& report)
{
    while (!program.Finished()) {
        if (CompleteLines(report) > 0) return true;
        std::this_thread::sleep_for(PollInterval);
    }
    return false;
}

bool HasLineStarting(const std::string& text, const std::string& start)
{
    return text.starts_with(start) || text.find("\n" + start) != std::string::npos;
}

}  // namespace

TEST_F(CliProgramTest, AnInterruptFinishesTheFileInFlightAndStartsNoOther)
{
    const std::string picture = WriteJpegSource("picture.jpg", {PictureSide, PictureSide, false, 0});
    std::vector<std::string> sources;
    for (int n = 0; n < FileCount; ++n) {
        sources.push_back(in.File("copy-" + std::to_string(n) + ".jpg"));
        // Links share one picture's data, while their distinct names give distinct targets.
        std::filesystem::create_hard_link(picture, sources.back());
    }
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        // Copied into a string because strsignal may reuse its buffer on the next call.
        const std::string label = strsignal(signalNumber);
        TempDir folder;
        // Kept outside the output folder so it is not counted as a target, and named by signal so
        // the second run does not see the first run's lines.
        const std::string report = in.File("report-" + std::to_string(signalNumber));
        std::vector<std::string> arguments = {"--to", "png", "--jobs", "1", "--report", report,
                                              "-o", folder.File("")};
        arguments.insert(arguments.end(), sources.begin(), sources.end());
        TCliProcess program(arguments);
        size_t doneWhenSignalled = FileCount;
        if (WaitForFirstReportLine(program, report)) {
            program.Signal(signalNumber);
            // Read after the signal, so a file finished in between counts as done. With 3 lines
            // here, up to 5 targets pass below.
            doneWhenSignalled = CompleteLines(report);
        }
        const int status = program.Wait();

        // The run may have ended before the signal could be sent; then every file is done.
        if (status == 130) {
            EXPECT_TRUE(HasLineStarting(program.Err(), "interrupted: ")) << label << "\n" << program.Err();
            // The file in flight, and one more for a signal handled a moment late.
            EXPECT_LE(folder.Names().size(), doneWhenSignalled + 2) << label << ": files started after the signal";
        } else {
            ASSERT_EQ(status, 0) << label << "\n" << program.Err();
            EXPECT_EQ(folder.Names().size(), static_cast<size_t>(FileCount)) << label;
        }
        std::set<std::string> reported;
        for (const QJsonObject& line : ReportLines(report)) {
            EXPECT_EQ(TextOf(line, "status"), "converted") << label;
            reported.insert(TextOf(line, "target"));
        }
        // Without this, an empty report would pass the status loop unnoticed.
        EXPECT_FALSE(reported.empty()) << label;
        for (const std::string& name : folder.Names()) {
            EXPECT_FALSE(name.starts_with(".")) << label << ": a temporary file is left: " << name;
            const TDecoded png = DecodePng(folder.File(name));
            EXPECT_TRUE(png.Read && png.Width == PictureSide && png.Height == PictureSide)
                << label << ": " << name << " is not complete";
            EXPECT_TRUE(reported.contains(folder.File(name))) << label << ": " << name << " is not in the report";
        }
    }
}
