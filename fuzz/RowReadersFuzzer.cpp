// Feeds arbitrary bytes to the JPEG, PNG and BMP row readers and pulls every row they offer in
// strips, as a conversion by rows does.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "BmpRowReader.h"
#include "Exceptions.h"
#include "GLDPNGRowReader.h"
#include "JPEGRowReader.h"
#include "Streams.h"

namespace {

constexpr int StripRows = 7;

template <typename TReader>
void PullEveryRow(const uint8_t* data, size_t size)
{
    TMemoryViewStream input(data, static_cast<int64_t>(size));
    try {
        TReader reader(input);
        if (!reader.GivesBgrRows()) return;
        const ptrdiff_t stride = 3 * static_cast<ptrdiff_t>(reader.Width());
        std::vector<uint8_t> strip(static_cast<size_t>(stride) * StripRows);
        for (int y = 0; y < reader.Height(); y += StripRows)
            reader.ReadRows(strip.data(), std::min(StripRows, reader.Height() - y), stride);
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PullEveryRow<TJPEGRowReader>(data, size);
    PullEveryRow<TGLDPNGRowReader>(data, size);
    PullEveryRow<TBmpRowReader>(data, size);
    return 0;
}
