// Feeds arbitrary bytes to the icon reader and decodes and draws every picture it lists, PNG
// pictures through the PNG codec.
#include <cstdint>
#include <cstdlib>

#include "Bitmap.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "GLDPNG.h"
#include "Icon.h"
#include "Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (StartGLDPNG(), true);
    (void)started;
    TIcon icon;
    TMemoryViewStream input(data, static_cast<int64_t>(size));
    try {
        icon.LoadFromStream(input);
    } catch (const Exception&) {
        return 0;
    }
    for (size_t i = 0; i < icon.Entries().size(); ++i) {
        try {
            icon.EntryPicture(static_cast<int>(i));
        } catch (const Exception&) {
        }
    }
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(24, 24);
    try {
        bitmap.Canvas().StretchDraw(Rect(20, -3, -5, 30), icon);
    } catch (const Exception&) {
    }
    return 0;
}
