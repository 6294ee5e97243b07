// The unit's start and end, and the palettes all TNkDIB objects share.
#include <mutex>
#include <vector>

#include "Clipboard.h"
#include "NkDIBInternal.h"
#include "Picture.h"

namespace {

// Guards both handles below, which are created on first use and may be requested from several
// threads.
std::mutex sharedPaletteLock;
HPALETTE sharedHalfTone;
HPALETTE sharedBlackAndWhite;

// Takes no lock itself; its callers hold sharedPaletteLock, which is not recursive.
HPALETTE MakeSharedPalette(std::vector<PALETTEENTRY> entries)
{
    TLogPalette description;
    description.palPalEntry = std::move(entries);
    HPALETTE palette = CreatePalette(description);
    if (!palette) throw EOutOfResources("TNkDIB.GetPalette: Cannot Make Palette(1)");
    return palette;
}

}  // namespace

HPALETTE HalfTonePalette()
{
    std::lock_guard<std::mutex> lock(sharedPaletteLock);
    if (!sharedHalfTone) {
        std::vector<PALETTEENTRY> entries;
        for (const RGBQUAD& color : HalfToneColors())
            entries.push_back({color.rgbRed, color.rgbGreen, color.rgbBlue, 0});
        // If creation throws, the handle stays null and the next call tries again.
        sharedHalfTone = MakeSharedPalette(std::move(entries));
    }
    return sharedHalfTone;
}

HPALETTE BWPalette()
{
    std::lock_guard<std::mutex> lock(sharedPaletteLock);
    // Black is index 0 and white index 1.
    if (!sharedBlackAndWhite) sharedBlackAndWhite = MakeSharedPalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
    return sharedBlackAndWhite;
}

void StartNkDIB()
{
    {
        // The inner scope frees the lock before the registrations run. Null handles make the
        // getters build fresh palettes after a restart.
        std::lock_guard<std::mutex> lock(sharedPaletteLock);
        sharedHalfTone = nullptr;
        sharedBlackAndWhite = nullptr;
    }
    RegisterClipboardFormat(CF_DIB, &TNkDIB::Class);
    TPicture::RegisterFormat("dib", "Device Independent Bitmap", &TNkDIB::Class);
}

// Palettes handed out by the getters are deleted here, so nothing may still be using them.
void FinishNkDIB()
{
    {
        std::lock_guard<std::mutex> lock(sharedPaletteLock);
        DeleteObject(sharedHalfTone);
        DeleteObject(sharedBlackAndWhite);
    }
    TPicture::UnregisterGraphicClass(&TNkDIB::Class);
    UnregisterClipboardFormats(&TNkDIB::Class);
}
