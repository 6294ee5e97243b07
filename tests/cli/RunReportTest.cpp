/*
 * Takes a TRunReport through a run of three files, where one converts, one fails and the third is
 * never reported, and captures its console output in memory. The test then compares that text
 * across the plain, quiet, interrupted and terminal modes.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "RunReport.h"

namespace {

// What a report writes to its console for one converted and one failed file.
std::string ConsoleOf(bool quiet, bool terminal, bool interrupted)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* console = ::open_memstream(&buffer, &size);
    {
        // The inner scope destroys the report while its console stream is still open. Three files
        // are announced but two reported, so the bar reaches 2/3 and one file is left to count as
        // not started.
        TRunReport report("", 3, quiet, console, terminal);
        report.FileDone({"a.bmp", "out/a.png", TFileStatus::Converted, "", 10, 1});
        report.FileDone({"b.bmp", "out/b.png", TFileStatus::Failed, "Bitmap image is not valid", 0, 1});
        report.Finish({1, 0, 1, interrupted ? 1u : 0u}, interrupted);
    }
    // Closing the stream brings buffer and size up to date, so it has to come before they are
    // read. The buffer belongs to the caller, hence the free.
    std::fclose(console);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string FailureLine = "failed: b.bmp -> out/b.png: Bitmap image is not valid\n";
const std::string ClearLine = "\r\033[K";

}  // namespace

TEST(RunReport, TheConsoleShowsWhatTheModeAsksFor)
{
    const std::string lines = ConsoleOf(false, false, false);
    EXPECT_TRUE(lines.starts_with("converted: a.bmp -> out/a.png\n" + FailureLine)) << lines;
    EXPECT_TRUE(Contains(lines, "\n1 converted, 0 skipped, 1 failed in ")) << lines;
    EXPECT_FALSE(Contains(lines, "\r")) << "no bar when the console is not a terminal";

    // Equality rather than a prefix: a quiet run that finishes prints no summary, while the
    // interrupted one below does.
    EXPECT_EQ(ConsoleOf(true, false, false), FailureLine) << "quiet shows only failures";
    const std::string quietStop = ConsoleOf(true, true, true);
    EXPECT_TRUE(quietStop.starts_with(FailureLine + "interrupted: 1 converted, 0 skipped, 1 failed, 1 not started in "))
        << quietStop;

    // On a terminal a bar takes the place of the per-file lines; it is cleared before any line.
    const std::string bar = ConsoleOf(false, true, false);
    EXPECT_FALSE(Contains(bar, "converted: a.bmp")) << bar;
    EXPECT_TRUE(Contains(bar, "1/3 files")) << bar;
    EXPECT_TRUE(Contains(bar, ClearLine + FailureLine)) << bar;
    EXPECT_TRUE(Contains(bar, "2/3 files")) << bar;
    EXPECT_TRUE(Contains(bar, ClearLine + "1 converted, 0 skipped, 1 failed in ")) << bar;
}
