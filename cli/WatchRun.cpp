#include "WatchRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "BatchPlan.h"
#include "Exceptions.h"
#include "FileSync.h"
#include "FolderEvents.h"
#include "Paths.h"
#include "SourceTree.h"
#include "Translate.h"
#include "WatchJournal.h"

namespace {

using TClock = std::chrono::steady_clock;

// How often files waiting to settle are looked at: often enough against the settle interval,
// seldom enough to cost nothing while the folder is quiet.
constexpr std::chrono::milliseconds ShortestLook{20};
constexpr std::chrono::milliseconds LongestLook{500};

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The state of a regular file; none for anything else or a file that is gone.
std::optional<TSourceState> StateOf(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return TSourceState{static_cast<int64_t>(info.st_size),
                        static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TJournalOutcome OutcomeOf(TFileStatus status)
{
    switch (status) {
    case TFileStatus::Converted: return TJournalOutcome::Converted;
    case TFileStatus::Skipped: return TJournalOutcome::Skipped;
    default: return TJournalOutcome::Failed;
    }
}

void Add(TBatchCounts& total, const TBatchCounts& round)
{
    total.Converted += round.Converted;
    total.Skipped += round.Skipped;
    total.Failed += round.Failed;
    total.NotStarted += round.NotStarted;
}

// A file waiting to settle: the state it was last seen in, and since when.
struct TPending {
    TChangedFile File;
    TSourceState State;
    TClock::time_point Since;
};

// A settled file, as the journal will record it.
struct TSettled {
    std::string Source;  // below the watched folder
    TSourceState State;
};

class TWatch {
public:
    TWatch(const TCliOptions& options, const std::atomic<bool>& stop, const TFileDone& fileDone)
        : options_(options),
          folder_(options.Files.front()),
          settle_(std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(options.SettleSeconds))),
          stop_(stop),
          fileDone_(fileDone),
          journal_(options.OutputFolder),
          rules_(ListingRulesOf(options))
    {
        rules_.Recursive = true;
        rules_.Below = options.Tree.Recursive;
        rules_.Entered = [this](const std::string& folder, const std::string& subFolder) {
            events_.Watch(folder, subFolder);
        };
    }

    TBatchCounts& Counts() { return counts_; }

    void Run()
    {
        Scan();
        while (!stop_) {
            const TFolderChanges changes = events_.Wait(LookInterval());
            if (changes.Rescan) Scan();
            for (const TChangedFile& file : changes.Files) Observe(file);
            ConvertSettled();
        }
    }

private:
    std::chrono::milliseconds LookInterval() const
    {
        const auto quarter = std::chrono::duration_cast<std::chrono::milliseconds>(settle_ / 4);
        return std::clamp(quarter, ShortestLook, LongestLook);
    }

    // Lists every folder and file again: at the start, and when folders changed or events were
    // lost. Files the journal holds in their present state are done.
    void Scan()
    {
        if (!IsFolder(folder_))
            throw Exception(Format(Tr("veskconv-cli", "the watched folder %s is gone"), folder_.c_str()));
        events_.BeginListing();
        const std::vector<TListedSource> listed = ListSources({folder_}, rules_);
        events_.EndListing();
        for (const TListedSource& source : listed) {
            if (source.Kind == TListedKind::Source) Observe({source.Path, source.SubFolder, ExtractFileName(source.Path)});
            if (source.Kind == TListedKind::Unreadable) ReportUnreadable(source);
        }
    }

    // A folder that cannot be listed fails once, not at every listing.
    void ReportUnreadable(const TListedSource& folder)
    {
        if (!unreadable_.insert(folder.Path).second) return;
        ++counts_.Failed;
        fileDone_({folder.Path, "", TFileStatus::Failed, folder.Error, 0, 0});
    }

    bool Takes(const std::string& name) const
    {
        return (options_.Tree.Hidden || !name.starts_with(".")) && rules_.Reads(name);
    }

    // A file seen (listed, or named by an event) waits to settle unless the journal has it so.
    void Observe(const TChangedFile& file)
    {
        if (!Takes(file.Name)) return;
        const std::string source = file.SubFolder + file.Name;
        if (pending_.contains(source)) return;
        const std::optional<TSourceState> state = StateOf(file.Path);
        if (!state || journal_.Done(source, *state)) return;
        pending_[source] = {file, *state, TClock::now()};
    }

    void ConvertSettled()
    {
        std::vector<TListedSource> sources;
        std::map<std::string, TSettled> settled;
        const TClock::time_point now = TClock::now();
        for (auto at = pending_.begin(); at != pending_.end();) {
            TPending& pending = at->second;
            const std::optional<TSourceState> state = StateOf(pending.File.Path);
            if (state && *state != pending.State) {
                pending.State = *state;
                pending.Since = now;
            }
            if (state && now - pending.Since < settle_) {
                ++at;
                continue;
            }
            if (state && !journal_.Done(at->first, *state)) {
                sources.push_back({pending.File.Path, pending.File.SubFolder, TListedKind::Source, ""});
                settled[pending.File.Path] = {at->first, *state};
            }
            at = pending_.erase(at);
        }
        if (!sources.empty()) Convert(sources, settled);
    }

    // Converts a round of settled files as one batch and records each outcome once its target
    // is on the disk.
    void Convert(const std::vector<TListedSource>& sources, const std::map<std::string, TSettled>& settled)
    {
        const TOwnTarget ownTarget = [&](const TPlannedFile& file) {
            const TJournalRecord* earlier = journal_.Find(settled.at(file.Source).Source);
            return earlier != nullptr && earlier->Outcome == TJournalOutcome::Converted &&
                   SamePath(Joined(options_.OutputFolder, earlier->Target), file.Target);
        };
        const std::vector<TPlannedFile> plan = PlanSources(sources, options_, journal_.Records() + 1, ownTarget);
        TCliOptions round = options_;
        round.Files.clear();
        for (const TPlannedFile& file : plan) round.Files.push_back(file.Source);
        // The plan settled every existing target: what it kept is skipped there, and a target it
        // writes is the file's own earlier one or (in the moment since) one no policy kept.
        round.Existing = TExistingTarget::Overwrite;
        round.Tree.ExistGiven = true;
        std::vector<TFileResult> results;
        Add(counts_, RunBatch(round, plan, stop_, [&](const TFileResult& result) {
                fileDone_(result);
                results.push_back(result);
            }));
        // A record says the target is complete on the disk: the targets are flushed first.
        SyncWrittenFileSystems();
        std::vector<TJournalRecord> records;
        for (const TFileResult& result : results) {
            const TSettled& file = settled.at(result.Source);
            records.push_back({file.Source, file.State, OutcomeOf(result.Status), RelativeTarget(result.Target)});
        }
        journal_.Append(records);
    }

    static bool SamePath(const std::string& a, const std::string& b)
    {
        return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
    }

    // Targets are named below the destination as given (BatchPlan.h).
    std::string RelativeTarget(const std::string& target) const
    {
        const std::string base = Joined(options_.OutputFolder, "");
        return target.starts_with(base) ? target.substr(base.size()) : target;
    }

    const TCliOptions& options_;
    const std::string folder_;
    const TClock::duration settle_;
    const std::atomic<bool>& stop_;
    const TFileDone& fileDone_;
    TWatchJournal journal_;
    TFolderEvents events_;
    TListingRules rules_;
    std::map<std::string, TPending> pending_;
    std::set<std::string> unreadable_;
    TBatchCounts counts_;
};

}  // namespace

TWatchEnd RunWatch(const TCliOptions& options, const std::atomic<bool>& stop, const TFileDone& fileDone)
{
    TWatchEnd end;
    try {
        TWatch watch(options, stop, fileDone);
        try {
            watch.Run();
        } catch (const Exception& error) {
            end.Error = error.what();
        }
        end.Counts = watch.Counts();
    } catch (const Exception& error) {
        end.Error = error.what();
    }
    return end;
}
