// Feeds arbitrary bytes to the DIB engine's packed-DIB (CF_DIB) block reader. Whatever it accepts
// must give a block and a file that read back to the same picture. Short pixel data is padded to
// the rows the header declares, so a few bytes can stand for a picture of up to 2 GB: those are
// only loaded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "NkDIB.h"
#include "Streams.h"

namespace {

constexpr int32_t MaxSavedBytes = 1 << 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TNkDIB dib;
    try {
        dib.LoadFromClipboardFormat(CF_DIB, std::vector<uint8_t>(data, data + size), nullptr);
    } catch (const Exception&) {
        return 0;
    }
    if (dib.InternalDIB()->DIB.ImageSize > MaxSavedBytes) return 0;
    uint16_t format = 0;
    std::vector<uint8_t> block;
    HPALETTE palette;
    dib.SaveToClipboardFormat(format, block, palette);
    TNkDIB fromBlock;
    fromBlock.LoadFromClipboardFormat(format, block, palette);
    std::vector<uint8_t> again;
    fromBlock.SaveToClipboardFormat(format, again, palette);
    if (again != block) std::abort();

    TMemoryStream file;
    dib.SaveToStream(file);
    file.SetPosition(0);
    TNkDIB fromFile;
    fromFile.LoadFromStream(file);
    fromFile.SaveToClipboardFormat(format, again, palette);
    if (again != block) std::abort();
    return 0;
}
