/*
 * Carries out plug-in calls by exchanging messages with one host process per module file, while
 * file data, pixels and metadata travel in memory blocks passed as descriptors. Prepare must come
 * first: it stores the data block, the file name and the deadline that the later calls rely on.
 * Each call then gets its host from HostFor, and Send puts the data ahead of the first request
 * that host receives for this load. For output, the host asks for blocks by size, GrantBlocks
 * creates them within a bound, and TakeBlocks seals and maps them once the host reports success.
 * Examine leaves its pixel count behind, which GetPicture uses to bound the pixel block. Failures
 * end in Fail, which stops the host before throwing, so that HostFor starts another one next time.
 */
#include "PluginHostClient.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Paths.h"
#include "PixelLimit.h"
#include "SPIs.h"
#include "SafeSize.h"
#include "Translate.h"

namespace {

// The bitmap information a picture comes with: a header and at most 256 colours.
constexpr uint64_t MaxInfoBlockBytes = 64 * 1024;
// Room past the pixels for a plug-in that allocates a little more than its rows take.
constexpr uint64_t PixelBlockSlack = 64 * 1024;
// The largest pixel block when neither the picture nor the pixel limit says.
constexpr uint64_t UnboundedPixelBlockBytes = uint64_t{16} << 30;
// An EXIF block, colour profile or XMP packet larger than this is no real one.
constexpr uint64_t MaxMetadataBlockBytes = 64 << 20;

// Owns the two mappings a finished picture lives in, so the picture outlasts the host that filled
// them. The pointers Blocks returns are valid only as long as this object exists.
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

THostHeader Header(THostMessage kind, size_t offset, int32_t value = 0)
{
    THostHeader header;
    header.Kind = kind;
    header.Offset = offset;
    header.Value = value;
    return header;
}

}  // namespace

THostCalls::THostCalls(TPluginHostSettings settings) : settings_(std::move(settings))
{
    if (settings_.Program.empty()) settings_.Program = DefaultHostProgram();
}

void THostCalls::Prepare(const uint8_t* data, size_t size, const std::string& fileName)
{
    // One block serves each host of this load: Send passes its descriptor, so the data is not
    // copied again per module.
    data_ = SealedBlock(data, size, SPI_SUPPORT_CHECK_BYTES);
    if (!data_.Valid())
        throw ESPIHostFailure(Format(Tr("PluginHost", "cannot hand %s to the plug-in host: %s"),
                                     ExtractFileName(fileName).c_str(), std::strerror(errno)));
    size_ = size;
    fileName_ = fileName;
    announcedPixels_ = 0;
    // Hosts survive from one picture to the next, but they still hold the previous data. Clearing
    // DataSent makes Send hand over the new block before the next request.
    for (auto& [file, host] : hosts_) {
        host->DataSent = false;
        host->Process.AllowMessages();
    }
    // One time-out for everything the plug-ins do with this picture.
    deadline_ = THostProcess::TClock::now() + std::chrono::duration_cast<THostProcess::TClock::duration>(
                                                  std::chrono::duration<double>(settings_.TimeoutSeconds));
}

std::optional<TPictureInfoRec> THostCalls::Examine(const TInSPI& module, size_t offset)
{
    TModuleHost& host = HostFor(module);
    Send(module, host, Header(THostMessage::Examine, offset), fileName_);
    const TReceivedMessage reply = Await(module, host);
    if (reply.Header.Kind != THostMessage::PictureInfo) FailProtocol(module);
    // There are three answers: Total 0 gives no result, Total set with Value 0 gives a record
    // without picture details, and both set gives a filled record. Only the last sets Valid here
    // and updates announcedPixels_.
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
    // Each side is widened to 64 bits before abs, because a height may be negative and the
    // smallest 32-bit value has no positive counterpart. A width of 800 and a height of -600 give
    // 480000 pixels.
    announcedPixels_ = static_cast<uint64_t>(std::abs(int64_t{info.Width})) *
                       static_cast<uint64_t>(std::abs(int64_t{info.Height}));
    return info;
}

int THostCalls::GetPicture(const TInSPI& module, size_t offset, const TProgressAnswer& answer,
                           std::unique_ptr<TDecodedPicture>& picture)
{
    TModuleHost& host = HostFor(module);
    // Faults noted during earlier calls are dropped, so that a failure below is not blamed on
    // them.
    host.Process.ForgetFaults();
    // Value tells the host whether the caller takes progress reports.
    Send(module, host, Header(THostMessage::GetPicture, offset, answer ? 1 : 0));
    // A module that reports nothing for a while is still asked, through the last report, whether
    // to stop: cancelling works while it is inside a call.
    int done = 0;
    int total = 0;
    std::function<bool()> stopAsked;
    if (answer) stopAsked = [&] { return answer(done, total); };
    std::vector<TDescriptor> blocks;
    for (;;) {
        TReceivedMessage reply;
        const THostOutcome outcome = host.Process.Receive(reply, deadline_, stopAsked);
        if (outcome == THostOutcome::Stopped) {
            // The module is still inside its call and cannot be interrupted there, so its host is
            // ended. The caller gets SPI_ABORT as for an ordinary cancel, not an exception.
            host.Process.End();
            return SPI_ABORT;
        }
        if (outcome != THostOutcome::Done) Fail(module, host, outcome);
        switch (reply.Header.Kind) {
        case THostMessage::Progress: {
            done = reply.Header.Value;
            total = reply.Header.Total;
            // Value 1 asks the module to stop. The loop goes on either way, since a module that
            // obeys still sends its closing Picture message, and its host stays usable.
            THostHeader stop = Header(THostMessage::ProgressAnswer, 0, answer && answer(done, total) ? 1 : 0);
            const THostOutcome sent = host.Process.Send(stop, {}, {}, deadline_);
            if (sent != THostOutcome::Done) Fail(module, host, sent);
            break;
        }
        case THostMessage::NeedBlocks:
            // Blocks are granted once per picture and as a pair, bitmap information first and
            // pixels second. A second request or another count breaks the protocol.
            if (!blocks.empty() || reply.Header.Value != 2) FailProtocol(module);
            blocks = GrantBlocks(module, host, reply, {MaxInfoBlockBytes, PixelBlockBound()});
            break;
        case THostMessage::Picture: {
            const int result = reply.Header.Value;
            if (result != SPI_ALL_RIGHT) {
                // The fault bits the host sent with its result are joined with those already noted
                // for the process. If they name a cause, this throws; otherwise the plug-in's own
                // error code is returned.
                FailOnFault(module, host, reply.Header.Total | host.Process.Faults());
                return result;
            }
            // Success without a prior NeedBlocks would leave nothing to map.
            if (blocks.size() != 2) FailProtocol(module);
            std::vector<TMappedBlock> mapped = TakeBlocks(module, blocks);
            picture = std::make_unique<TMappedPicture>(std::move(mapped[0]), std::move(mapped[1]));
            return result;
        }
        default: FailProtocol(module);
        }
    }
}

std::vector<TMetadataBlock> THostCalls::GetPictureMetadata(const TInSPI& module, size_t offset,
                                                           const std::vector<int>& kinds)
{
    TModuleHost& host = HostFor(module);
    // Results keep the order of kinds, one entry for each. A kind the plug-in answers with an
    // error keeps its code and empty bytes, and the remaining kinds are still asked for.
    std::vector<TMetadataBlock> blocks(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        Send(module, host, Header(THostMessage::GetPictureMetadata, offset, kinds[i]));
        TReceivedMessage reply = Await(module, host);
        std::vector<TDescriptor> granted;
        if (reply.Header.Kind == THostMessage::NeedBlocks) {
            if (reply.Header.Value != 1) FailProtocol(module);
            granted = GrantBlocks(module, host, reply, {MaxMetadataBlockBytes});
            reply = Await(module, host);
        }
        if (reply.Header.Kind != THostMessage::Metadata) FailProtocol(module);
        blocks[i].Result = reply.Header.Value;
        if (blocks[i].Result != SPI_ALL_RIGHT) continue;
        if (granted.size() != 1) FailProtocol(module);
        const std::vector<TMappedBlock> bytes = TakeBlocks(module, granted);
        // The bytes are copied out, so the mapping and its descriptor can go at the end of this
        // round.
        blocks[i].Bytes.assign(reinterpret_cast<const char*>(bytes[0].Data()), bytes[0].Size());
    }
    return blocks;
}

THostCalls::TModuleHost& THostCalls::HostFor(const TInSPI& module)
{
    // The map holds pointers, so a TModuleHost stays at its address while other modules are added,
    // and references to it remain good.
    std::unique_ptr<TModuleHost>& host = hosts_[module.FileName()];
    if (!host) host = std::make_unique<TModuleHost>();
    // A running host is reused only if it was started under the memory cap now in force; a changed
    // cap means a new process.
    if (host->Process.Running() && host->Process.MemoryCap() == HostMemoryCap()) return *host;
    // A new process has seen no data, whatever the entry recorded for the one before it. Its start
    // also counts against the picture's deadline.
    host->DataSent = false;
    if (!StartModuleHost(host->Process, settings_.Program, settings_.TimeoutSeconds, module.FileName(), deadline_))
        Fail(module, Format(Tr("PluginHost", "plug-in %s does not load in the plug-in host"),
                            ExtractFileName(module.FileName()).c_str()));
    return *host;
}

void THostCalls::Send(const TInSPI& module, TModuleHost& host, THostHeader header, const std::string& body)
{
    if (!host.DataSent) {
        THostHeader data;
        data.Kind = THostMessage::Data;
        data.Size = size_;
        const THostOutcome outcome = host.Process.Send(data, {}, {data_.Get()}, deadline_);
        if (outcome != THostOutcome::Done) Fail(module, host, outcome);
        host.DataSent = true;
    }
    // The body is cut to MaxBodyBytes, which can shorten a very long file name.
    const THostOutcome outcome = host.Process.Send(header, std::string_view(body).substr(0, MaxBodyBytes), {}, deadline_);
    if (outcome != THostOutcome::Done) Fail(module, host, outcome);
}

TReceivedMessage THostCalls::Await(const TInSPI& module, TModuleHost& host, const std::function<bool()>& stopAsked)
{
    TReceivedMessage message;
    const THostOutcome outcome = host.Process.Receive(message, deadline_, stopAsked);
    if (outcome != THostOutcome::Done) Fail(module, host, outcome);
    return message;
}

std::vector<TDescriptor> THostCalls::GrantBlocks(const TInSPI& module, TModuleHost& host,
                                                 const TReceivedMessage& need, const std::vector<uint64_t>& bounds)
{
    // The request carries its first size in Size and its second in Offset, so bounds may have at
    // most two entries. With a single bound, Offset is ignored.
    const uint64_t sizes[] = {need.Header.Size, need.Header.Offset};
    std::vector<TDescriptor> blocks;
    std::vector<int> descriptors;
    for (size_t i = 0; i < bounds.size(); ++i) {
        // The size comes from the host, so it is checked before any memory is set aside for it.
        if (sizes[i] > bounds[i])
            Fail(module, Format(Tr("PluginHost", "plug-in %s handed back more than its picture holds reading %s"),
                                ExtractFileName(module.FileName()).c_str(), SourceName().c_str()));
        blocks.push_back(SizedBlock(sizes[i]));
        if (!blocks.back().Valid())
            Fail(module, Format(Tr("PluginHost", "cannot take the picture from the plug-in host: %s"),
                                std::strerror(errno)));
        // These are borrowed numbers; blocks keeps the descriptors open through the Send below and
        // for TakeBlocks afterwards.
        descriptors.push_back(blocks.back().Get());
    }
    THostHeader granted;
    granted.Kind = THostMessage::Blocks;
    granted.Value = static_cast<int32_t>(blocks.size());
    const THostOutcome outcome = host.Process.Send(granted, {}, descriptors, deadline_);
    if (outcome != THostOutcome::Done) Fail(module, host, outcome);
    return blocks;
}

std::vector<TMappedBlock> THostCalls::TakeBlocks(const TInSPI& module, const std::vector<TDescriptor>& blocks)
{
    std::vector<TMappedBlock> mapped;
    for (const TDescriptor& block : blocks) {
        // A host that keeps a block mapped for writing could change it under the reader.
        if (!SealAgainstWriting(block.Get())) FailProtocol(module);
        std::optional<TMappedBlock> view = TMappedBlock::Map(block.Get());
        if (!view) FailProtocol(module);
        mapped.push_back(std::move(*view));
    }
    return mapped;
}

uint64_t THostCalls::PixelBlockBound() const
{
    // Both are 0 when nothing was announced and no pixel limit is set, which leaves only the fixed
    // ceiling. For 4000 by 3000 pixels announced and a smaller limit, the bound is 48000000 +
    // 65536 = 48065536 bytes.
    const uint64_t pixels = std::max(announcedPixels_, MaxPicturePixels());
    if (pixels == 0) return UnboundedPixelBlockBytes;
    const auto bytes = CheckedMul(pixels, uint64_t{4});
    const auto bound = bytes ? CheckedAdd(*bytes, PixelBlockSlack) : std::nullopt;
    // A sum that overflows 64 bits counts as the ceiling, and so does one that exceeds it.
    return bound ? std::min(*bound, UnboundedPixelBlockBytes) : UnboundedPixelBlockBytes;
}

std::string THostCalls::SourceName() const
{
    return fileName_.empty() ? std::string(Tr("PluginHost", "the data")) : ExtractFileName(fileName_);
}

void THostCalls::Fail(const TInSPI& module, const std::string& message)
{
    // The entry stays in the map and only its process ends, so references callers hold to the
    // TModuleHost remain valid.
    if (const auto found = hosts_.find(module.FileName()); found != hosts_.end()) found->second->Process.End();
    throw ESPIHostFailure(message);
}

void THostCalls::Fail(const TInSPI& module, TModuleHost& host, THostOutcome outcome)
{
    const std::string name = ExtractFileName(module.FileName());
    if (outcome == THostOutcome::TimedOut)
        Fail(module, Format(Tr("PluginHost", "plug-in %s did not finish reading %s within %g s"), name.c_str(),
                            SourceName().c_str(), settings_.TimeoutSeconds));
    // An exit status is sought only when the host closed its end; for other outcomes the failure
    // is reported as a broken protocol, unless memory ran out.
    const std::optional<int> status = outcome == THostOutcome::Closed ? host.Process.ExitStatus() : std::nullopt;
    // Running out of memory comes before the exit status because it explains the crash or exit
    // that follows from it. The mask leaves out refused access, which is not given as the cause
    // here.
    FailOnFault(module, host, host.Process.Faults() & hfOutOfMemory);
    if (!status) FailProtocol(module);
    const int ended = status.value_or(0);
    if (WIFEXITED(ended))
        Fail(module, Format(Tr("PluginHost", "plug-in %s quit reading %s (exit status %d)"), name.c_str(),
                            SourceName().c_str(), WEXITSTATUS(ended)));
    Fail(module, Format(Tr("PluginHost", "plug-in %s crashed reading %s%s"), name.c_str(), SourceName().c_str(),
                        HostCrashDetail(ended).c_str()));
}

void THostCalls::FailProtocol(const TInSPI& module)
{
    Fail(module, Format(Tr("PluginHost", "plug-in %s broke the host protocol reading %s"),
                        ExtractFileName(module.FileName()).c_str(), SourceName().c_str()));
}

void THostCalls::FailOnFault(const TInSPI& module, TModuleHost& host, int faults)
{
    // Without a cap there is no figure to report, so the check falls through to refused access.
    // The shift turns bytes into megabytes: 2147483648 becomes 2048.
    if ((faults & hfOutOfMemory) != 0 && host.Process.MemoryCap() != 0)
        Fail(module, Format(Tr("PluginHost", "plug-in %s ran out of its memory cap of %llu MB reading %s"),
                            ExtractFileName(module.FileName()).c_str(),
                            static_cast<unsigned long long>(host.Process.MemoryCap() >> 20), SourceName().c_str()));
    if ((faults & hfAccessRefused) != 0)
        Fail(module, Format(Tr("PluginHost", "plug-in %s was refused access to a file reading %s"),
                            ExtractFileName(module.FileName()).c_str(), SourceName().c_str()));
}
