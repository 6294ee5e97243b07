/*
 * Keeps colour tables behind shared handles and searches them for the nearest colour. Lookups and
 * copies answer an empty handle with zero, CLR_INVALID or null instead of reading through it. The
 * palette search rests on NearestColorIndex, which also serves callers that hold a bare table.
 */
#include "Palette.h"

#include <algorithm>
#include <cstdint>

HPALETTE CreatePalette(const TLogPalette& description)
{
    if (description.palPalEntry.empty() || description.palPalEntry.size() > MaxPaletteEntries)
        return nullptr;
    auto palette = std::make_shared<TPaletteObject>();
    palette->Entries = description.palPalEntry;
    return palette;
}

unsigned GetPaletteEntries(const HPALETTE& palette, unsigned start, unsigned count,
                           PALETTEENTRY* entries)
{
    if (!palette) return 0;
    const auto& source = palette->Entries;
    if (entries == nullptr) return static_cast<unsigned>(source.size());
    if (start >= source.size()) return 0;
    // start is below the size here, so the subtraction cannot wrap: 256 entries, start 250 and
    // count 10 give 6.
    const unsigned n = std::min<unsigned>(count, static_cast<unsigned>(source.size()) - start);
    for (unsigned i = 0; i < n; ++i) entries[i] = source[start + i];
    return n;
}

unsigned NearestColorIndex(const std::vector<PALETTEENTRY>& entries, uint8_t red, uint8_t green,
                           uint8_t blue)
{
    // An empty table also gives 0, so a caller must rule that out before using the index.
    unsigned best = 0;
    int bestDistance = INT32_MAX;
    for (unsigned i = 0; i < entries.size() && bestDistance != 0; ++i) {
        const int dr = entries[i].peRed - red;
        const int dg = entries[i].peGreen - green;
        const int db = entries[i].peBlue - blue;
        const int distance = dr * dr + dg * dg + db * db;
        // Strictly less keeps the first of equally near entries.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

uint32_t GetNearestPaletteIndex(const HPALETTE& palette, COLORREF color)
{
    if (!palette || palette->Entries.empty()) return CLR_INVALID;
    return NearestColorIndex(palette->Entries, GetRValue(color), GetGValue(color),
                             GetBValue(color));
}

HPALETTE CopyPalette(const HPALETTE& palette)
{
    if (!palette) return nullptr;
    // Copies the object, not the handle, so later changes to one palette's entries leave the other
    // alone.
    return std::make_shared<TPaletteObject>(*palette);
}

void DeleteObject(HPALETTE& palette)
{
    palette.reset();
}
