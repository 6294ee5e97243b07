#include "PluginDiscovery.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "Paths.h"
#include "PluginCalls.h"
#include "PluginHostProcess.h"
#include "Translate.h"

namespace {

class TDiscoveryHost {
public:
    ~TDiscoveryHost() { End(); }

    std::optional<uint32_t> Open(const std::string& fileName)
    {
        const std::lock_guard lock(lock_);
        return OpenLocked(fileName);
    }

    int PluginInfo(const std::string& fileName, int infoNo, char* buffer, int bufferLength)
    {
        const std::lock_guard lock(lock_);
        if (!opened_.contains(fileName) && !OpenLocked(fileName))
            Fail(Format(Tr("PluginHost", "plug-in %s no longer loads"), ExtractFileName(fileName).c_str()));
        THostHeader query;
        query.Kind = THostMessage::GetPluginInfo;
        query.Module = opened_.at(fileName);
        query.Value = infoNo;
        const size_t length = std::min(static_cast<size_t>(std::max(bufferLength, 0)), MaxBodyBytes);
        const TReceivedMessage reply =
            Call(fileName, query, std::string(buffer, length), THostMessage::PluginInfo);
        std::memcpy(buffer, reply.Body.data(), std::min(length, reply.Body.size()));
        return reply.Header.Value;
    }

    void End()
    {
        const std::lock_guard lock(lock_);
        Stop();
    }

private:
    std::optional<uint32_t> OpenLocked(const std::string& fileName)
    {
        THostHeader open;
        open.Kind = THostMessage::OpenLibrary;
        const TReceivedMessage reply = Call(fileName, open, fileName, THostMessage::LibraryOpened);
        if (reply.Header.Value == 0) return std::nullopt;
        opened_[fileName] = reply.Header.Module;
        return static_cast<uint32_t>(reply.Header.Total);
    }

    TReceivedMessage Call(const std::string& fileName, const THostHeader& header, const std::string& body,
                          THostMessage answer)
    {
        if (pid_ <= 0) Start();
        if (body.size() > MaxBodyBytes || !SendHostMessage(socket_.Get(), header, body)) FailOnExit(fileName);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(settings_.TimeoutSeconds));
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                Fail(Format(Tr("PluginHost", "plug-in %s did not finish loading within %g s"),
                            ExtractFileName(fileName).c_str(), settings_.TimeoutSeconds));
            pollfd waiting{socket_.Get(), POLLIN, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
            if (ready <= 0) continue;
            if ((waiting.revents & POLLIN) == 0) FailOnExit(fileName);
            std::optional<TReceivedMessage> message = ReceiveHostMessage(socket_.Get());
            if (!message) FailOnExit(fileName);
            if (message->Header.Kind != answer) FailProtocol(fileName);
            return std::move(*message);
        }
    }

    void Start()
    {
        settings_ = PluginHostSettings();
        if (settings_.Program.empty()) settings_.Program = DefaultHostProgram();
        // Discovery asks for no pictures, but a plug-in may still take memory as it loads.
        pid_ = StartHostProcess(settings_.Program, HostMemoryCap(), socket_);
    }

    void Stop()
    {
        socket_.Reset();
        EndHostProcess(pid_);
        pid_ = -1;
        opened_.clear();
    }

    // Ends the host and raises message.
    [[noreturn]] void Fail(const std::string& message)
    {
        Stop();
        throw ESPIHostFailure(message);
    }

    [[noreturn]] void FailProtocol(const std::string& fileName)
    {
        Fail(Format(Tr("PluginHost", "plug-in %s broke the host protocol loading"),
                    ExtractFileName(fileName).c_str()));
    }

    // The host's socket failed: its exit tells why, or it broke the protocol when it lives on.
    [[noreturn]] void FailOnExit(const std::string& fileName)
    {
        const std::optional<int> status = HostExitStatus(pid_);
        if (!status) FailProtocol(fileName);
        pid_ = -1;
        Fail(Format(Tr("PluginHost", "plug-in %s crashed loading%s"), ExtractFileName(fileName).c_str(),
                    HostExitDetail(*status).c_str()));
    }

    std::mutex lock_;
    TPluginHostSettings settings_;
    pid_t pid_ = -1;
    TDescriptor socket_;
    // The number each library opened in the running host has there.
    std::map<std::string, uint32_t> opened_;
};

TDiscoveryHost& DiscoveryHost()
{
    static TDiscoveryHost host;
    return host;
}

}  // namespace

std::optional<uint32_t> OpenInDiscoveryHost(const std::string& fileName)
{
    return DiscoveryHost().Open(fileName);
}

int PluginInfoInDiscoveryHost(const std::string& fileName, int infoNo, char* buffer, int bufferLength)
{
    return DiscoveryHost().PluginInfo(fileName, infoNo, buffer, bufferLength);
}

void EndDiscoveryHost()
{
    DiscoveryHost().End();
}
