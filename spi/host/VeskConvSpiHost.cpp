// veskconv-spi-host: runs the reader plug-ins on behalf of VeskConv in a process of their own, so
// that a plug-in that crashes, hangs or is turned against the user by a hostile file harms only
// the file it reads. The program starts it with its end of a socket pair as descriptor 3 and the
// process's memory cap as the only argument; the host loads the plug-ins it is told of, confines
// itself and answers calls until the program closes the socket. A host that is never told to load
// serves discovery instead: it opens each plug-in file the program finds and answers its
// information queries, so that a plug-in that crashes as it loads takes only this host down.
#include <dlfcn.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "HostFaults.h"
#include "HostSandbox.h"
#include "PluginCallCore.h"
#include "PluginHostProtocol.h"
#include "Sanitizers.h"

namespace {

struct TModule {
    void* Handle = nullptr;
    SpiIsSupported IsSupported = nullptr;
    SpiGetPictureInfo GetPictureInfo = nullptr;
    SpiGetPicture GetPicture = nullptr;
    SpiGetPictureMetadata GetPictureMetadata = nullptr;
};

// A library opened for discovery and the information entry point it exports.
struct TDiscoveredLibrary {
    void* Handle = nullptr;
    SpiGetPluginInfo GetPluginInfo = nullptr;
};

// The data of the current load, mapped as the program sealed it.
struct TData {
    TMappedBlock Block;
    uint64_t FileBytes = 0;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The program checked every module's entry points when it loaded it; a module missing one here
// was changed since and takes no calls.
TModule LoadModule(const std::string& fileName)
{
    TModule module;
    module.Handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.Handle == nullptr) return module;
    module.IsSupported = reinterpret_cast<SpiIsSupported>(::dlsym(module.Handle, "IsSupported"));
    module.GetPictureInfo = reinterpret_cast<SpiGetPictureInfo>(::dlsym(module.Handle, "GetPictureInfo"));
    module.GetPicture = reinterpret_cast<SpiGetPicture>(::dlsym(module.Handle, "GetPicture"));
    module.GetPictureMetadata =
        reinterpret_cast<SpiGetPictureMetadata>(::dlsym(module.Handle, "GetPictureMetadata"));
    return module;
}

class THost {
public:
    bool Serve()
    {
        while (const std::optional<TReceivedMessage> message = ReceiveHostMessage(HostSocketDescriptor)) {
            if (!Answer(*message)) return false;
        }
        return true;
    }

private:
    bool Answer(const TReceivedMessage& message)
    {
        const THostHeader& header = message.Header;
        switch (header.Kind) {
        case THostMessage::Load: return Load(message.Body);
        case THostMessage::Data: return TakeData(message);
        case THostMessage::Examine: return Examine(header, message.Body);
        case THostMessage::GetPicture: return GetPicture(header);
        case THostMessage::GetPictureMetadata: return GetPictureMetadata(header);
        case THostMessage::OpenLibrary: return OpenLibrary(message.Body);
        case THostMessage::GetPluginInfo: return GetPluginInfo(header, message.Body);
        default: return false;
        }
    }

    static bool Reply(THostMessage kind, int32_t value)
    {
        THostHeader reply;
        reply.Kind = kind;
        reply.Value = value;
        return SendHostMessage(HostSocketDescriptor, reply);
    }

    bool Load(const std::string& body)
    {
        if (loaded_ || discovering_) return false;
        loaded_ = true;
        std::vector<std::string> folders;
        for (const std::string& fileName : Lines(body)) {
            modules_.push_back(LoadModule(fileName));
            folders.push_back(FolderOf(fileName));
        }
        std::vector<std::string> warnings;
        THostHeader reply;
        reply.Kind = THostMessage::Loaded;
        reply.Value = EnterSandbox(folders, warnings);
        std::string text;
        for (const std::string& warning : warnings) text += warning + "\n";
        return SendHostMessage(HostSocketDescriptor, reply, text);
    }

    // Discovery runs before any plug-in is loaded for calls; its host filters system calls from
    // the first library it opens on, so a plug-in that writes or reaches the network as it loads
    // or describes itself is ended like one that does so reading a file.
    bool OpenLibrary(const std::string& fileName)
    {
        if (loaded_) return false;
        if (!discovering_) {
            EnterCallFilter();
            discovering_ = true;
        }
        THostHeader reply;
        reply.Kind = THostMessage::LibraryOpened;
        void* handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return SendHostMessage(HostSocketDescriptor, reply);
        reply.Value = 1;
        reply.Module = static_cast<uint32_t>(discovered_.size());
        for (size_t entry = 0; entry < std::size(EntryPointNames); ++entry)
            if (::dlsym(handle, EntryPointNames[entry]) != nullptr) reply.Total |= int32_t{1} << entry;
        discovered_.push_back({handle, reinterpret_cast<SpiGetPluginInfo>(::dlsym(handle, "GetPluginInfo"))});
        return SendHostMessage(HostSocketDescriptor, reply);
    }

    // The plug-in writes into a copy of the caller's buffer, which goes back whole.
    bool GetPluginInfo(const THostHeader& header, std::string buffer)
    {
        if (header.Module >= discovered_.size() || discovered_[header.Module].GetPluginInfo == nullptr)
            return false;
        THostHeader reply;
        reply.Kind = THostMessage::PluginInfo;
        reply.Value = discovered_[header.Module].GetPluginInfo(header.Value, buffer.data(),
                                                               static_cast<int>(buffer.size()));
        return SendHostMessage(HostSocketDescriptor, reply, buffer);
    }

    bool TakeData(const TReceivedMessage& message)
    {
        if (message.Descriptors.size() != 1) return false;
        std::optional<TMappedBlock> block = TMappedBlock::Map(message.Descriptors[0].Get());
        // IsSupported may read SupportCheckBytes from any offset up to the file's end.
        if (!block || message.Header.Size > block->Size() ||
            block->Size() - message.Header.Size < SPI_SUPPORT_CHECK_BYTES)
            return false;
        data_ = TData{std::move(*block), message.Header.Size};
        return true;
    }

    // The module a call names, null when the call names no module or data the host holds. A
    // module that did not load here has no entry points and answers as one that reads nothing.
    const TModule* ModuleOf(const THostHeader& header) const
    {
        if (header.Module >= modules_.size() || !data_ || header.Offset > data_->FileBytes) return nullptr;
        return &modules_[header.Module];
    }

    const char* DataAt(uint64_t offset) const
    {
        return reinterpret_cast<const char*>(data_->Block.Data() + offset);
    }

    intptr_t LengthFrom(uint64_t offset) const
    {
        return static_cast<intptr_t>(data_->FileBytes - offset);
    }

    bool Examine(const THostHeader& header, const std::string& fileName)
    {
        const TModule* module = ModuleOf(header);
        if (module == nullptr) return false;
        THostHeader reply;
        reply.Kind = THostMessage::PictureInfo;
        const bool supported =
            module->IsSupported != nullptr &&
            module->IsSupported(fileName.c_str(), reinterpret_cast<uintptr_t>(DataAt(header.Offset))) != 0;
        if (!supported) return SendHostMessage(HostSocketDescriptor, reply);
        const TPictureInfoRec info =
            module->GetPictureInfo != nullptr
                ? CallGetPictureInfo(module->GetPictureInfo, DataAt(header.Offset), LengthFrom(header.Offset))
                : TPictureInfoRec{};
        reply.Total = 1;
        reply.Value = info.Valid ? 1 : 0;
        reply.Left = info.Left;
        reply.Top = info.Top;
        reply.Width = info.Width;
        reply.Height = info.Height;
        reply.XDensity = info.XDensity;
        reply.YDensity = info.YDensity;
        reply.ColorDepth = info.ColorDepth;
        return SendHostMessage(HostSocketDescriptor, reply, info.Info.substr(0, MaxBodyBytes));
    }

    bool GetPicture(const THostHeader& header)
    {
        const TModule* module = ModuleOf(header);
        if (module == nullptr) return false;
        if (module->GetPicture == nullptr) return Reply(THostMessage::Picture, SPI_NO_FUNCTION);
        // A program that does not answer is gone: the module is told to stop, the host to end.
        // The program shows progress in whole percent, so a report that would show the same
        // percent again is answered here: a module that reports every row of a tall picture
        // then costs a hundred round trips, not thousands, and a stop still arrives within one
        // percent of the work.
        bool connected = true;
        int shownPercent = -1;
        // A program that hears no progress cannot stop the module either: it gets no callback.
        TProgressAnswer answer;
        if (header.Value != 0)
            answer = [&connected, &shownPercent](int done, int total) {
                if (connected && ProgressPercent(done, total) == shownPercent) return false;
                shownPercent = ProgressPercent(done, total);
                const std::optional<bool> stop = connected ? AskProgress(done, total) : std::nullopt;
                connected = stop.has_value();
                return stop.value_or(true);
            };
        HLOCAL infoHandle = nullptr;
        HLOCAL bitsHandle = nullptr;
        THostHeader reply;
        reply.Kind = THostMessage::Picture;
        ForgetFaults();
        reply.Value = CallGetPicture(module->GetPicture, DataAt(header.Offset), LengthFrom(header.Offset),
                                     answer, infoHandle, bitsHandle);
        if (!connected) return false;
        if (reply.Value != SPI_ALL_RIGHT) {
            reply.Total = SeenFaults();
            return SendHostMessage(HostSocketDescriptor, reply);
        }
        const TLocalBlock info(infoHandle);
        const TLocalBlock bits(bitsHandle);
        const TDescriptor infoBlock = SealedBlock(info.Data(), info.Size());
        const TDescriptor bitsBlock = SealedBlock(bits.Data(), bits.Size());
        if (!infoBlock.Valid() || !bitsBlock.Valid()) reply.Value = SPI_NO_MEMORY;
        if (reply.Value != SPI_ALL_RIGHT) return SendHostMessage(HostSocketDescriptor, reply);
        return SendHostMessage(HostSocketDescriptor, reply, {}, {infoBlock.Get(), bitsBlock.Get()});
    }

    bool GetPictureMetadata(const THostHeader& header)
    {
        const TModule* module = ModuleOf(header);
        if (module == nullptr) return false;
        if (module->GetPictureMetadata == nullptr) return Reply(THostMessage::Metadata, SPI_NO_FUNCTION);
        HLOCAL handle = nullptr;
        THostHeader reply;
        reply.Kind = THostMessage::Metadata;
        reply.Value = module->GetPictureMetadata(DataAt(header.Offset), LengthFrom(header.Offset),
                                                 SPI_INPUT_MEMORY, header.Value, &handle);
        if (reply.Value != SPI_ALL_RIGHT) return SendHostMessage(HostSocketDescriptor, reply);
        const TLocalBlock bytes(handle);
        const TDescriptor block = SealedBlock(bytes.Data(), bytes.Size());
        if (!block.Valid()) return Reply(THostMessage::Metadata, SPI_NO_MEMORY);
        return SendHostMessage(HostSocketDescriptor, reply, {}, {block.Get()});
    }

    // Tells the program of the work done and waits for its answer: true to stop; none when the
    // program did not answer as it must.
    static std::optional<bool> AskProgress(int done, int total)
    {
        THostHeader progress;
        progress.Kind = THostMessage::Progress;
        progress.Value = done;
        progress.Total = total;
        if (!SendHostMessage(HostSocketDescriptor, progress)) return std::nullopt;
        const std::optional<TReceivedMessage> answer = ReceiveHostMessage(HostSocketDescriptor);
        if (!answer || answer->Header.Kind != THostMessage::ProgressAnswer) return std::nullopt;
        return answer->Header.Value != 0;
    }

    std::vector<TModule> modules_;
    bool loaded_ = false;
    std::vector<TDiscoveredLibrary> discovered_;
    // Set once discovery has begun, in a host that then loads nothing for calls.
    bool discovering_ = false;
    std::optional<TData> data_;
};

// The address space the host may take: the decoded picture and the copies made of it, plus
// room for the plug-ins' own code and buffers. 0 leaves it unlimited.
void CapMemory(const char* bytes)
{
#if defined(VESK_ADDRESS_SANITIZER)
    // AddressSanitizer reserves terabytes of shadow address space; under a cap it cannot start.
    const unsigned long long cap = 0;
    (void)bytes;
#else
    const unsigned long long cap = std::strtoull(bytes, nullptr, 10);
#endif
    if (cap == 0) return;
    const rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::perror("veskconv-spi-host: cannot cap memory");
}

}  // namespace

int main(int argc, char** argv)
{
    // Ctrl-C at a terminal reaches the whole process group; the program decides what stops.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 2) {
        std::fputs("veskconv-spi-host: started by VeskConv only, with its memory cap\n", stderr);
        return 2;
    }
    CapMemory(argv[1]);
    THost host;
    return host.Serve() ? 0 : 1;
}
