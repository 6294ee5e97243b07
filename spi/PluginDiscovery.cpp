#include "PluginDiscovery.h"


#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "Paths.h"
#include "PluginCalls.h"
#include "PluginHostProcess.h"
#include "Translate.h"

namespace {

// Each plug-in file is opened and described in a host of its own, confined as a reading host is,
// and all its calls together get one time-out: a plug-in that answers slowly cannot stretch the
// search past that, nor see another plug-in.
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
        if ((fileName != module_ || !host_.Running()) && !OpenLocked(fileName))
            throw ESPIHostFailure(
                Format(Tr("PluginHost", "plug-in %s no longer loads"), ExtractFileName(fileName).c_str()));
        THostHeader query;
        query.Kind = THostMessage::GetPluginInfo;
        query.Value = infoNo;
        const size_t length = std::min(static_cast<size_t>(std::max(bufferLength, 0)), MaxBodyBytes);
        THostOutcome outcome = host_.Send(query, std::string_view(buffer, length), {}, deadline_);
        TReceivedMessage reply;
        if (outcome == THostOutcome::Done) outcome = host_.Receive(reply, deadline_);
        if (outcome == THostOutcome::Done && reply.Header.Kind != THostMessage::PluginInfo)
            outcome = THostOutcome::Broken;
        if (outcome != THostOutcome::Done) FailLoading(host_, outcome, fileName, settings_.TimeoutSeconds);
        std::memcpy(buffer, reply.Body.data(), std::min(length, reply.Body.size()));
        return reply.Header.Value;
    }

    void End()
    {
        const std::lock_guard lock(lock_);
        host_.End();
        module_.clear();
    }

private:
    // None when the file does not load as a library.
    std::optional<uint32_t> OpenLocked(const std::string& fileName)
    {
        settings_ = PluginHostSettings();
        if (settings_.Program.empty()) settings_.Program = DefaultHostProgram();
        module_.clear();
        deadline_ = THostProcess::TClock::now() +
                    std::chrono::duration_cast<THostProcess::TClock::duration>(
                        std::chrono::duration<double>(settings_.TimeoutSeconds));
        const std::optional<TLoadedModule> loaded =
            StartModuleHost(host_, settings_.Program, settings_.TimeoutSeconds, fileName, deadline_);
        if (!loaded) return std::nullopt;
        module_ = fileName;
        return static_cast<uint32_t>(loaded->Exports);
    }

    std::mutex lock_;
    TPluginHostSettings settings_;
    THostProcess host_;
    // The file the running host has loaded, and when its time is up.
    std::string module_;
    THostProcess::TClock::time_point deadline_;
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
