// Little-endian EXIF blocks laid out by hand, so that a test can put a directory where no writer
// would (a GPS directory pointed to from IFD1, a next pointer back at IFD0), and a walk over a
// block's directories that reads them independently of exiv2.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tiff_blocks {

constexpr uint16_t Ascii = 2;
constexpr uint16_t Short = 3;
constexpr uint16_t Long = 4;
constexpr uint16_t Rational = 5;
constexpr uint16_t ExifPointerTag = 0x8769;
constexpr uint16_t GpsPointerTag = 0x8825;
constexpr uint16_t InteropPointerTag = 0xA005;

// One entry: its value's bytes, or the index of the directory it points to.
struct TEntry {
    uint16_t Tag = 0;
    uint16_t Type = Long;
    uint32_t Count = 1;
    std::string Value;
    int PointsTo = -1;
};

struct TDirectory {
    std::vector<TEntry> Entries;
    // The directory the next pointer names; -1 for none.
    int Next = -1;
};

inline void Put16(std::string& out, uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}

inline void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

inline uint32_t Get16(const std::string& block, size_t at)
{
    return static_cast<uint8_t>(block[at]) | static_cast<uint32_t>(static_cast<uint8_t>(block[at + 1])) << 8;
}

inline uint32_t Get32(const std::string& block, size_t at)
{
    return Get16(block, at) | Get16(block, at + 2) << 16;
}

inline TEntry AsciiEntry(uint16_t tag, const std::string& text)
{
    return {tag, Ascii, static_cast<uint32_t>(text.size() + 1), text + '\0'};
}

inline TEntry ShortEntry(uint16_t tag, uint16_t value)
{
    std::string bytes;
    Put16(bytes, value);
    return {tag, Short, 1, bytes};
}

inline TEntry RationalsEntry(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values)
{
    std::string bytes;
    for (const auto& [numerator, denominator] : values) {
        Put32(bytes, numerator);
        Put32(bytes, denominator);
    }
    return {tag, Rational, static_cast<uint32_t>(values.size()), bytes};
}

inline TEntry PointerEntry(uint16_t tag, int directory)
{
    return {tag, Long, 1, {}, directory};
}

// The block: the header, the directories in order, then the values that do not fit in an entry.
inline std::string TiffBlock(const std::vector<TDirectory>& directories)
{
    std::vector<uint32_t> offsets;
    uint32_t at = 8;
    for (const TDirectory& directory : directories) {
        offsets.push_back(at);
        at += static_cast<uint32_t>(2 + 12 * directory.Entries.size() + 4);
    }
    std::string block("II*\0", 4);
    Put32(block, offsets.empty() ? 0 : offsets[0]);
    std::string values;
    for (const TDirectory& directory : directories) {
        Put16(block, static_cast<uint32_t>(directory.Entries.size()));
        for (const TEntry& entry : directory.Entries) {
            Put16(block, entry.Tag);
            Put16(block, entry.Type);
            Put32(block, entry.Count);
            if (entry.PointsTo >= 0) {
                Put32(block, offsets[static_cast<size_t>(entry.PointsTo)]);
            } else if (entry.Value.size() <= 4) {
                block += entry.Value + std::string(4 - entry.Value.size(), '\0');
            } else {
                Put32(block, static_cast<uint32_t>(at + values.size()));
                values += entry.Value;
            }
        }
        Put32(block, directory.Next >= 0 ? offsets[static_cast<size_t>(directory.Next)] : 0);
    }
    return block + values;
}

// Whether every directory reachable from IFD0 (by next pointers and the EXIF, GPS and
// interoperability pointers) lies inside the block and is reached once, and which tags they hold.
struct TWalk {
    bool Sound = true;
    std::multiset<uint16_t> Tags;
};

inline void WalkDirectory(const std::string& block, uint32_t offset, std::set<uint32_t>& seen, TWalk& walk)
{
    for (; offset != 0; offset = Get32(block, offset + 2 + 12 * Get16(block, offset))) {
        if (!seen.insert(offset).second || size_t{offset} + 2 > block.size() ||
            size_t{offset} + 2 + 12 * Get16(block, offset) + 4 > block.size()) {
            walk.Sound = false;
            return;
        }
        for (uint32_t i = 0; i < Get16(block, offset); ++i) {
            const size_t entry = offset + 2 + 12 * i;
            const uint16_t tag = static_cast<uint16_t>(Get16(block, entry));
            walk.Tags.insert(tag);
            if (tag == ExifPointerTag || tag == GpsPointerTag || tag == InteropPointerTag)
                WalkDirectory(block, Get32(block, entry + 8), seen, walk);
        }
    }
}

inline TWalk WalkTiff(const std::string& block)
{
    TWalk walk;
    if (block.size() < 8 || block.compare(0, 4, std::string("II*\0", 4)) != 0) return {false, {}};
    std::set<uint32_t> seen;
    WalkDirectory(block, Get32(block, 4), seen, walk);
    return walk;
}

}  // namespace tiff_blocks
