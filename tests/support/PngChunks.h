// PNG files edited at the chunk level, for fixtures that differ from a PngSuite file in one chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// bytes without the chunks of type (their length, type, data and CRC); the signature and every
// other chunk stay as they are.
inline std::vector<uint8_t> WithoutPngChunk(const std::vector<uint8_t>& bytes, const std::string& type)
{
    constexpr size_t signature = 8;
    std::vector<uint8_t> kept(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(signature, bytes.size())));
    for (size_t at = signature; at + 12 <= bytes.size();) {
        const size_t length = size_t{bytes[at]} << 24 | size_t{bytes[at + 1]} << 16 | size_t{bytes[at + 2]} << 8 |
                              bytes[at + 3];
        const size_t end = std::min(bytes.size(), at + 12 + length);
        const std::string chunkType(bytes.begin() + static_cast<ptrdiff_t>(at + 4),
                                    bytes.begin() + static_cast<ptrdiff_t>(at + 8));
        if (chunkType != type)
            kept.insert(kept.end(), bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(end));
        at = end;
    }
    return kept;
}
