/*
 * Checks palettes made from a three-colour description: reading entries, finding the nearest
 * colour, copying and deleting, with null handles and an empty description as the failing cases.
 */
#include <gtest/gtest.h>

#include "Palette.h"

namespace {

HPALETTE ThreeColours()
{
    TLogPalette description;
    description.palPalEntry = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
    return CreatePalette(description);
}

}  // namespace

TEST(Palette, EntriesAndNearestIndex)
{
    const HPALETTE palette = ThreeColours();
    ASSERT_TRUE(palette);
    PALETTEENTRY entries[4] = {};
    // Asking for no entries returns the size of the palette and needs no buffer.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 3u);
    // Four are asked for from index 1, but two remain.
    EXPECT_EQ(GetPaletteEntries(palette, 1, 4, entries), 2u);
    EXPECT_EQ(entries[0].peGreen, 255);
    EXPECT_EQ(entries[1].peBlue, 255);
    EXPECT_EQ(GetPaletteEntries(palette, 5, 1, entries), 0u);

    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(200, 30, 30)), 0u);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(10, 10, 250)), 2u);
    // Equal distances go to the first entry.
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(128, 128, 0)), 0u);
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, RGB(0, 0, 0)), CLR_INVALID);
}

TEST(Palette, CopyIsIndependentAndEmptyDescriptionsFail)
{
    HPALETTE palette = ThreeColours();
    HPALETTE copy = CopyPalette(palette);
    EXPECT_NE(copy, palette);
    EXPECT_EQ(copy->Entries.size(), 3u);
    // Clears the handle passed in; the copy must hold entries of its own to survive this.
    DeleteObject(palette);
    EXPECT_FALSE(palette);
    EXPECT_EQ(copy->Entries[0].peRed, 255);
    EXPECT_FALSE(CreatePalette(TLogPalette{}));
    EXPECT_FALSE(CopyPalette(nullptr));
}
