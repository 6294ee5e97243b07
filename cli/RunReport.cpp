/*
 * Turns each result handed over by a batch or a watch into a JSON line and console text. FileDone
 * counts the file, writes and flushes its line, wipes the bar, prints any message and redraws the
 * bar; Finish wipes it a last time and prints the totals. The bar and the running count are plain
 * members changed without a lock, so calls must come one at a time. The clock for rate and total
 * time starts when the object is constructed.
 */
#include "RunReport.h"

#include <cmath>

#include "CliOptions.h"
#include "Translate.h"

namespace {

constexpr int BarWidth = 30;

const char* StatusText(TFileStatus status)
{
    // These words are put into the JSON unescaped, so they must stay free of quotes and
    // backslashes. Any value but the first two reads as failed.
    switch (status) {
    case TFileStatus::Converted: return "converted";
    case TFileStatus::Skipped: return "skipped";
    default: return "failed";
    }
}

// The console's word for a handled file, in the user's language; the report file keeps the
// fixed words above for the programs that read it. Failures have lines of their own.
const char* ConsoleStatusText(TFileStatus status)
{
    return status == TFileStatus::Converted ? Tr("veskconv-cli", "converted") : Tr("veskconv-cli", "skipped");
}

// The length of the UTF-8 sequence at text[at], or 0 when none starts there.
size_t Utf8SequenceLength(const std::string& text, size_t at)
{
    // The cast keeps bytes from 0x80 up from turning negative where char is signed, which would
    // break the range tests below.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length;
    uint32_t minimum;
    uint32_t code;
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. Example:
    // C3 A9 has length 2 and code 3 << 6 | 0x29 = 0xE9, which is at least 0x80, so 2 is returned.
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; minimum = 0x80; code = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; minimum = 0x800; code = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; minimum = 0x10000; code = lead & 0x07; }
    else return 0;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 decodes to 0, below the
    // minimum 0x800, and ED A0 80 decodes to the surrogate 0xD800. Both give 0.
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

// Minutes are not carried into hours: 125.4 seconds gives "2:05" and 3600 gives "60:00".
std::string Duration(double seconds)
{
    const auto whole = static_cast<long>(std::lround(seconds));
    return Format("%ld:%02ld", whole / 60, whole % 60);
}

// Qt's start takes the system's locale, whose printf may write a decimal comma; JSON may not.
std::string JsonMilliseconds(double milliseconds)
{
    // Working in whole microseconds lets integer formatting place the point itself: 12.3456 ms
    // rounds to 12346 and prints as "12.346".
    const auto microseconds = static_cast<unsigned long long>(std::llround(milliseconds * 1000));
    return Format("%llu.%03llu", microseconds / 1000, microseconds % 1000);
}

}  // namespace

std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8SequenceLength(text, at);
        // Only one byte is passed over, so a valid character right after a bad byte is still
        // found. Each bad byte gets its own replacement.
        if (length == 0) {
            json += "\\ufffd";
            ++at;
            continue;
        }
        // The characters escaped here and below are single bytes, so length is 1 for them; longer
        // sequences are copied whole.
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20) {
            json += Format("\\u%04x", c);
        } else {
            json.append(text, at, length);
        }
        at += length;
    }
    return json + "\"";
}

std::string JsonLine(const TFileResult& result)
{
    // A target whose name met another's says so; other lines keep the keys they always had.
    const std::string clash = result.Clash.empty() ? "" : ",\"clash\":" + JsonString(result.Clash);
    // The clash text brings its own leading comma, so an empty one leaves the object well formed.
    return Format("{\"source\":%s,\"target\":%s,\"status\":\"%s\",\"error\":%s,\"bytes\":%llu,"
                  "\"ms\":%s%s}",
                  JsonString(result.Source).c_str(), JsonString(result.Target).c_str(),
                  StatusText(result.Status), JsonString(result.Error).c_str(),
                  static_cast<unsigned long long>(result.Bytes),
                  JsonMilliseconds(result.Milliseconds).c_str(), clash.c_str());
}

std::string NotPictureJsonLine(const std::string& source)
{
    // Keeps the keys and their order the same as in JsonLine, so a reader of the report can treat
    // both kinds of line alike.
    return Format("{\"source\":%s,\"target\":\"\",\"status\":\"not-picture\",\"error\":%s,\"bytes\":0,"
                  "\"ms\":0.000}",
                  JsonString(source).c_str(),
                  JsonString(Tr("veskconv-cli", "no reader reads this file: skipped")).c_str());
}

TRunReport::TRunReport(const std::string& reportFile, size_t fileCount, bool quiet,
                       std::FILE* console, bool consoleIsTerminal)
    : console_(console), fileCount_(fileCount), quiet_(quiet), terminal_(consoleIsTerminal)
{
    if (reportFile.empty()) return;
    // Mode "w" empties an earlier report of the same name; the "e" asks glibc to close the
    // descriptor in programs this one starts.
    report_ = std::fopen(reportFile.c_str(), "we");
    if (report_ == nullptr)
        throw EUsage(Format(Tr("veskconv-cli", "--report: cannot write \"%s\""), reportFile.c_str()));
}

TRunReport::~TRunReport()
{
    if (report_ != nullptr) std::fclose(report_);
}

void TRunReport::FileDone(const TFileResult& result)
{
    // Counted before DrawBar runs, so the bar includes this file.
    ++done_;
    if (report_ != nullptr) {
        std::fprintf(report_, "%s\n", JsonLine(result).c_str());
        // Flushed per file, so that the lines of finished files have left the program's buffer if
        // it is ended early.
        std::fflush(report_);
    }
    // The bar has no line end, so a message printed without wiping it would run on from it.
    // Failures and warnings are printed even when quiet; lines for converted and skipped files
    // need neither quiet nor a terminal.
    ClearBar();
    // A source with no target (a folder) names none.
    if (result.Status == TFileStatus::Failed && result.Target.empty())
        std::fprintf(console_, Tr("veskconv-cli", "failed: %s: %s\n"), result.Source.c_str(), result.Error.c_str());
    else if (result.Status == TFileStatus::Failed)
        std::fprintf(console_, Tr("veskconv-cli", "failed: %s -> %s: %s\n"), result.Source.c_str(),
                     result.Target.c_str(), result.Error.c_str());
    else if (!quiet_ && !terminal_ && !result.Error.empty())
        std::fprintf(console_, "%s: %s -> %s: %s\n", ConsoleStatusText(result.Status), result.Source.c_str(),
                     result.Target.c_str(), result.Error.c_str());
    else if (!quiet_ && !terminal_)
        std::fprintf(console_, "%s: %s -> %s\n", ConsoleStatusText(result.Status),
                     result.Source.c_str(), result.Target.c_str());
    for (const std::string& warning : result.Warnings)
        std::fprintf(console_, Tr("veskconv-cli", "warning: %s: %s\n"), result.Source.c_str(), warning.c_str());
    if (!quiet_ && terminal_) DrawBar();
    std::fflush(console_);
}

void TRunReport::NotPicture(const std::string& source)
{
    if (report_ != nullptr) {
        std::fprintf(report_, "%s\n", NotPictureJsonLine(source).c_str());
        std::fflush(report_);
    }
    // On a terminal these files show up only as a number in the summary. No ClearBar is needed
    // below, since the bar is drawn only on a terminal.
    if (quiet_ || terminal_) return;
    std::fprintf(console_, Tr("veskconv-cli", "not a picture: %s\n"), source.c_str());
    std::fflush(console_);
}

void TRunReport::DrawBar()
{
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
    // The product is taken before the division, or the integer result would be 0 until the end: 7
    // of 20 files gives 30 * 7 / 20 = 10 marks. done_ must not exceed fileCount_, as both the dots
    // and the files left are found by subtraction.
    const int filled = fileCount_ == 0 ? BarWidth
                                       : static_cast<int>(BarWidth * done_ / fileCount_);
    // Assumes the average rate so far holds: 7 of 20 files in 3.5 s is 2 files/s, so 13 files need
    // 6.5 s, shown as "0:07".
    const std::string remaining = rate > 0 ? Duration(static_cast<double>(fileCount_ - done_) / rate) : "";
    const std::string left =
        remaining.empty() ? "" : Format(Tr("veskconv-cli", "%s left"), remaining.c_str());
    std::fputc('\r', console_);
    std::fprintf(console_, Tr("veskconv-cli", "[%s%s] %zu/%zu files  %.1f files/s  %s"),
                 std::string(filled, '#').c_str(), std::string(BarWidth - filled, '.').c_str(), done_,
                 fileCount_, rate, left.c_str());
    barShown_ = true;
}

void TRunReport::ClearBar()
{
    // Without a bar nothing is sent, which keeps the escape sequence out of output that is not a
    // terminal.
    if (!barShown_) return;
    std::fprintf(console_, "\r\033[K");
    barShown_ = false;
}

void TRunReport::Finish(const TBatchCounts& counts, bool interrupted)
{
    ClearBar();
    // Comes before the quiet test, so a damaged report is told of even in a quiet run.
    if (!ReportComplete())
        std::fputs(Tr("veskconv-cli", "the report file could not be written completely\n"), console_);
    if (quiet_ && !interrupted) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (interrupted) std::fputs(Tr("veskconv-cli", "interrupted: "), console_);
    std::fprintf(console_, Tr("veskconv-cli", "%zu converted, %zu skipped, %zu failed"), counts.Converted,
                 counts.Skipped, counts.Failed);
    // Zero counts are left out here and below, while the three main counts are printed even at
    // zero.
    if (counts.NotPictures != 0)
        std::fprintf(console_, Tr("veskconv-cli", ", %zu not pictures"), counts.NotPictures);
    if (counts.NotStarted != 0)
        std::fprintf(console_, Tr("veskconv-cli", ", %zu not started"), counts.NotStarted);
    std::fprintf(console_, Tr("veskconv-cli", " in %.1f s\n"), elapsed);
    std::fflush(console_);
}

bool TRunReport::ReportComplete()
{
    // The flush brings out errors still waiting in the buffer, and ferror remembers those of
    // earlier writes. Without a report file the answer is true. It may be asked repeatedly.
    return report_ == nullptr || (std::fflush(report_) == 0 && std::ferror(report_) == 0);
}
