// What converting a file will take in memory, judged from its header before it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TPictureSize {
    uint32_t Width = 0;
    uint32_t Height = 0;
    bool ThroughPlugin = false;  // a format the shipped plug-ins read
};

// The picture size a PNG, JPEG or BMP header declares, or for the plug-in formats a GIF's first
// image descriptor, a TIFF's first directory or a WebP's first chunk; nothing for other or broken
// files.
std::optional<TPictureSize> ReadDeclaredSize(const std::string& fileName);

// The memory a conversion of the file is expected to hold at its peak: the file's bytes and, for
// a declared size, room for the decoded picture, the copy a writer draws into and a plug-in's
// own copy; only the file's bytes for a size over the pixel limit, which is refused from the
// header; other files are assumed to expand as a compressed picture would.
uint64_t EstimatedConversionBytes(const std::string& fileName);
