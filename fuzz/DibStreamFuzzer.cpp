// Feeds arbitrary bytes to the DIB engine's BMP/DIB stream reader. Whatever it accepts must save
// to a file it reads back unchanged, and small pictures are also decoded, widened and drawn.
// Short pixel data is padded to the rows a header declares, so a few bytes can stand for a
// picture of up to 2 GB: those are only loaded.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Bitmap.h"
#include "NkDIB.h"
#include "Streams.h"

namespace {

// Pixels decoded and bytes saved at most: enough for every structure, small enough to stay fast.
constexpr int64_t MaxDecodedPixels = int64_t{1} << 18;
constexpr int32_t MaxSavedBytes = 1 << 24;

void RequireSameFile(TNkDIB& dib)
{
    TMemoryStream saved;
    dib.SaveToStream(saved);
    TNkDIB again;
    saved.SetPosition(0);
    again.LoadFromStream(saved);
    TMemoryStream resaved;
    again.SaveToStream(resaved);
    if (saved.Size() != resaved.Size()
        || std::memcmp(saved.Memory(), resaved.Memory(), static_cast<size_t>(saved.Size())) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TNkDIB dib;
    TMemoryViewStream input(data, static_cast<int64_t>(size));
    try {
        dib.LoadFromStream(input);
    } catch (const Exception&) {
        return 0;
    }
    if (dib.InternalDIB()->DIB.ImageSize > MaxSavedBytes) return 0;
    RequireSameFile(dib);
    if (int64_t{dib.Width()} * dib.Height() > MaxDecodedPixels) return 0;
    try {
        TBitmap bitmap;
        dib.AssignTo(&bitmap);
        bitmap.SetSize(5, 3);
        bitmap.Canvas().StretchDraw(Rect(5, 0, 0, 3), dib);
        dib.SetPixelFormat(nk24Bit);
    } catch (const Exception&) {
    }
    return 0;
}
