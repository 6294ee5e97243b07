// Feeds arbitrary files to the LZ expansion service: SZDD data is expanded, anything else copied.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "LzExpand.h"

namespace {

const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/szdd-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source = ScratchFolder() + "/input";
    const std::string target = ScratchFolder() + "/output";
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
