#include "BatchRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "Admission.h"
#include "DecodedSize.h"
#include "Exceptions.h"
#include "Paths.h"
#include "Picture.h"
#include "Conversion.h"
#include "TargetWriters.h"
#include "Translate.h"
#include "WorkerPool.h"

namespace {

// When the machine's memory cannot be read, the budget assumes this much.
constexpr uint64_t FallbackMemoryBytes = uint64_t{4} << 30;

uint64_t TargetSize(const std::string& target)
{
    struct stat info;
    return ::stat(target.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

TConversionRequest ConversionRequestOf(const TCliOptions& options, const std::string& source,
                                       const std::string& target)
{
    TConversionRequest request;
    request.Source = source;
    request.Target = target;
    request.Kind = options.Kind;
    request.Jpeg = options.Jpeg;
    request.Encoder = options.Encoder;
    request.Resize = options.Resize;
    request.Metadata = options.Metadata;
    request.AutoOrient = options.AutoOrient;
    request.Colour = options.Colour;
    request.Background = options.Background;
    return request;
}

TConversionHolding HoldingOf(const TCliOptions& options, const std::string& source,
                             const std::string& target)
{
    const bool jpegTarget = options.Kind == tkJpeg;
    const TTargetWriter* writer = options.Kind == tkLz ? nullptr : &TargetWriterOf(options.Kind);
    const bool holdsWhole = writer != nullptr && writer->HoldsWholePicture;
    return {!holdsWhole && ConvertsByRows(ConversionRequestOf(options, source, target)), jpegTarget,
            jpegTarget && options.Jpeg.Progressive, writer != nullptr ? writer->EncoderBytesPerPixel : 0};
}

// Runs the writer of the target kind; a failure raises. The metadata blocks left out come back.
TMetadataWarnings WriteTarget(const TCliOptions& options, const std::string& source,
                              const std::string& target)
{
    if (options.Kind == tkLz) {
        const long result = ExpandLzFile(source, target);
        if (result < 0) throw Exception(Format("LzCopy Error [%ld]", result));
        return {};
    }
    // The command line shows no picture: whatever can stream does.
    return Convert(ConversionRequestOf(options, source, target));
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

// For each file, the earlier file of the list with the same target, if any: only the first of
// them may write it.
std::vector<std::optional<size_t>> EarlierWithSameTarget(const std::vector<std::string>& targets)
{
    std::map<std::string, size_t> first;
    std::vector<std::optional<size_t>> earlier(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::string key = std::filesystem::path(targets[i]).lexically_normal().string();
        const auto [found, added] = first.emplace(key, i);
        if (!added) earlier[i] = found->second;
    }
    return earlier;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class TBatch {
public:
    TBatch(const TCliOptions& options, const std::atomic<bool>& stop, const TFileDone& fileDone)
        : options_(options),
          fileDone_(fileDone),
          admission_(options.Files.size(), MemoryBudget(options), stop)
    {
        for (const std::string& source : options.Files)
            targets_.push_back(TargetPathOf(options.OutputFolder, source, TargetExtensionOf(options.Kind, source)));
        earlierWithSameTarget_ = EarlierWithSameTarget(targets_);
    }

    TBatchCounts Run()
    {
        std::vector<std::jthread> workers;
        for (unsigned n = WorkerCount(options_); n > 0; --n) workers.emplace_back([this] { Work(); });
        workers.clear();
        counts_.NotStarted = options_.Files.size() - counts_.Converted - counts_.Skipped - counts_.Failed;
        return counts_;
    }

private:
    void Work()
    {
        while (const auto index = admission_.Take()) {
            const std::string& source = options_.Files[*index];
            const std::string& target = targets_[*index];
            if (const std::optional<TFileResult> refused = Refusal(*index)) {
                if (!admission_.Admit(*index, target, 0)) return;
                admission_.Finish(target, 0);
                Record(*refused);
                continue;
            }
            const uint64_t bytes = EstimatedConversionBytes(source, HoldingOf(options_, source, target));
            if (!admission_.Admit(*index, target, bytes)) return;
            // Cores left over once fewer files than workers remain help the files in flight.
            const TCoreClaim claim;
            TFileResult result = ConvertOrSkip(source, target);
            admission_.Finish(target, bytes);
            Record(result);
        }
    }

    // Why file index is not converted at all: a folder, or a source whose target an earlier
    // source of the batch writes. A folder names no target, as it has none.
    std::optional<TFileResult> Refusal(size_t index) const
    {
        const std::string& source = options_.Files[index];
        if (IsFolder(source))
            return TFileResult{source, "", TFileStatus::Failed, Tr("veskconv-cli", "this is a folder, not a picture file")};
        if (const std::optional<size_t> earlier = earlierWithSameTarget_[index])
            return TFileResult{source, targets_[index], TFileStatus::Failed, SameTargetReason(options_.Files[*earlier])};
        return std::nullopt;
    }

    TFileResult ConvertOrSkip(const std::string& source, const std::string& target) const
    {
        if (options_.Existing == TExistingTarget::Skip && FileExists(target))
            return {source, target, TFileStatus::Skipped, "", 0, 0};
        return ConvertFile(options_, source, target);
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
    const TFileDone& fileDone_;
    std::vector<std::string> targets_;
    std::vector<std::optional<size_t>> earlierWithSameTarget_;
    TAdmission admission_;
    std::mutex recordLock_;
    TBatchCounts counts_;
};

}  // namespace

TFileResult ConvertFile(const TCliOptions& options, const std::string& source,
                        const std::string& target)
{
    const auto start = std::chrono::steady_clock::now();
    TFileResult result{source, target, TFileStatus::Converted, "", 0, 0};
    try {
        result.Warnings = WriteTarget(options, source, target);
        result.Bytes = TargetSize(target);
    } catch (...) {
        result.Status = TFileStatus::Failed;
        result.Error = ErrorText(std::current_exception());
    }
    result.Milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

TBatchCounts RunBatch(const TCliOptions& options, const std::atomic<bool>& stop,
                      const TFileDone& fileDone)
{
    return TBatch(options, stop, fileDone).Run();
}

unsigned WorkerCount(const TCliOptions& options)
{
    const unsigned wanted =
        options.Jobs != 0 ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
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
