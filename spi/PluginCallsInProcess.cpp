/*
 * Calls the module directly on the data that Prepare noted. Prepare stores only the pointer, so
 * the caller's bytes must stay alive through the calls that follow. Each call gets its data from
 * DataAt and holds one process-wide lock while the module runs.
 */
#include <cstring>
#include <mutex>
#include <vector>

#include "PluginCallsInProcess.h"
#include "SPIs.h"

namespace {

// Modules need not be re-entrant: pictures loading on several threads call them one at a time.
std::mutex moduleCallLock;

class TLocalPicture : public TDecodedPicture {
public:
    // Takes over both handles: the blocks stay locked in memory while the picture lives and are
    // freed with it.
    TLocalPicture(HLOCAL info, HLOCAL bits) : bits_(bits), info_(info) {}
    TPictureBlocks Blocks() const override
    {
        return {info_.Data(), info_.Size(), bits_.Data(), bits_.Size()};
    }

private:
    TLocalBlock bits_;
    TLocalBlock info_;
};

}  // namespace

void TInProcessCalls::Prepare(const uint8_t* data, size_t size, const std::string& fileName)
{
    data_ = data;
    size_ = size;
    fileName_ = fileName;
}

// The offset must not exceed the size, or the unsigned subtraction wraps. With 100 bytes and
// offset 90, a required minimum above 10 makes this copy the last 10 bytes in front of zeros. The
// result may point into padded_, so it holds only until the next call of DataAt. Callers still
// pass size_ - offset as the length, so the zeros are not counted as data.
const char* TInProcessCalls::DataAt(size_t offset)
{
    if (size_ - offset >= SPI_SUPPORT_CHECK_BYTES) return reinterpret_cast<const char*>(data_ + offset);
    padded_.assign(SPI_SUPPORT_CHECK_BYTES, 0);
    // With nothing left data_ may be null, which memcpy must not be given.
    if (size_ != offset) std::memcpy(padded_.data(), data_ + offset, size_ - offset);
    return reinterpret_cast<const char*>(padded_.data());
}

std::optional<TPictureInfoRec> TInProcessCalls::Examine(const TInSPI& module, size_t offset)
{
    const char* data = DataAt(offset);
    // Held across both calls, so no other thread's call reaches a module between the question and
    // the information.
    const std::lock_guard lock(moduleCallLock);
    if (module.IsSupported(fileName_.c_str(), reinterpret_cast<uintptr_t>(data)) == 0) return std::nullopt;
    return CallGetPictureInfo(module.EntryPoints().GetPictureInfo, data,
                              static_cast<intptr_t>(size_ - offset));
}

int TInProcessCalls::GetPicture(const TInSPI& module, size_t offset, const TProgressAnswer& answer,
                                std::unique_ptr<TDecodedPicture>& picture)
{
    const char* data = DataAt(offset);
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    const std::lock_guard lock(moduleCallLock);
    const int result = CallGetPicture(module.EntryPoints().GetPicture, data,
                                      static_cast<intptr_t>(size_ - offset), answer, info, bits);
    if (result == SPI_ALL_RIGHT) picture = std::make_unique<TLocalPicture>(info, bits);
    return result;
}

std::vector<TMetadataBlock> TInProcessCalls::GetPictureMetadata(const TInSPI& module, size_t offset,
                                                                const std::vector<int>& kinds)
{
    const char* data = DataAt(offset);
    std::vector<TMetadataBlock> blocks(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        HLOCAL handle = nullptr;
        // Taken anew for each kind, which lets other threads in between. It is declared before the
        // block below, so the bytes are copied and the block freed while it is still held.
        const std::lock_guard lock(moduleCallLock);
        blocks[i].Result = module.GetPictureMetadata(data, static_cast<intptr_t>(size_ - offset),
                                                     SPI_INPUT_MEMORY, kinds[i], &handle);
        if (blocks[i].Result != SPI_ALL_RIGHT) continue;
        const TLocalBlock bytes(handle);
        if (bytes.Data() != nullptr)
            blocks[i].Bytes.assign(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
    }
    return blocks;
}
