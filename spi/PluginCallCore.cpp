#include "PluginCallCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A plug-in built without the record's packing lays it out in 32 bytes, padding before the text
// handle, and may write all of them. The record is read from a larger buffer so that such a write
// stays inside it; the bytes past the packed record are a guard whose change shows the layout is
// not ours, and then nothing in the record can be trusted, the handle least of all.
class TPictureInfoBuffer {
public:
    TPictureInfoBuffer() { std::memset(bytes_ + sizeof(SpiPictureInfo), GuardByte, GuardBytes); }

    SpiPictureInfo* Record() { return reinterpret_cast<SpiPictureInfo*>(bytes_); }
    bool GuardIntact() const
    {
        for (size_t i = sizeof(SpiPictureInfo); i < sizeof bytes_; ++i)
            if (bytes_[i] != GuardByte) return false;
        return true;
    }
    SpiPictureInfo Copy() const
    {
        SpiPictureInfo record;
        std::memcpy(&record, bytes_, sizeof record);
        return record;
    }

private:
    static constexpr size_t GuardBytes = 34;
    static constexpr uint8_t GuardByte = 0xA5;
    alignas(std::max_align_t) uint8_t bytes_[sizeof(SpiPictureInfo) + GuardBytes] = {};
};

int ForwardProgress(int done, int total, intptr_t hostValue)
{
    const auto* answer = reinterpret_cast<const TProgressAnswer*>(hostValue);
    return (*answer)(done, total) ? 1 : 0;
}

}  // namespace

uint8_t ProgressPercent(int done, int total)
{
    const double quotient = total == 0 ? -1.0 : std::round(done * 98.0 / total);
    return static_cast<uint8_t>(std::clamp(quotient + 1.0, 0.0, 100.0));
}

TPictureInfoRec CallGetPictureInfo(SpiGetPictureInfo entryPoint, const char* data, intptr_t length)
{
    TPictureInfoRec info;
    TPictureInfoBuffer buffer;
    if (entryPoint(data, length, SPI_INPUT_MEMORY, buffer.Record()) != SPI_ALL_RIGHT ||
        !buffer.GuardIntact())
        return info;
    const SpiPictureInfo record = buffer.Copy();
    info.Left = record.left;
    info.Top = record.top;
    info.Width = record.width;
    info.Height = record.height;
    info.XDensity = record.x_density;
    info.YDensity = record.y_density;
    info.ColorDepth = record.colorDepth;
    if (record.hInfo != nullptr) {
        const TLocalBlock text(record.hInfo);
        const char* chars = reinterpret_cast<const char*>(text.Data());
        if (chars != nullptr) info.Info.assign(chars, ::strnlen(chars, text.Size()));
    }
    info.Valid = true;
    return info;
}

int CallGetPicture(SpiGetPicture entryPoint, const char* data, intptr_t length,
                   const TProgressAnswer& answer, HLOCAL& info, HLOCAL& bits)
{
    info = nullptr;
    bits = nullptr;
    const int result = entryPoint(data, length, SPI_INPUT_MEMORY, &info, &bits,
                                  answer ? ForwardProgress : nullptr,
                                  reinterpret_cast<intptr_t>(&answer));
    if (result == SPI_ALL_RIGHT && bits == info) bits = nullptr;
    return result;
}
