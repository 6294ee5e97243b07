// Feeds arbitrary bytes to the PNG reader and writes back whatever it accepts.
#include <cstdint>

#include "Exceptions.h"
#include "GLDPNG.h"
#include "Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TGLDPNG png;
    TMemoryViewStream input(data, static_cast<int64_t>(size));
    try {
        png.LoadFromStream(input);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream output;
    png.SaveToStream(output);
    return 0;
}
