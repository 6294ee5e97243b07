// Feeds arbitrary files to the LZ expansion service: SZDD data is expanded, anything else copied.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "LzExpand.h"

namespace {

// The files each input goes through; the folder goes when the process ends, so that campaigns
// (a process per job) leave nothing behind in /tmp.
class TScratchFolder {
public:
    TScratchFolder()
    {
        char pattern[] = "/tmp/szdd-fuzz-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) folder_ = pattern;
    }
    ~TScratchFolder()
    {
        if (folder_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string File(const char* name) const { return (folder_.empty() ? std::string("/tmp") : folder_) + "/" + name; }

private:
    std::string folder_;
};

const TScratchFolder& ScratchFolder()
{
    static const TScratchFolder folder;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source = ScratchFolder().File("input");
    const std::string target = ScratchFolder().File("output");
    FILE* file = std::fopen(source.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const int output = LZOpenFileA(target, OF_CREATE | OF_WRITE);
    const int input = LZOpenFileA(source, OF_READ);
    LZCopy(input, output);
    if (output >= 0) LZClose(output);
    if (input >= 0) LZClose(input);
    return 0;
}
