// What converting a file will take in memory, judged from its header before it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TPictureSize {
    uint32_t Width = 0;
    uint32_t Height = 0;
};

// The picture size a PNG, JPEG, BMP or GIF header declares; nothing for other or broken files.
std::optional<TPictureSize> ReadDeclaredSize(const std::string& fileName);

// The memory a conversion of the file is expected to hold at its peak: the file's bytes and, for
// a declared size, room for the decoded picture and the copy a writer draws into; other files
// are assumed to expand as a compressed picture would.
uint64_t EstimatedConversionBytes(const std::string& fileName);
