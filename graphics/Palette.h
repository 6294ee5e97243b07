// Logical palettes. A palette handle is a shared, reference-counted object: copies of a handle
// name the same palette, an empty handle is "no palette" (0), and DeleteObject drops one
// reference.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Classes.h"
#include "DibRecords.h"

struct TPaletteObject {
    std::vector<PALETTEENTRY> Entries;
};

using HPALETTE = std::shared_ptr<TPaletteObject>;

// A logical palette description: version (0x300) and its entries.
struct TLogPalette {
    uint16_t palVersion = 0x300;
    std::vector<PALETTEENTRY> palPalEntry;
};

constexpr size_t MaxPaletteEntries = 0xFFFF;

// Null when the description has no entries or more than the limit.
HPALETTE CreatePalette(const TLogPalette& description);
// Copies up to count entries from start into entries (which may be null to ask the count of
// entries of the palette); returns the number copied, or the palette's entry count when
// entries is null.
unsigned GetPaletteEntries(const HPALETTE& palette, unsigned start, unsigned count,
                           PALETTEENTRY* entries);
// The index of the entry nearest to color by squared distance in RGB (the first such entry);
// CLR_INVALID when the palette is empty.
constexpr uint32_t CLR_INVALID = 0xFFFFFFFF;
uint32_t GetNearestPaletteIndex(const HPALETTE& palette, COLORREF color);
// A new palette with the same entries; null for null.
HPALETTE CopyPalette(const HPALETTE& palette);
void DeleteObject(HPALETTE& palette);

// The nearest entry of a colour table, by the same rule as GetNearestPaletteIndex.
unsigned NearestColorIndex(const std::vector<PALETTEENTRY>& entries, uint8_t red, uint8_t green,
                           uint8_t blue);
