#include "BatchRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "Admission.h"
#include "BatchPlan.h"
#include "DecodedSize.h"
#include "Exceptions.h"
#include "Paths.h"
#include "Picture.h"
#include "Conversion.h"
#include "TargetWriters.h"
#include "TargetNames.h"
#include "Translate.h"
#include "WorkerPool.h"

namespace {

// When the machine's memory cannot be read, the budget assumes this much.
constexpr uint64_t FallbackMemoryBytes = uint64_t{4} << 30;

// Asked once: the system reads a file for it, and every file's request wants it.
unsigned Processors()
{
    static const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return processors;
}

uint64_t TargetSize(const std::string& target)
{
    struct stat info;
    return ::stat(target.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

}  // namespace

TConversionRequest ConversionRequestOf(const TCliOptions& options, const std::string& source,
                                       const std::string& target)
{
    TConversionRequest request;
    request.Source = source;
    request.Target = target;
    request.Kind = options.Kind;
    request.Jpeg = options.Jpeg;
    request.Encoder = options.Encoder;
    // Encoders that run threads of their own share the processors with the other files in flight.
    request.Encoder.Threads = std::max(1u, Processors() / WorkerCount(options));
    request.Resize = options.Resize;
    request.Metadata = options.Metadata;
    request.AutoOrient = options.AutoOrient;
    request.Colour = options.Colour;
    request.Background = options.Background;
    request.LosslessTransform = options.LosslessTransform;
    return request;
}

namespace {

// Whether the target kind's writer takes rows: only then may its source stream.
bool TakesRows(const TCliOptions& options)
{
    return !options.LosslessTransform && options.Kind != tkLz && !TargetWriterOf(options.Kind).HoldsWholePicture;
}

// The source opened ahead of its conversion where its rows may stream: the estimate of its memory
// and its conversion then share the one open file and the header read from it.
TOpenedSource OpenAhead(const TCliOptions& options, const std::string& source, const std::string& target)
{
    if (!TakesRows(options)) return {};
    return OpenSource(ConversionRequestOf(options, source, target));
}

TConversionHolding HoldingOf(const TCliOptions& options, const TOpenedSource& opened)
{
    if (options.LosslessTransform) return {.LosslessTransform = true};
    const bool jpegTarget = options.Kind == tkJpeg;
    const TTargetWriter* writer = options.Kind != tkLz ? &TargetWriterOf(options.Kind) : nullptr;
    return {.ByRows = opened.Streams(),
            .JpegTarget = jpegTarget,
            .ProgressiveTarget = jpegTarget && options.Jpeg.Progressive,
            .EncoderBytesPerPixel = writer != nullptr ? writer->EncoderBytesPerPixel : 0};
}

uint64_t ConversionBytes(const TCliOptions& options, const std::string& source, const TOpenedSource& opened)
{
    const TConversionHolding holding = HoldingOf(options, opened);
    if (!opened.Streams()) return EstimatedConversionBytes(source, holding);
    const TPictureSize size{static_cast<uint32_t>(opened.Width()), static_cast<uint32_t>(opened.Height()), false,
                            opened.ProgressiveJpeg()};
    return EstimatedConversionBytes(size, holding);
}

// Runs the writer of the target kind; a failure raises. The metadata blocks left out come back.
TMetadataWarnings WriteTarget(const TCliOptions& options, const std::string& source,
                              const std::string& target, TOpenedSource opened)
{
    if (options.Kind == tkLz) {
        const long result = ExpandLzFile(source, target);
        if (result < 0) throw Exception(LzFailureText(result));
        return {};
    }
    // The command line shows no picture: whatever can stream does.
    return Convert(ConversionRequestOf(options, source, target), std::move(opened));
}

std::string ErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return Tr("veskconv-cli", "Out of memory");
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return Tr("veskconv-cli", "Unknown error");
    }
}

// Gives the target, already in place, the source's modification time; a failure is a warning.
void KeepDate(const std::string& source, TFileResult& result)
{
    struct stat info;
    int error = ::stat(source.c_str(), &info) == 0 ? 0 : errno;
    if (error == 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
        if (::utimensat(AT_FDCWD, result.Target.c_str(), times, 0) != 0) error = errno;
    }
    if (error != 0)
        result.Warnings.push_back(
            Format(Tr("veskconv-cli", "the source's time could not be given to the target: %s"), std::strerror(error)));
}

// The order the files start in: the plan's for one job; for more, the largest first (the others
// keep their order), so that the last file in flight is a small one and the jobs end together.
std::vector<size_t> StartingOrder(const std::vector<TPlannedFile>& plan, unsigned workers)
{
    std::vector<size_t> order(plan.size());
    std::iota(order.begin(), order.end(), size_t{0});
    if (workers > 1)
        std::stable_sort(order.begin(), order.end(), [&plan](size_t a, size_t b) { return plan[a].Bytes > plan[b].Bytes; });
    return order;
}

TFileStatus StatusOf(TPlannedAction action)
{
    return action == TPlannedAction::Skip ? TFileStatus::Skipped : TFileStatus::Failed;
}

class TBatch {
public:
    TBatch(const TCliOptions& options, const std::vector<TPlannedFile>& plan, const std::atomic<bool>& stop,
           const TFileDone& fileDone)
        : options_(options),
          plan_(plan),
          order_(StartingOrder(plan, WorkerCount(options))),
          fileDone_(fileDone),
          admission_(plan.size(), MemoryBudget(options), stop),
          skipExisting_(ExistingCollision(options.Tree, options.Existing == TExistingTarget::Overwrite) ==
                        TCollision::Skip)
    {
    }

    TBatchCounts Run()
    {
        std::vector<std::jthread> workers;
        for (unsigned n = WorkerCount(options_); n > 0; --n) workers.emplace_back([this] { Work(); });
        workers.clear();
        counts_.NotStarted = plan_.size() - counts_.Converted - counts_.Skipped - counts_.Failed;
        return counts_;
    }

private:
    void Work()
    {
        while (const auto index = admission_.Take()) {
            const TPlannedFile& planned = plan_[order_[*index]];
            const std::string& source = planned.Source;
            const std::string& target = planned.Target;
            if (planned.Action != TPlannedAction::Convert) {
                if (!admission_.Admit(*index, target, 0)) return;
                admission_.Finish(target, 0);
                Record({source, target, StatusOf(planned.Action), planned.Reason, 0, 0, {}, planned.Clash});
                continue;
            }
            TOpenedSource opened = OpenAhead(options_, source, target);
            const uint64_t bytes = ConversionBytes(options_, source, opened);
            if (!admission_.Admit(*index, target, bytes)) return;
            // Cores left over once fewer files than workers remain help the files in flight.
            const TCoreClaim claim;
            TFileResult result = ConvertOrSkip(source, target, std::move(opened));
            result.Clash = planned.Clash;
            admission_.Finish(target, bytes);
            Record(result);
        }
    }

    TFileResult ConvertOrSkip(const std::string& source, const std::string& target, TOpenedSource opened) const
    {
        // A target that appeared since the plan was made is kept too.
        if (skipExisting_ && FileExists(target)) return {source, target, TFileStatus::Skipped, "", 0, 0};
        if (const std::optional<std::string> error = MakeFolderOf(target))
            return {source, target, TFileStatus::Failed, *error, 0, 0};
        TFileResult result = ConvertFile(options_, source, target, std::move(opened));
        if (result.Status == TFileStatus::Converted && options_.Tree.KeepDates) KeepDate(source, result);
        return result;
    }

    // Folders made or found for earlier targets: a batch of thousands of files in one folder asks
    // the system about it once.
    std::optional<std::string> MakeFolderOf(const std::string& target) const
    {
        const std::string folder = std::filesystem::path(target).parent_path().string();
        {
            const std::lock_guard lock(foldersLock_);
            if (knownFolders_.contains(folder)) return std::nullopt;
        }
        std::optional<std::string> error = MakeTargetFolder(target);
        const std::lock_guard lock(foldersLock_);
        if (!error) knownFolders_.insert(folder);
        return error;
    }

    void Record(const TFileResult& result)
    {
        const std::lock_guard lock(recordLock_);
        switch (result.Status) {
        case TFileStatus::Converted: ++counts_.Converted; break;
        case TFileStatus::Skipped: ++counts_.Skipped; break;
        case TFileStatus::Failed: ++counts_.Failed; break;
        }
        fileDone_(result);
    }

    const TCliOptions& options_;
    const std::vector<TPlannedFile>& plan_;
    // The plan's files in the order they start.
    const std::vector<size_t> order_;
    const TFileDone& fileDone_;
    TAdmission admission_;
    const bool skipExisting_;
    std::mutex recordLock_;
    mutable std::mutex foldersLock_;
    mutable std::set<std::string> knownFolders_;
    TBatchCounts counts_;
};

}  // namespace

TFileResult ConvertFile(const TCliOptions& options, const std::string& source,
                        const std::string& target, TOpenedSource opened)
{
    const auto start = std::chrono::steady_clock::now();
    TFileResult result{source, target, TFileStatus::Converted, "", 0, 0};
    try {
        result.Warnings = WriteTarget(options, source, target, std::move(opened));
        result.Bytes = TargetSize(target);
    } catch (...) {
        result.Status = TFileStatus::Failed;
        result.Error = ErrorText(std::current_exception());
    }
    result.Milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

TBatchCounts RunBatch(const TCliOptions& options, const std::vector<TPlannedFile>& plan,
                      const std::atomic<bool>& stop, const TFileDone& fileDone)
{
    return TBatch(options, plan, stop, fileDone).Run();
}

unsigned WorkerCount(const TCliOptions& options)
{
    const unsigned wanted = options.Jobs != 0 ? options.Jobs : Processors();
    return static_cast<unsigned>(std::min<size_t>(wanted, std::max<size_t>(1, options.Files.size())));
}

uint64_t MemoryBudget(const TCliOptions& options)
{
    if (options.MemoryBytes != 0) return options.MemoryBytes;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return FallbackMemoryBytes / 2;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2;
}
