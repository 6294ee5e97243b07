// Plug-in calls answered by host processes of this thread's own (veskconv-spi-host), one for each
// module it has used, so that no module sees or changes another's pictures or code. All calls for
// one picture share one time-out. A call that ends its host, overruns the time or breaks the
// protocol raises ESPIHostFailure for the file being read; that module's next call starts a fresh
// host.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PluginCalls.h"
#include "PluginHostProcess.h"

class THostCalls : public TPluginCalls {
public:
    explicit THostCalls(TPluginHostSettings settings);

    void Prepare(const uint8_t* data, size_t size, const std::string& fileName) override;
    std::optional<TPictureInfoRec> Examine(const TInSPI& module, size_t offset) override;
    int GetPicture(const TInSPI& module, size_t offset, const TProgressAnswer& answer,
                   std::unique_ptr<TDecodedPicture>& picture) override;
    std::vector<TMetadataBlock> GetPictureMetadata(const TInSPI& module, size_t offset,
                                                   const std::vector<int>& kinds) override;

private:
    struct TModuleHost {
        THostProcess Process;
        // Whether it holds the data of the running load.
        bool DataSent = false;
    };

    // The host serving module, started when there is none, or none that fits the memory cap.
    TModuleHost& HostFor(const TInSPI& module);
    // Sends a call, the data first when the host has not seen it.
    void Send(const TInSPI& module, TModuleHost& host, THostHeader header, const std::string& body = {});
    // The host's next message.
    TReceivedMessage Await(const TInSPI& module, TModuleHost& host, const std::function<bool()>& stopAsked = {});
    // Answers NeedBlocks with blocks of the sizes asked, each within its bound, and returns them.
    std::vector<TDescriptor> GrantBlocks(const TInSPI& module, TModuleHost& host, const TReceivedMessage& need,
                                         const std::vector<uint64_t>& bounds);
    // The blocks granted, sealed and mapped once the host has filled them.
    std::vector<TMappedBlock> TakeBlocks(const TInSPI& module, const std::vector<TDescriptor>& blocks);
    // The most bytes a picture's pixel block may take: four a pixel of the larger of the announced
    // picture and the pixel limit.
    uint64_t PixelBlockBound() const;

    // The names a failure's message gives: the module's file and the file being read.
    std::string SourceName() const;
    // Ends the module's host and raises message.
    [[noreturn]] void Fail(const TInSPI& module, const std::string& message);
    // The host failed as outcome says.
    [[noreturn]] void Fail(const TInSPI& module, TModuleHost& host, THostOutcome outcome);
    [[noreturn]] void FailProtocol(const TInSPI& module);
    // Raises when the host saw why a call failed (THostFault bits); returns when it saw nothing
    // it can name, so the plug-in's own result stands.
    void FailOnFault(const TInSPI& module, TModuleHost& host, int faults);

    TPluginHostSettings settings_;
    // By module file.
    std::map<std::string, std::unique_ptr<TModuleHost>> hosts_;

    TDescriptor data_;
    size_t size_ = 0;
    std::string fileName_;
    THostProcess::TClock::time_point deadline_;
    // Width times height of the picture the last Examine announced.
    uint64_t announcedPixels_ = 0;
};
