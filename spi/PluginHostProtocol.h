// The messages between the program and its plug-in host process: one message per datagram on a
// SOCK_SEQPACKET socket pair, a fixed header, a short text body and at most a few descriptors.
// Data and decoded blocks never travel through the socket: they lie in sealed memfds whose
// descriptors ride along, so neither side can change a block the other has mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The descriptor the host process finds its end of the socket pair on.
inline constexpr int HostSocketDescriptor = 3;

enum class THostMessage : uint32_t {
    // Program to host.
    Load = 1,        // body: the module files, one per line; answered by Loaded
    Data,            // one descriptor: the data of the next calls, Size bytes of it the file's
    Examine,         // Module, Offset, body: the file's name; IsSupported, then GetPictureInfo when
                     // it says yes; answered by PictureInfo
    GetPicture,      // Module, Offset, Value: 1 to hear progress; answered by Progress messages
                     // (when asked for), then by Picture
    GetPictureMetadata,  // Module, Offset, Value: the kind; answered by Metadata
    ProgressAnswer,  // Value non-zero asks the module to stop
    OpenLibrary,     // body: a plug-in file to load for discovery; answered by LibraryOpened
    GetPluginInfo,   // Module, Value: the info number, body: the caller's buffer; answered by PluginInfo
    // Host to program.
    Loaded = 100,  // Value: the sandbox in force (THostSandbox bits); body: why each part missing
                   // is, a line each in THostSandbox order
    PictureInfo,   // Value: 1 when the record is valid, the record, body: its text; Total: 1
                   // when IsSupported said yes (else no record was asked for)
    Progress,      // Value: done, Total: the whole work
    Picture,       // Value: the result; on success two descriptors, information and pixels;
                   // on failure Total: the THostFault bits the host saw during the call
    Metadata,      // Value: the result; on success one descriptor, the block
    LibraryOpened,  // Value: 1 when it loaded, Module: its number, Total: its EntryPointNames bits
    PluginInfo,     // Value: the result, body: the buffer as the plug-in left it
};

// The entry points a library is asked for at discovery; bit i of LibraryOpened's Total is set when
// the library exports the i-th.
inline constexpr const char* EntryPointNames[] = {
    "GetPluginInfo", "IsSupported", "GetPictureInfo", "GetPicture", "GetPictureMetadata",
    "GetPreview", "GetArchiveInfo", "GetFileInfo", "GetFile", "ConfigurationDlg"};

enum THostSandbox : int32_t {
    hsLandlock = 1,  // reads confined to the plug-in and library folders
    hsSeccomp = 2,   // no network, writes or new processes
};

// What the host saw go wrong during a call whose plug-in returned an error.
enum THostFault : int32_t {
    hfOutOfMemory = 1,    // an allocation was refused: the host's memory cap was reached
    hfAccessRefused = 2,  // opening a file was refused
};

struct THostHeader {
    THostMessage Kind = THostMessage::Load;
    uint32_t Module = 0;
    uint64_t Offset = 0;
    uint64_t Size = 0;
    int32_t Value = 0;
    int32_t Total = 0;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t XDensity = 0;
    uint16_t YDensity = 0;
    int16_t ColorDepth = 0;
};

// Bodies longer than this are not sent; the file lists and names they carry are far shorter.
inline constexpr size_t MaxBodyBytes = 60 * 1024;
inline constexpr size_t MaxDescriptors = 2;

// An owned descriptor, closed when this dies.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~TDescriptor() { Reset(); }
    TDescriptor(TDescriptor&& other) noexcept : descriptor_(other.Release()) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept;

    int Get() const { return descriptor_; }
    bool Valid() const { return descriptor_ >= 0; }
    int Release();
    void Reset();

private:
    int descriptor_ = -1;
};

struct TReceivedMessage {
    THostHeader Header;
    std::string Body;
    std::vector<TDescriptor> Descriptors;
};

// False when the peer is gone or the message cannot be sent whole.
bool SendHostMessage(int socket, const THostHeader& header, std::string_view body = {},
                     const std::vector<int>& descriptors = {});
// None when the peer is gone, or the datagram is no whole message: shorter than the header, cut
// short, or carrying more descriptors than a message may.
std::optional<TReceivedMessage> ReceiveHostMessage(int socket);

// A new memfd holding size bytes from data, followed by padding zero bytes, sealed against any
// change; an invalid descriptor when it cannot be made.
TDescriptor SealedBlock(const void* data, size_t size, size_t padding = 0);

// A sealed block mapped read-only.
class TMappedBlock {
public:
    TMappedBlock() = default;
    ~TMappedBlock();
    TMappedBlock(TMappedBlock&& other) noexcept;
    TMappedBlock& operator=(TMappedBlock&& other) noexcept;

    // Maps the block behind descriptor; none when it is not sealed against growing, shrinking and
    // writing, so that its size and bytes cannot change under the reader. An empty block maps to
    // no memory and size 0.
    static std::optional<TMappedBlock> Map(int descriptor);

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};
