#include "TemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "Paths.h"

namespace {

// Hidden names of temporary files: the prefix and as many random characters as mkostemp uses.
constexpr const char* TemporaryPrefix = ".vk";
constexpr int RandomCharacters = 6;
// Tries at a free random name before giving up, as mkostemp does.
constexpr int NameAttempts = 100;

std::string FolderOf(const std::string& target)
{
    return ExtractFilePath(target);
}

// The process's file creation mask, read without changing it: setting and restoring it races
// with other threads creating files.
mode_t CurrentUmask()
{
    constexpr mode_t Fallback = 022;
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return Fallback;
    mode_t mask = Fallback;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

std::string DescriptorPath(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

std::string RandomNameIn(const std::string& folder)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof Letters - 2);
    std::string name = folder + TemporaryPrefix;
    for (int i = 0; i < RandomCharacters; ++i) name += Letters[pick(generator)];
    return name;
}

// Whether the process sees its descriptors in /proc, asked once: it does not change while it runs.
bool DescriptorsHaveLinks()
{
    static const bool linked = [] {
        struct stat info;
        return ::stat("/proc/self/fd", &info) == 0 && S_ISDIR(info.st_mode);
    }();
    return linked;
}

// An unnamed file is given a name through its /proc link; without /proc it could never be put
// in place, so it is not made.
TTemporaryFile CreateUnnamedTemporaryFor(const std::string& target)
{
    if (!DescriptorsHaveLinks()) return {};
    const std::string folder = FolderOf(target);
    const int descriptor =
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (descriptor < 0) return {};
    return {descriptor, ""};
}

// Links the unnamed file at name; false with errno when that fails.
bool LinkAs(int descriptor, const std::string& name)
{
    return ::linkat(AT_FDCWD, DescriptorPath(descriptor).c_str(), AT_FDCWD, name.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
}

// A link cannot replace a file: an existing target is replaced by a rename from a short name
// beside it.
bool LinkOverExisting(int descriptor, const std::string& target)
{
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const std::string name = RandomNameIn(FolderOf(target));
        if (!LinkAs(descriptor, name)) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (::rename(name.c_str(), target.c_str()) == 0) return true;
        const int error = errno;
        ::unlink(name.c_str());
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

TTemporaryFile CreateNamedTemporaryFor(const std::string& target)
{
    std::string pattern = FolderOf(target) + TemporaryPrefix + std::string(RandomCharacters, 'X');
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return {};
    // mkostemp makes the file private.
    ::fchmod(descriptor, 0666 & ~CurrentUmask());
    return {descriptor, std::string(name.data())};
}

TTemporaryFile CreateTemporaryFor(const std::string& target)
{
    TTemporaryFile file = CreateUnnamedTemporaryFor(target);
    return file.Descriptor >= 0 ? file : CreateNamedTemporaryFor(target);
}

std::string ReopenPath(const TTemporaryFile& file)
{
    return file.Name.empty() ? DescriptorPath(file.Descriptor) : file.Name;
}

bool PutInPlace(const TTemporaryFile& file, const std::string& target)
{
    if (!file.Name.empty()) return ::rename(file.Name.c_str(), target.c_str()) == 0;
    if (LinkAs(file.Descriptor, target)) return true;
    return errno == EEXIST && LinkOverExisting(file.Descriptor, target);
}

void DiscardTemporary(const TTemporaryFile& file)
{
    if (!file.Name.empty()) ::unlink(file.Name.c_str());
}
