// What a watch has done, kept in its destination folder so that a restart converts nothing twice
// and misses nothing: for each source (its path below the watched folder) the size and
// modification time it had when it was taken on, what came of it and its target.
//
// The journal is a log of lines, each appended and flushed to the disk (fsync) before the watch
// goes on: a record costs one short write whatever the journal's length, where rewriting the
// whole file for each record would cost more the longer a watch runs. A line is complete only
// with its line end; a last line without one (the program was killed while writing it) is
// ignored and cut off, and its file is then converted again. Any other damage stops the watch
// rather than have it guess. A later line for a source replaces the earlier ones.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Exceptions.h"

// A journal that cannot be read, written or locked; the message names its file.
VESK_DECLARE_EXCEPTION(EWatchJournal, Exception);

// A source file's state as a watch judges it: changed when either differs.
struct TSourceState {
    int64_t Size = 0;
    int64_t ModifiedNanoseconds = 0;

    bool operator==(const TSourceState&) const = default;
};

enum class TJournalOutcome { Converted, Skipped, Failed };

struct TJournalRecord {
    std::string Source;  // below the watched folder
    TSourceState State;
    TJournalOutcome Outcome = TJournalOutcome::Failed;
    std::string Target;  // below the destination; empty when the file has none
};

class TWatchJournal {
public:
    // The journal's file name in the destination folder.
    static constexpr const char* FileName = ".veskconv-watch.journal";

    // Opens (or starts) the journal of folder and locks it for this watch alone. Raises
    // EWatchJournal.
    explicit TWatchJournal(const std::string& folder);
    ~TWatchJournal();
    TWatchJournal(const TWatchJournal&) = delete;
    TWatchJournal& operator=(const TWatchJournal&) = delete;

    // The latest record of source, or none.
    const TJournalRecord* Find(const std::string& source) const;
    // Whether source was taken on in this state: converted, skipped or failed, it is not taken
    // on again until it changes.
    bool Done(const std::string& source, const TSourceState& state) const;
    // The records kept, superseded ones too: a --name {n} counts on from it across restarts.
    size_t Records() const { return records_; }

    // Appends the records and flushes them to the disk. Raises EWatchJournal.
    void Append(const std::vector<TJournalRecord>& records);

    const std::string& Path() const { return path_; }

private:
    void Read();

    std::string path_;
    int descriptor_ = -1;
    std::map<std::string, TJournalRecord> latest_;
    size_t records_ = 0;
};
