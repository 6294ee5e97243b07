// Plug-in calls answered by a host process of this thread's own (veskconv-spi-host). A call that
// ends the host, overruns its time or breaks the protocol raises ESPIHostFailure for the file
// being read; the next call starts a fresh host.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

#include "PluginCalls.h"
#include "PluginHostProtocol.h"

class THostCalls : public TPluginCalls {
public:
    explicit THostCalls(TPluginHostSettings settings);
    ~THostCalls() override;
    THostCalls(const THostCalls&) = delete;
    THostCalls& operator=(const THostCalls&) = delete;

    void Prepare(const uint8_t* data, size_t size, const std::string& fileName) override;
    std::optional<TPictureInfoRec> Examine(const TInSPI& module, size_t offset) override;
    int GetPicture(const TInSPI& module, size_t offset, const TProgressAnswer& answer,
                   std::unique_ptr<TDecodedPicture>& picture) override;
    std::vector<TMetadataBlock> GetPictureMetadata(const TInSPI& module, size_t offset,
                                                   const std::vector<int>& kinds) override;

private:
    using TClock = std::chrono::steady_clock;

    struct TCall {
        const TInSPI& Module;
        TClock::time_point Deadline;
    };

    // Sends a call to the host serving module (started when there is none), the data first
    // when this host has not seen it.
    TCall Send(THostMessage kind, const TInSPI& module, size_t offset, const std::string& body = {},
               int32_t value = 0);
    // A call's deadline when it starts now.
    TClock::time_point Deadline() const;
    // The host's next message, which must be of kind.
    TReceivedMessage Await(const TCall& call, THostMessage kind);
    uint32_t ModuleIndex(const TInSPI& module);
    void Start(const std::vector<std::string>& modules);
    void Stop();
    // The names a failure's message gives: the module's file and the file being read.
    std::string PluginName(const TCall& call) const;
    std::string SourceName() const;
    // Ends the host and raises message.
    [[noreturn]] void Fail(const std::string& message);
    [[noreturn]] void FailProtocol(const TCall& call);
    // The host's socket failed: its exit tells why, or it broke the protocol when it lives on.
    [[noreturn]] void FailOnExit(const TCall& call);
    // Raises when the host saw why a call failed (THostFault bits); returns when it saw nothing
    // it can name, so the plug-in's own result stands.
    void FailOnFault(const TCall& call, int faults);

    TPluginHostSettings settings_;
    pid_t pid_ = -1;
    TDescriptor socket_;
    std::vector<std::string> modules_;
    uint64_t memoryCap_ = 0;
    bool dataSent_ = false;

    TDescriptor data_;
    size_t size_ = 0;
    std::string fileName_;
};
