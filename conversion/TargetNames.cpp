#include "TargetNames.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "Conversion.h"
#include "ConversionPlan.h"
#include "MetadataEdit.h"
#include "Paths.h"
#include "TargetWriters.h"
#include "Translate.h"

namespace {

// The file's modification day in local time.
std::string FileDay(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        throw Exception(Format(Tr("TargetNames", "cannot read the time of %s: %s"), path.c_str(), std::strerror(errno)));
    std::tm local{};
    char day[16];
    if (::localtime_r(&info.st_mtim.tv_sec, &local) == nullptr || std::strftime(day, sizeof day, "%Y-%m-%d", &local) == 0)
        throw Exception(Format(Tr("TargetNames", "cannot read the time of %s: %s"), path.c_str(), std::strerror(EOVERFLOW)));
    return day;
}

void PlanSize(const TConversionRequest& request, const TSourceHeader& header, TNameValues& values)
{
    // The size alone: the metadata the target would carry is no part of it.
    const TConversionPlan plan =
        PlanConversion(request, TargetWriterOf(request.Kind), header.Width, header.Height, TPictureMetadata{});
    values.Width = plan.Width;
    values.Height = plan.Height;
}

}  // namespace

std::string JoinedPath(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

TNameValues NameValuesOf(const TNameTemplate& name, const TConversionRequest& request, uint64_t counter)
{
    TNameValues values;
    values.Name = ChangeFileExt(ExtractFileName(request.Source), "");
    const std::string extension = TargetExtensionOf(request.Kind, request.Source);
    values.Extension = extension.empty() ? extension : extension.substr(1);
    values.Counter = counter;
    if (!name.UsesSize() && !name.UsesDate()) return values;
    // An LZ target is a copy of its source: it has no picture whose size could be planned.
    if (name.UsesSize() && request.Kind == tkLz)
        throw Exception(Tr("TargetNames", "LZ targets are copies of their sources: a name cannot use {w} or {h}"));
    std::optional<TSourceHeader> header;
    try {
        header = ReadSourceHeader(request.Source, request.AutoOrient);
        if (name.UsesSize()) PlanSize(request, *header, values);
    } catch (...) {
        // Without its size the target has no name; a date falls back on the file's time, and the
        // conversion then says what is wrong with the file.
        if (name.UsesSize()) throw;
    }
    if (name.UsesDate()) {
        const std::optional<std::string> taken = header ? ExifDateTaken(header->Metadata.Exif) : std::nullopt;
        values.Date = taken ? *taken : FileDay(request.Source);
    }
    return values;
}

std::string TemplateTarget(const std::string& folder, const TNameTemplate& name, const TNameValues& values)
{
    const std::string relative = name.Expand(values);
    if (!IsSafeRelativePath(relative))
        throw Exception(Format(Tr("TargetNames", "the name template makes \"%s\" of this file, which is no path "
                                                 "below the destination"),
                               relative.c_str()));
    return JoinedPath(folder, relative);
}

std::optional<std::string> MakeTargetFolder(const std::string& target)
{
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    std::error_code error;
    if (folder.empty() || std::filesystem::is_directory(folder, error)) return std::nullopt;
    std::filesystem::create_directories(folder, error);
    if (!error) return std::nullopt;
    return Format(Tr("TargetNames", "cannot make the folder %s: %s"), folder.c_str(), error.message().c_str());
}
