// veskconv-spi-host: runs one reader plug-in on behalf of VeskConv in a process of its own, so
// that a plug-in that crashes, hangs or is turned against the user by a hostile file harms only
// the file it reads, and no other plug-in. The program starts it in a session of its own with its
// end of a socket pair as descriptor 3, and the process's memory cap and the program's pid as its
// arguments. The first message names the module: the host confines itself, then loads it, so that
// not even the module's constructors run unconfined, and answers calls until the program closes
// the socket. Discovery and reading take the same calls.
#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Sanitizers.h"
#if defined(VESK_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include "HostFaults.h"
#include "HostSandbox.h"
#include "PluginCallCore.h"
#include "PluginHostProtocol.h"

namespace {

struct TModule {
    void* Handle = nullptr;
    SpiGetPluginInfo GetPluginInfo = nullptr;
    SpiIsSupported IsSupported = nullptr;
    SpiGetPictureInfo GetPictureInfo = nullptr;
    SpiGetPicture GetPicture = nullptr;
    SpiGetPictureMetadata GetPictureMetadata = nullptr;
    // The EntryPointNames bits of what it exports.
    int32_t Exports = 0;
};

// The data of the current load, mapped as the program sealed it.
struct TData {
    TMappedBlock Block;
    uint64_t FileBytes = 0;
};

// A result for the program: bytes the module handed over.
struct TResultBlock {
    const uint8_t* Data;
    size_t Size;
};

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The file the module's folder is judged by: a link is followed to where the library lies.
std::string ResolvedPath(const std::string& fileName)
{
    char resolved[PATH_MAX];
    return ::realpath(fileName.c_str(), resolved) != nullptr ? std::string(resolved) : fileName;
}

TModule LoadModule(const std::string& fileName)
{
    TModule module;
    module.Handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.Handle == nullptr) return module;
    for (size_t entry = 0; entry < std::size(EntryPointNames); ++entry)
        if (::dlsym(module.Handle, EntryPointNames[entry]) != nullptr) module.Exports |= int32_t{1} << entry;
    module.GetPluginInfo = reinterpret_cast<SpiGetPluginInfo>(::dlsym(module.Handle, "GetPluginInfo"));
    module.IsSupported = reinterpret_cast<SpiIsSupported>(::dlsym(module.Handle, "IsSupported"));
    module.GetPictureInfo = reinterpret_cast<SpiGetPictureInfo>(::dlsym(module.Handle, "GetPictureInfo"));
    module.GetPicture = reinterpret_cast<SpiGetPicture>(::dlsym(module.Handle, "GetPicture"));
    module.GetPictureMetadata =
        reinterpret_cast<SpiGetPictureMetadata>(::dlsym(module.Handle, "GetPictureMetadata"));
    return module;
}

bool ThreadsConfinable()
{
#if defined(VESK_THREAD_SANITIZER)
    // ThreadSanitizer runs a thread of its own from the start; the call filter still covers it.
    return true;
#else
    return SingleThreaded();
#endif
}

class THost {
public:
    bool Serve()
    {
        const std::optional<TReceivedMessage> first = ReceiveHostMessage(HostSocketDescriptor);
        if (!first || first->Header.Kind != THostMessage::Load || !Load(first->Body)) return false;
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
        case THostMessage::Data: return TakeData(message);
        case THostMessage::Examine: return Examine(header, message.Body);
        case THostMessage::GetPicture: return GetPicture(header);
        case THostMessage::GetPictureMetadata: return GetPictureMetadata(header);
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

    // Confinement comes first: loading runs the module's constructors. A thread already running
    // would stay outside the Landlock domain, so a host that has one loads nothing.
    bool Load(const std::string& fileName)
    {
        const std::string path = ResolvedPath(fileName);
        THostHeader reply;
        reply.Kind = THostMessage::Loaded;
        std::string text;
        if (ThreadsConfinable()) {
            std::vector<std::string> warnings;
            reply.Value = EnterSandbox({FolderOf(path)}, warnings);
            for (const std::string& warning : warnings) text += warning + "\n";
            BeginCall();
            module_ = LoadModule(path);
            EndCall();
            reply.Module = module_.Handle != nullptr ? 1 : 0;
            reply.Total = module_.Exports;
        }
        return SendHostMessage(HostSocketDescriptor, reply, text);
    }

    // The plug-in writes into a copy of the caller's buffer, which goes back whole.
    bool GetPluginInfo(const THostHeader& header, std::string buffer)
    {
        if (module_.GetPluginInfo == nullptr) return false;
        THostHeader reply;
        reply.Kind = THostMessage::PluginInfo;
        BeginCall();
        reply.Value = module_.GetPluginInfo(header.Value, buffer.data(), static_cast<int>(buffer.size()));
        EndCall();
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

    // Whether a call names data the host holds.
    bool HasDataAt(const THostHeader& header) const { return data_ && header.Offset <= data_->FileBytes; }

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
        if (!HasDataAt(header)) return false;
        THostHeader reply;
        reply.Kind = THostMessage::PictureInfo;
        BeginCall();
        const bool supported =
            module_.IsSupported != nullptr &&
            module_.IsSupported(fileName.c_str(), reinterpret_cast<uintptr_t>(DataAt(header.Offset))) != 0;
        const TPictureInfoRec info =
            supported && module_.GetPictureInfo != nullptr
                ? CallGetPictureInfo(module_.GetPictureInfo, DataAt(header.Offset), LengthFrom(header.Offset))
                : TPictureInfoRec{};
        EndCall();
        if (!supported) return SendHostMessage(HostSocketDescriptor, reply);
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
        if (!HasDataAt(header)) return false;
        if (module_.GetPicture == nullptr) return Reply(THostMessage::Picture, SPI_NO_FUNCTION);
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
        BeginCall();
        reply.Value = CallGetPicture(module_.GetPicture, DataAt(header.Offset), LengthFrom(header.Offset),
                                     answer, infoHandle, bitsHandle);
        const int faults = EndCall();
        if (!connected) return false;
        if (reply.Value != SPI_ALL_RIGHT) {
            reply.Total = faults;
            return SendHostMessage(HostSocketDescriptor, reply);
        }
        const TLocalBlock info(infoHandle);
        const TLocalBlock bits(bitsHandle);
        return HandBack(reply, {{info.Data(), info.Size()}, {bits.Data(), bits.Size()}});
    }

    bool GetPictureMetadata(const THostHeader& header)
    {
        if (!HasDataAt(header)) return false;
        if (module_.GetPictureMetadata == nullptr) return Reply(THostMessage::Metadata, SPI_NO_FUNCTION);
        HLOCAL handle = nullptr;
        THostHeader reply;
        reply.Kind = THostMessage::Metadata;
        BeginCall();
        reply.Value = module_.GetPictureMetadata(DataAt(header.Offset), LengthFrom(header.Offset),
                                                 SPI_INPUT_MEMORY, header.Value, &handle);
        EndCall();
        if (reply.Value != SPI_ALL_RIGHT) return SendHostMessage(HostSocketDescriptor, reply);
        const TLocalBlock bytes(handle);
        return HandBack(reply, {{bytes.Data(), bytes.Size()}});
    }

    // Asks the program for blocks of the results' sizes, fills them and sends reply: the host
    // makes no shared memory of its own.
    static bool HandBack(const THostHeader& reply, const std::vector<TResultBlock>& results)
    {
        THostHeader need;
        need.Kind = THostMessage::NeedBlocks;
        need.Value = static_cast<int32_t>(results.size());
        need.Size = results[0].Size;
        need.Offset = results.size() > 1 ? results[1].Size : 0;
        if (!SendHostMessage(HostSocketDescriptor, need)) return false;
        const std::optional<TReceivedMessage> blocks = ReceiveHostMessage(HostSocketDescriptor);
        if (!blocks || blocks->Header.Kind != THostMessage::Blocks || blocks->Descriptors.size() != results.size())
            return false;
        for (size_t i = 0; i < results.size(); ++i)
            if (!FillBlock(blocks->Descriptors[i].Get(), results[i].Data, results[i].Size)) return false;
        return SendHostMessage(HostSocketDescriptor, reply);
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

    TModule module_;
    std::optional<TData> data_;
};

// The address space the host may take: the decoded picture and the copies made of it, plus
// room for the plug-in's own code and buffers. 0 leaves it unlimited.
void CapMemory(const char* bytes)
{
#if defined(VESK_ADDRESS_SANITIZER) || defined(VESK_THREAD_SANITIZER)
    // The sanitizers reserve terabytes of shadow address space; under a cap they cannot start.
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
    if (argc != 3) {
        std::fputs("veskconv-spi-host: started by VeskConv only, with its memory cap and pid\n", stderr);
        return 2;
    }
    // The host ends with the program, even when the program is killed; one that died before this
    // line leaves the host to another parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != static_cast<pid_t>(std::strtol(argv[2], nullptr, 10))) return 2;
    std::signal(SIGPIPE, SIG_IGN);
#if defined(VESK_ADDRESS_SANITIZER)
    // The leak check at exit stops the process's threads in ways the call filter ends the host
    // for; checked now, before anything is allocated, it does not run again.
    __lsan_do_leak_check();
#endif
    CapMemory(argv[1]);
    THost host;
    return host.Serve() ? 0 : 1;
}
