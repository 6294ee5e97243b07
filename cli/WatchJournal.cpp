/*
 * Keeps an append-only record of the source files a watch has dealt with, so that a later run can
 * pass over unchanged ones. The constructor opens the file, locks it and only then reads it,
 * because reading may also repair it. Each line replaces earlier ones for the same source in
 * latest_, from which Find and Done answer without touching the disk. Append changes latest_ only
 * after its lines are synced. The lock lasts as long as the open descriptor.
 */
#include "WatchJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "Paths.h"
#include "Translate.h"
#include "WholeWrites.h"

namespace {

// The first line: a file of the same name made by anything else is not taken for a journal.
const std::string Header = "veskconv-watch-journal 1\n";

const char* OutcomeName(TJournalOutcome outcome)
{
    switch (outcome) {
    case TJournalOutcome::Converted: return "converted";
    case TJournalOutcome::Skipped: return "skipped";
    case TJournalOutcome::Failed: return "failed";
    }
    return "";
}

std::optional<TJournalOutcome> OutcomeNamed(const std::string& name)
{
    // Searches through OutcomeName, so reading and writing share one set of words.
    for (const TJournalOutcome outcome : {TJournalOutcome::Converted, TJournalOutcome::Skipped, TJournalOutcome::Failed})
        if (name == OutcomeName(outcome)) return outcome;
    return std::nullopt;
}

// Paths may hold tabs and line ends, which separate the journal's fields and records.
std::string Escaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        // The backslash is doubled so that Unescaped can tell a real backslash followed by t from
        // an escaped tab.
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Reverses Escaped. A backslash at the end or before an unknown letter gives nullopt, which makes
// the whole record count as damaged.
std::optional<std::string> Unescaped(const std::string& text)
{
    std::string plain;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            plain += text[at];
            continue;
        }
        // Steps onto the character after the backslash; the loop's own step then passes it.
        if (++at == text.size()) return std::nullopt;
        switch (text[at]) {
        case '\\': plain += '\\'; break;
        case 't': plain += '\t'; break;
        case 'n': plain += '\n'; break;
        case 'r': plain += '\r'; break;
        default: return std::nullopt;
        }
    }
    return plain;
}

std::optional<int64_t> Number(const std::string& text)
{
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole field must be a number: "12x" stops early, and a value beyond 64 bits sets error.
    // A leading minus is accepted.
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// Empty fields are kept, so n tabs give n + 1 fields. A record with an empty target therefore
// still has five.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// outcome, size, modification time in nanoseconds, source, target.
std::optional<TJournalRecord> RecordOf(const std::string& line)
{
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() != 5) return std::nullopt;
    const std::optional<TJournalOutcome> outcome = OutcomeNamed(fields[0]);
    const std::optional<int64_t> size = Number(fields[1]);
    const std::optional<int64_t> modified = Number(fields[2]);
    std::optional<std::string> source = Unescaped(fields[3]);
    std::optional<std::string> target = Unescaped(fields[4]);
    // The target may be empty, but the source may not, as it is the key in latest_.
    if (!outcome || !size || !modified || !source || source->empty() || !target) return std::nullopt;
    return TJournalRecord{std::move(*source), {*size, *modified}, *outcome, std::move(*target)};
}

std::string LineOf(const TJournalRecord& record)
{
    // The field order must match RecordOf. Only the two paths are escaped, since the outcome words
    // and numbers hold no tab or line end.
    return Format("%s\t%lld\t%lld\t%s\t%s\n", OutcomeName(record.Outcome), static_cast<long long>(record.State.Size),
                  static_cast<long long>(record.State.ModifiedNanoseconds), Escaped(record.Source).c_str(),
                  Escaped(record.Target).c_str());
}

// Reads to the end of the file, retrying when a signal interrupts. On failure it returns nullopt
// and the caller reports errno.
std::optional<std::string> ReadAll(int descriptor)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

// A new journal's name reaches the disk with its folder.
bool SyncFolder(const std::string& folder)
{
    // On Linux, syncing a file does not ensure that its directory entry is on disk, so the folder
    // is opened and synced itself.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

}  // namespace

// "out" and "out/" give the same path, and an empty folder gives the bare file name.
TWatchJournal::TWatchJournal(const std::string& folder)
    : path_(folder.empty() || folder.back() == '/' ? folder + FileName : folder + "/" + FileName)
{
    // O_APPEND sends each write to the current end of the file. This matters after Read has
    // shortened it, when the read position may lie beyond the new end.
    descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor_ < 0)
        throw EWatchJournal(Format(Tr("veskconv-cli", "cannot open the journal %s: %s"), path_.c_str(), std::strerror(errno)));
    // Does not wait for the lock. The system drops it when the process ends, so a killed watch
    // leaves no stale lock behind.
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close may change errno.
        const int error = errno;
        ::close(descriptor_);
        if (error == EWOULDBLOCK)
            throw EWatchJournal(Format(Tr("veskconv-cli", "another watch is converting into this folder (its journal %s is locked)"),
                                       path_.c_str()));
        throw EWatchJournal(Format(Tr("veskconv-cli", "cannot lock the journal %s: %s"), path_.c_str(), std::strerror(error)));
    }
    // The destructor does not run when a constructor throws, so the descriptor, and the lock with
    // it, is given up here.
    try {
        Read();
    } catch (...) {
        ::close(descriptor_);
        throw;
    }
}

TWatchJournal::~TWatchJournal()
{
    ::close(descriptor_);
}

void TWatchJournal::Read()
{
    const auto fail = [&](int error) {
        throw EWatchJournal(Format(Tr("veskconv-cli", "cannot read the journal %s: %s"), path_.c_str(), std::strerror(error)));
    };
    std::optional<std::string> bytes = ReadAll(descriptor_);
    if (!bytes) fail(errno);
    // A new journal, or one whose start was cut short before anything was recorded.
    if (bytes->size() < Header.size() && Header.starts_with(*bytes)) {
        // Any partial header is removed first, or O_APPEND would put the new one after it. The
        // file is synced before the folder that names it.
        const bool started = ::ftruncate(descriptor_, 0) == 0 && WriteWhole(descriptor_, Header) &&
                             ::fsync(descriptor_) == 0 && SyncFolder(ExtractFilePath(path_));
        if (!started) fail(errno);
        return;
    }
    // Without a line end, rfind gives npos and adding 1 wraps to 0. Once the header test below has
    // passed, complete is at least the header's length, so the cut never reaches into the header.
    const size_t complete = bytes->rfind('\n') + 1;
    // Tested before the cut below, so a file that is not a journal is refused without being
    // shortened.
    if (!bytes->starts_with(Header))
        throw EWatchJournal(Format(Tr("veskconv-cli", "%s is no journal of veskconv-cli watch"), path_.c_str()));
    // A line cut short by a killed program: its file had not been recorded.
    if (complete < bytes->size()) {
        // The fragment must go, or the next appended record would join it and form one damaged
        // line.
        if (::ftruncate(descriptor_, static_cast<off_t>(complete)) != 0 || ::fsync(descriptor_) != 0) fail(errno);
        bytes->resize(complete);
    }
    int lineNumber = 1;
    for (size_t start = Header.size(); start < bytes->size(); ++lineNumber) {
        // A line end is always found, because the text now ends with one.
        const size_t end = bytes->find('\n', start);
        std::optional<TJournalRecord> record = RecordOf(bytes->substr(start, end - start));
        if (!record)
            throw EWatchJournal(Format(Tr("veskconv-cli", "%s:%d: a damaged record; move the journal away to start "
                                                          "afresh (the watched folder is then converted again)"),
                                       path_.c_str(), lineNumber + 1));
        // Records are read oldest first, so the last one for a source stays.
        latest_[record->Source] = std::move(*record);
        // Counts lines, including those replaced by later ones, so it can exceed the number of
        // sources.
        ++records_;
        start = end + 1;
    }
}

// Returns nullptr for an unknown source. The pointer leads into latest_, where a later Append for
// the same source overwrites the record.
const TJournalRecord* TWatchJournal::Find(const std::string& source) const
{
    const auto found = latest_.find(source);
    return found != latest_.end() ? &found->second : nullptr;
}

// The outcome is not looked at: a source recorded as failed also counts as done until its state
// differs from the recorded one.
bool TWatchJournal::Done(const std::string& source, const TSourceState& state) const
{
    const TJournalRecord* record = Find(source);
    return record != nullptr && record->State == state;
}

void TWatchJournal::Append(const std::vector<TJournalRecord>& records)
{
    if (records.empty()) return;
    std::string lines;
    // All records go out in one buffer with one sync, which costs less than a sync per record.
    for (const TJournalRecord& record : records) lines += LineOf(record);
    if (!WriteWhole(descriptor_, lines) || ::fsync(descriptor_) != 0)
        throw EWatchJournal(Format(Tr("veskconv-cli", "cannot write the journal %s: %s"), path_.c_str(), std::strerror(errno)));
    // Reached only when the lines are on disk, so a failed write leaves latest_ and records_ as
    // they were. If a source occurs twice, its last record stays, as it would on reading the file
    // again.
    for (const TJournalRecord& record : records) latest_[record.Source] = record;
    records_ += records.size();
}
