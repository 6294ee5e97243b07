#include "PluginHostClient.h"

#include <poll.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Paths.h"
#include "PluginHostProcess.h"
#include "SPIs.h"
#include "Translate.h"

namespace {

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::atomic<int> sandboxInForce{-1};

// The host's reasons, a line for each part of the sandbox it lacks, with what that part's lack
// allows plug-ins.
std::string SandboxWarnings(int sandbox, const std::string& reasons)
{
    const std::pair<int, const char*> parts[] = {
        {hsLandlock, VESK_TRANSLATE_NOOP("PluginHost", "%s: plug-ins may read any file the user can\n")},
        {hsSeccomp, VESK_TRANSLATE_NOOP("PluginHost",
                                        "%s: plug-ins may write files, use the network and start programs\n")},
    };
    std::string warnings;
    size_t start = 0;
    for (const auto& [part, consequence] : parts) {
        if ((sandbox & part) != 0 || start >= reasons.size()) continue;
        size_t end = reasons.find('\n', start);
        if (end == std::string::npos) end = reasons.size();
        warnings += Format(Tr("PluginHost", consequence), reasons.substr(start, end - start).c_str());
        start = end + 1;
    }
    return warnings;
}

void WarnOnce(const std::string& warnings)
{
    static std::once_flag warned;
    if (warnings.empty()) return;
    std::call_once(warned, [&] {
        std::fprintf(stderr, Tr("PluginHost", "plug-in host: warning: %s"), warnings.c_str());
    });
}

class TMappedPicture : public TDecodedPicture {
public:
    TMappedPicture(TMappedBlock info, TMappedBlock bits) : info_(std::move(info)), bits_(std::move(bits)) {}
    TPictureBlocks Blocks() const override
    {
        return {info_.Data(), info_.Size(), bits_.Data(), bits_.Size()};
    }

private:
    TMappedBlock info_;
    TMappedBlock bits_;
};

}  // namespace

int PluginHostSandbox()
{
    return sandboxInForce;
}

THostCalls::THostCalls(TPluginHostSettings settings) : settings_(std::move(settings))
{
    if (settings_.Program.empty()) settings_.Program = DefaultHostProgram();
}

THostCalls::~THostCalls()
{
    Stop();
}

void THostCalls::Prepare(const uint8_t* data, size_t size, const std::string& fileName)
{
    data_ = SealedBlock(data, size, SPI_SUPPORT_CHECK_BYTES);
    if (!data_.Valid())
        throw ESPIHostFailure(Format(Tr("PluginHost", "cannot hand %s to the plug-in host: %s"),
                                     ExtractFileName(fileName).c_str(), std::strerror(errno)));
    size_ = size;
    fileName_ = fileName;
    dataSent_ = false;
}

std::optional<TPictureInfoRec> THostCalls::Examine(const TInSPI& module, size_t offset)
{
    const TCall call = Send(THostMessage::Examine, module, offset, fileName_);
    const TReceivedMessage reply = Await(call, THostMessage::PictureInfo);
    if (reply.Header.Total == 0) return std::nullopt;
    TPictureInfoRec info;
    if (reply.Header.Value == 0) return info;
    info.Left = reply.Header.Left;
    info.Top = reply.Header.Top;
    info.Width = reply.Header.Width;
    info.Height = reply.Header.Height;
    info.XDensity = reply.Header.XDensity;
    info.YDensity = reply.Header.YDensity;
    info.ColorDepth = reply.Header.ColorDepth;
    info.Info = reply.Body;
    info.Valid = true;
    return info;
}

int THostCalls::GetPicture(const TInSPI& module, size_t offset, const TProgressAnswer& answer,
                           std::unique_ptr<TDecodedPicture>& picture)
{
    const TCall call = Send(THostMessage::GetPicture, module, offset, {}, answer ? 1 : 0);
    for (;;) {
        TReceivedMessage reply = Await(call, THostMessage::Progress);
        if (reply.Header.Kind == THostMessage::Progress) {
            THostHeader stop;
            stop.Kind = THostMessage::ProgressAnswer;
            stop.Value = answer && answer(reply.Header.Value, reply.Header.Total) ? 1 : 0;
            if (!SendHostMessage(socket_.Get(), stop)) FailOnExit(call);
            continue;
        }
        const int result = reply.Header.Value;
        if (result != SPI_ALL_RIGHT) {
            FailOnFault(call, reply.Header.Total);
            return result;
        }
        if (reply.Descriptors.size() != 2) FailProtocol(call);
        std::optional<TMappedBlock> info = TMappedBlock::Map(reply.Descriptors[0].Get());
        std::optional<TMappedBlock> bits = TMappedBlock::Map(reply.Descriptors[1].Get());
        if (!info || !bits) FailProtocol(call);
        picture = std::make_unique<TMappedPicture>(std::move(*info), std::move(*bits));
        return result;
    }
}

std::vector<TMetadataBlock> THostCalls::GetPictureMetadata(const TInSPI& module, size_t offset,
                                                           const std::vector<int>& kinds)
{
    // The asks go out together and the host answers them in turn: one round trip for them all.
    for (int kind : kinds) Send(THostMessage::GetPictureMetadata, module, offset, {}, kind);
    std::vector<TMetadataBlock> blocks(kinds.size());
    for (TMetadataBlock& block : blocks) {
        const TCall call{module, Deadline()};
        const TReceivedMessage reply = Await(call, THostMessage::Metadata);
        block.Result = reply.Header.Value;
        if (block.Result != SPI_ALL_RIGHT) continue;
        if (reply.Descriptors.size() != 1) FailProtocol(call);
        const std::optional<TMappedBlock> bytes = TMappedBlock::Map(reply.Descriptors[0].Get());
        if (!bytes) FailProtocol(call);
        block.Bytes.assign(reinterpret_cast<const char*>(bytes->Data()), bytes->Size());
    }
    return blocks;
}

THostCalls::TCall THostCalls::Send(THostMessage kind, const TInSPI& module, size_t offset,
                                   const std::string& body, int32_t value)
{
    const uint32_t index = ModuleIndex(module);
    const TCall call{module, Deadline()};
    if (!dataSent_) {
        THostHeader data;
        data.Kind = THostMessage::Data;
        data.Size = size_;
        if (!SendHostMessage(socket_.Get(), data, {}, {data_.Get()})) FailOnExit(call);
        dataSent_ = true;
    }
    THostHeader header;
    header.Kind = kind;
    header.Module = index;
    header.Offset = offset;
    header.Value = value;
    if (!SendHostMessage(socket_.Get(), header, body.substr(0, MaxBodyBytes))) FailOnExit(call);
    return call;
}

TReceivedMessage THostCalls::Await(const TCall& call, THostMessage kind)
{
    // A picture's progress reports come before its answer.
    const auto expected = [kind](THostMessage arrived) {
        return arrived == kind || (kind == THostMessage::Progress && arrived == THostMessage::Picture);
    };
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(call.Deadline - TClock::now());
        if (left.count() <= 0)
            Fail(Format(Tr("PluginHost", "plug-in %s did not finish reading %s within %g s"),
                        PluginName(call).c_str(), SourceName().c_str(), settings_.TimeoutSeconds));
        pollfd waiting{socket_.Get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        if ((waiting.revents & POLLIN) == 0) FailOnExit(call);
        std::optional<TReceivedMessage> message = ReceiveHostMessage(socket_.Get());
        if (!message) {
            pollfd closed{socket_.Get(), POLLRDHUP, 0};
            if (::poll(&closed, 1, 0) > 0 && (closed.revents & (POLLHUP | POLLRDHUP)) != 0) FailOnExit(call);
            FailProtocol(call);
        }
        if (!expected(message->Header.Kind)) FailProtocol(call);
        return std::move(*message);
    }
}

uint32_t THostCalls::ModuleIndex(const TInSPI& module)
{
    const uint64_t cap = HostMemoryCap();
    const auto found = std::find(modules_.begin(), modules_.end(), module.FileName());
    if (pid_ > 0 && found != modules_.end() && cap == memoryCap_)
        return static_cast<uint32_t>(found - modules_.begin());
    // Every import filter of the collection goes to one host, so that one host serves them all.
    std::vector<std::string> modules;
    if (const TSPIs* collection = SPIsInstance())
        for (int i = 0; i < collection->Count(); ++i)
            if (collection->Items(i)->ClassType()->InheritsFrom(&TInSPI::Class))
                modules.push_back(collection->Items(i)->FileName());
    if (std::find(modules.begin(), modules.end(), module.FileName()) == modules.end())
        modules.push_back(module.FileName());
    Stop();
    memoryCap_ = cap;
    Start(modules);
    return static_cast<uint32_t>(std::find(modules_.begin(), modules_.end(), module.FileName()) - modules_.begin());
}

void THostCalls::Start(const std::vector<std::string>& modules)
{
    pid_ = StartHostProcess(settings_.Program, memoryCap_, socket_);
    modules_ = modules;
    dataSent_ = false;
    THostHeader load;
    load.Kind = THostMessage::Load;
    const std::string list = Joined(modules);
    std::optional<TReceivedMessage> loaded;
    if (list.size() <= MaxBodyBytes && SendHostMessage(socket_.Get(), load, list)) {
        pollfd waiting{socket_.Get(), POLLIN, 0};
        const int timeout = static_cast<int>(settings_.TimeoutSeconds * 1000);
        if (::poll(&waiting, 1, timeout) > 0) loaded = ReceiveHostMessage(socket_.Get());
    }
    if (!loaded || loaded->Header.Kind != THostMessage::Loaded) {
        Stop();
        throw ESPIHostFailure(Tr("PluginHost", "the plug-in host did not load the plug-ins"));
    }
    sandboxInForce = loaded->Header.Value;
    WarnOnce(SandboxWarnings(loaded->Header.Value, loaded->Body));
}

void THostCalls::Stop()
{
    socket_.Reset();
    EndHostProcess(pid_);
    pid_ = -1;
    modules_.clear();
}

THostCalls::TClock::time_point THostCalls::Deadline() const
{
    const std::chrono::duration<double> timeout(settings_.TimeoutSeconds);
    return TClock::now() + std::chrono::duration_cast<TClock::duration>(timeout);
}

std::string THostCalls::PluginName(const TCall& call) const
{
    return ExtractFileName(call.Module.FileName());
}

std::string THostCalls::SourceName() const
{
    return fileName_.empty() ? std::string(Tr("PluginHost", "the data")) : ExtractFileName(fileName_);
}

void THostCalls::Fail(const std::string& message)
{
    Stop();
    throw ESPIHostFailure(message);
}

void THostCalls::FailProtocol(const TCall& call)
{
    Fail(Format(Tr("PluginHost", "plug-in %s broke the host protocol reading %s"), PluginName(call).c_str(),
                SourceName().c_str()));
}

void THostCalls::FailOnExit(const TCall& call)
{
    const std::optional<int> status = pid_ > 0 ? HostExitStatus(pid_) : std::nullopt;
    if (!status) FailProtocol(call);
    pid_ = -1;
    Fail(Format(Tr("PluginHost", "plug-in %s crashed reading %s%s"), PluginName(call).c_str(),
                SourceName().c_str(), HostExitDetail(*status).c_str()));
}

void THostCalls::FailOnFault(const TCall& call, int faults)
{
    if ((faults & hfOutOfMemory) != 0 && memoryCap_ != 0)
        Fail(Format(Tr("PluginHost", "plug-in %s ran out of its memory cap of %llu MB reading %s"),
                    PluginName(call).c_str(), static_cast<unsigned long long>(memoryCap_ >> 20),
                    SourceName().c_str()));
    if ((faults & hfAccessRefused) != 0)
        Fail(Format(Tr("PluginHost", "plug-in %s was refused access to a file reading %s"),
                    PluginName(call).c_str(), SourceName().c_str()));
}
