#include "DynamicLibrary.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "SafeSize.h"

namespace {

class TFileDescriptor {
public:
    explicit TFileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~TFileDescriptor()
    {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return descriptor_; }

private:
    int descriptor_;
};

bool ReadAt(int descriptor, void* buffer, size_t count, uint64_t offset)
{
    return ::pread(descriptor, buffer, count, static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(count);
}

// The loader maps a library's segments straight from the file and takes a bus error when one
// reaches past the file's end, so a truncated library must be turned away before it is loaded.
bool SegmentsLieInFile(const std::string& path)
{
    const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const auto size = static_cast<uint64_t>(status.st_size);
    ElfW(Ehdr) header;
    if (!ReadAt(file.Get(), &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_phentsize != sizeof(ElfW(Phdr)))
        return false;
    const auto tableSize = CheckedMul(header.e_phnum, sizeof(ElfW(Phdr)));
    if (!tableSize || !RangeFits(header.e_phoff, *tableSize, size)) return false;
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!ReadAt(file.Get(), segments.data(), *tableSize, header.e_phoff)) return false;
    for (const ElfW(Phdr)& segment : segments)
        if (!RangeFits(segment.p_offset, segment.p_filesz, size)) return false;
    return true;
}

}  // namespace

HMODULE LoadLibrary(const std::string& fileName)
{
    if (fileName.empty()) return nullptr;
    const std::string path = fileName.find('/') == std::string::npos ? "./" + fileName : fileName;
    if (!SegmentsLieInFile(path)) return nullptr;
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FreeLibrary(HMODULE module)
{
    if (module != nullptr) ::dlclose(module);
}

void* GetProcAddress(HMODULE module, const std::string& name)
{
    if (module == nullptr) return nullptr;
    return ::dlsym(module, name.c_str());
}

std::string GetModuleFileName(HMODULE module)
{
    link_map* map = nullptr;
    if (module == nullptr || ::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        map->l_name == nullptr || map->l_name[0] == '\0')
        return {};
    // The loader keeps the name it was given; a relative one is made absolute against the
    // current folder, which is where the loader found it.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(map->l_name, error);
    if (error) return map->l_name;
    return absolute.lexically_normal().string();
}
