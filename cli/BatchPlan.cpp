/*
 * Turns a list of sources into a plan of what each would become, and prints such a plan as a dry
 * run. PlanBatch lists the sources, sets aside those that are not pictures and passes the rest to
 * PlanSources, which first names every target and then settles clashes in list order. Naming may
 * run on several threads, as each file has its own slot; settling runs on one, since it depends on
 * earlier files. A file that cannot be named becomes a Fail entry with a reason rather than ending
 * the plan.
 */
#include "BatchPlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "Admission.h"
#include "BatchRun.h"
#include "Conversion.h"
#include "DecodedSize.h"
#include "FileFormats.h"
#include "Paths.h"
#include "RunReport.h"
#include "SourceTree.h"
#include "TargetNames.h"
#include "TargetWriters.h"
#include "Translate.h"

namespace {

// Which files found in a folder the batch takes: those a reader reads by their extension, or any
// file for the LZ target, which expands or copies whatever it is given.
std::function<bool(const std::string&)> ReaderTest(TTargetKind kind)
{
    if (kind == tkLz) return [](const std::string&) { return true; };
    return [](const std::string& name) {
        std::string extension = ExtractFileExt(name);
        if (extension.size() < 2) return false;
        return FormatRegistry().ClassOfExtension(extension.substr(1)) != nullptr;
    };
}

// Rethrows the exception to learn its type, as an exception_ptr gives no other access to it; what
// is not a std::exception has no text to ask for and gets a general one.
std::string ErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return Tr("veskconv-cli", "Unknown error");
    }
}

// Names each listed source's target.
class TNamer {
public:
    explicit TNamer(const TCliOptions& options) : options_(options) {}

    TPlannedFile Name(const TListedSource& listed, uint64_t counter) const
    {
        try {
            return NameOrRaise(listed, counter);
        } catch (...) {
            // Catching everything keeps one bad source from ending the plan; on a worker thread of
            // RunWithinBudget an escaping exception would end the program.
            return {listed.Path, "", TPlannedAction::Fail, ErrorText(std::current_exception()), ""};
        }
    }

private:
    TPlannedFile NameOrRaise(const TListedSource& listed, uint64_t counter) const
    {
        // Starts as a failure without a target, so each early return only has to add its reason;
        // the action turns to Convert once a target is known.
        TPlannedFile file{listed.Path, "", TPlannedAction::Fail, "", ""};
        if (listed.Kind == TListedKind::Unreadable) {
            file.Reason = listed.Error;
            return file;
        }
        // A folder names no target, as it has none.
        struct stat info;
        // A failed stat is no error here: the file keeps its default size and is named all the
        // same.
        const bool described = ::stat(listed.Path.c_str(), &info) == 0;
        if (described && S_ISDIR(info.st_mode)) {
            file.Reason = Tr("veskconv-cli", "this is a folder, not a picture file");
            return file;
        }
        if (described) file.Bytes = static_cast<uint64_t>(info.st_size);
        const std::string folder = listed.SubFolder.empty() ? options_.OutputFolder
                                                             : JoinedPath(options_.OutputFolder, listed.SubFolder);
        const std::string extension = TargetExtensionOf(options_.Kind, listed.Path);
        const std::string plainTarget = TargetPathOf(folder, listed.Path, extension);
        if (!options_.Tree.Name) {
            file.Target = plainTarget;
            file.Action = TPlannedAction::Convert;
            return file;
        }
        const TNameTemplate& name = *options_.Tree.Name;
        const TNameValues values = NameValuesOf(name, ConversionRequestOf(options_, listed.Path, plainTarget), counter);
        file.Target = TemplateTarget(folder, name, values);
        file.Action = TPlannedAction::Convert;
        return file;
    }

    const TCliOptions& options_;
};

// Gives spellings of one path the same key: "out/./a.png" and "out/x/../a.png" both become
// "out/a.png". It works on the text alone, so the target need not exist.
std::string PathKey(const std::string& target)
{
    return std::filesystem::path(target).lexically_normal().string();
}

// Settles the clashes of the named files in list order: with an earlier file's target under
// inBatch, with an existing file under existing, unless that file is the file's own to replace.
void SettleClashes(std::vector<TPlannedFile>& files, TCollision inBatch, TCollision existing,
                   const TOwnTarget& ownTarget)
{
    // The file of the batch that holds each target: the one writing it, or keeping the existing one.
    std::map<std::string, size_t> held;
    for (size_t i = 0; i < files.size(); ++i) {
        TPlannedFile& file = files[i];
        if (file.Action == TPlannedAction::Fail) continue;
        const std::string wanted = file.Target;
        // Tries names until one is free or the file's fate is decided; every new name meets both
        // tests again. With numbering on both sides, if an earlier file holds "a.png" and "a
        // (2).png" exists on disk, the file ends as "a (3).png".
        for (unsigned number = 1;;) {
            const std::string key = PathKey(file.Target);
            if (const auto holder = held.find(key); holder != held.end()) {
                TPlannedFile& earlier = files[holder->second];
                if (inBatch == TCollision::Fail) {
                    file.Action = TPlannedAction::Fail;
                    file.Reason = SameTargetReason(earlier.Source);
                    break;
                }
                if (inBatch == TCollision::Skip) {
                    file.Action = TPlannedAction::Skip;
                    file.Reason = Format(Tr("veskconv-cli", "%s writes the same target earlier in the list"),
                                         earlier.Source.c_str());
                    break;
                }
                if (inBatch == TCollision::Number) {
                    if (number == 1) file.Clash = Format(Tr("veskconv-cli", "%s is written by %s"), wanted.c_str(), earlier.Source.c_str());
                    // Numbers are put on the wanted name, not on the last try, which would give "a
                    // (2) (3).png"; the first number used is 2.
                    file.Target = NumberedTarget(wanted, ++number);
                    continue;
                }
                // Overwrite: the later file's target is the one left; the earlier one is not
                // written at all, and the later one meets the existing file as it did.
                if (earlier.Action == TPlannedAction::Convert) {
                    earlier.Action = TPlannedAction::Skip;
                    earlier.Reason = Format(Tr("veskconv-cli", "%s writes the same target later in the list"),
                                            file.Source.c_str());
                    earlier.Clash.clear();
                }
                held.erase(holder);
            }
            if (FileExists(file.Target) && !(ownTarget && ownTarget(file))) {
                if (existing == TCollision::Number) {
                    if (number == 1) file.Clash = Format(Tr("veskconv-cli", "%s exists"), wanted.c_str());
                    file.Target = NumberedTarget(wanted, ++number);
                    continue;
                }
                if (existing == TCollision::Fail) {
                    file.Action = TPlannedAction::Fail;
                    file.Reason = Tr("veskconv-cli", "the target exists");
                    break;
                }
                // A file skipped here goes on to hold its target too, so a later file with the
                // same one clashes with it under inBatch.
                if (existing == TCollision::Skip) file.Action = TPlannedAction::Skip;
                else file.Clash = Tr("veskconv-cli", "replaces an existing file");
            }
            held[key] = i;
            break;
        }
    }
}

// Runs step for each of the files on as many threads as the batch converts with, each file
// admitted within the batch's memory budget as its conversion would be: a template's sizes and
// dates may need pictures read whole.
void RunWithinBudget(const std::vector<std::string>& files, const TCliOptions& options,
                     const std::function<void(size_t)>& step)
{
    // Nothing stops the planning, so Admit does not return false here and each file taken is also
    // finished.
    const std::atomic<bool> never{false};
    TAdmission admission(files.size(), MemoryBudget(options), never);
    const auto work = [&] {
        while (const std::optional<size_t> index = admission.Take()) {
            const uint64_t bytes = EstimatedConversionBytes(files[*index]);
            // The source path serves as the target, so a source listed twice is not read by two
            // threads at once.
            if (!admission.Admit(*index, files[*index], bytes)) return;
            step(*index);
            admission.Finish(files[*index], bytes);
        }
    };
    const unsigned wanted = options.Jobs != 0 ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
    // Declared last so that it is destroyed first: a jthread joins in its destructor, so the
    // function returns only after the work is done, while admission and the lambda still exist.
    std::vector<std::jthread> threads;
    for (size_t n = std::min<size_t>(wanted, files.size()); n > 0; --n) threads.emplace_back(work);
}

// Takes every Count-th item from position Index, counted from 0: Index 1 and Count 3 pick items 1,
// 4 and 7 of nine. An Index past the end gives an empty part.
template <typename T>
std::vector<T> ShardPart(const std::vector<T>& whole, const TShard& shard)
{
    std::vector<T> part;
    for (uint64_t index = shard.Index; index < whole.size(); index += shard.Count) part.push_back(whole[index]);
    return part;
}

const char* DryRunStatus(TPlannedAction action)
{
    switch (action) {
    case TPlannedAction::Convert: return "would-convert";
    case TPlannedAction::Skip: return "would-skip";
    default: return "would-fail";
    }
}

}  // namespace

std::string NumberedTarget(const std::string& target, unsigned number)
{
    const std::string extension = ExtractFileExt(target);
    // The number goes between the name and its extension: "a.png" with 2 becomes "a (2).png".
    return target.substr(0, target.size() - extension.size()) + Format(" (%u)", number) + extension;
}

TListingRules ListingRulesOf(const TCliOptions& options)
{
    return {.Recursive = options.Tree.Recursive,
            .Hidden = options.Tree.Hidden,
            .Reads = ReaderTest(options.Kind),
            .Destination = options.OutputFolder};
}

std::vector<TPlannedFile> PlanSources(const std::vector<TListedSource>& sources, const TCliOptions& options,
                                      uint64_t firstCounter, const TOwnTarget& ownTarget)
{
    std::vector<TPlannedFile> files(sources.size());
    const TNamer namer(options);
    // The counter comes from the position in the list, not from the order in which threads finish:
    // counting from 1, the third source gets 3.
    const auto name = [&](size_t index) { files[index] = namer.Name(sources[index], firstCounter + index); };
    // Only these template fields may need the pictures read, so other naming stays on this thread.
    const bool readsHeaders = options.Tree.Name && (options.Tree.Name->UsesSize() || options.Tree.Name->UsesDate());
    if (readsHeaders) {
        std::vector<std::string> paths;
        for (const TListedSource& source : sources) paths.push_back(source.Path);
        RunWithinBudget(paths, options, name);
    } else {
        for (size_t index = 0; index < sources.size(); ++index) name(index);
    }
    SettleClashes(files, InBatchCollision(options.Tree),
                  ExistingCollision(options.Tree, options.Existing == TExistingTarget::Overwrite), ownTarget);
    return files;
}

TBatchPlan PlanBatch(const TCliOptions& options)
{
    const std::vector<TListedSource> listed = ListSources(options.Files, ListingRulesOf(options));
    std::vector<TListedSource> sources;
    std::vector<std::string> notPictures;
    for (const TListedSource& source : listed) {
        // Left out before naming, so these use up no counter; an unreadable source stays in and
        // fails with its own reason.
        if (source.Kind == TListedKind::NotPicture) notPictures.push_back(source.Path);
        else sources.push_back(source);
    }
    const std::vector<TPlannedFile> files = PlanSources(sources, options, 1, nullptr);
    // The shard is cut after the whole list is planned, so counters and clashes come out as they
    // would without sharding.
    return {ShardPart(files, options.Shard), ShardPart(notPictures, options.Shard)};
}

bool ListPlan(const TBatchPlan& plan, const TCliOptions& options, std::FILE* out, std::FILE* console)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> report(nullptr, std::fclose);
    if (!options.ReportFile.empty()) {
        // Opened before anything is printed, so a report path that cannot be written ends the dry
        // run without a listing.
        report.reset(std::fopen(options.ReportFile.c_str(), "we"));
        if (!report)
            throw EUsage(Format(Tr("veskconv-cli", "--report: cannot write \"%s\""), options.ReportFile.c_str()));
    }
    size_t counts[3] = {};
    for (const TPlannedFile& file : plan.Files) {
        // The action's value is the index, and the summary reads 0, 1 and 2 as convert, skip and
        // fail, so the enum must keep that order.
        ++counts[static_cast<int>(file.Action)];
        const std::string clash = file.Clash.empty() ? "" : " (" + file.Clash + ")";
        switch (file.Action) {
        case TPlannedAction::Convert:
            std::fprintf(out, Tr("veskconv-cli", "convert: %s -> %s%s\n"), file.Source.c_str(), file.Target.c_str(),
                         clash.c_str());
            break;
        case TPlannedAction::Skip:
            // SettleClashes leaves the reason empty when an existing file is kept, so the text is
            // filled in here.
            std::fprintf(out, Tr("veskconv-cli", "skip: %s -> %s: %s\n"), file.Source.c_str(), file.Target.c_str(),
                         file.Reason.empty() ? Tr("veskconv-cli", "the target exists") : file.Reason.c_str());
            break;
        case TPlannedAction::Fail:
            if (file.Target.empty())
                std::fprintf(out, Tr("veskconv-cli", "fail: %s: %s\n"), file.Source.c_str(), file.Reason.c_str());
            else
                std::fprintf(out, Tr("veskconv-cli", "fail: %s -> %s: %s\n"), file.Source.c_str(),
                             file.Target.c_str(), file.Reason.c_str());
            break;
        }
        if (report)
            std::fprintf(report.get(), "{\"source\":%s,\"target\":%s,\"status\":\"%s\",\"error\":%s%s}\n",
                         JsonString(file.Source).c_str(), JsonString(file.Target).c_str(), DryRunStatus(file.Action),
                         JsonString(file.Reason).c_str(),
                         file.Clash.empty() ? "" : (",\"clash\":" + JsonString(file.Clash)).c_str());
    }
    for (const std::string& path : plan.NotPictures) {
        std::fprintf(out, Tr("veskconv-cli", "not a picture: %s\n"), path.c_str());
        if (report) std::fprintf(report.get(), "%s\n", NotPictureJsonLine(path).c_str());
    }
    std::fflush(out);
    bool reported = true;
    // Flushing forces buffered lines out while a failure can still be noticed, as the deleter
    // ignores what fclose returns; ferror also catches a write that failed earlier.
    if (report) reported = std::fflush(report.get()) == 0 && std::ferror(report.get()) == 0;
    if (!reported) std::fputs(Tr("veskconv-cli", "the report file could not be written completely\n"), console);
    if (!options.Quiet)
        std::fprintf(console, Tr("veskconv-cli", "dry run: %zu to convert, %zu to skip, %zu to fail, %zu not pictures; nothing written\n"),
                     counts[0], counts[1], counts[2], plan.NotPictures.size());
    std::fflush(console);
    // Success needs both no failing file and a complete report; skipped files do not count against
    // it.
    return counts[2] == 0 && reported;
}
