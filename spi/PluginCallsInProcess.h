// Plug-in calls in the program's own process, as plug-ins were always called: directly, one at a
// time across all threads.
#pragma once

#include <vector>

#include "PluginCalls.h"

class TInProcessCalls : public TPluginCalls {
public:
    void Prepare(const uint8_t* data, size_t size, const std::string& fileName) override;
    std::optional<TPictureInfoRec> Examine(const TInSPI& module, size_t offset) override;
    int GetPicture(const TInSPI& module, size_t offset, const TProgressAnswer& answer,
                   std::unique_ptr<TDecodedPicture>& picture) override;
    std::vector<TMetadataBlock> GetPictureMetadata(const TInSPI& module, size_t offset,
                                                   const std::vector<int>& kinds) override;

private:
    // The data from offset, copied with zeros behind it when fewer bytes than IsSupported may
    // read are left.
    const char* DataAt(size_t offset);

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::string fileName_;
    std::vector<uint8_t> padded_;
};
