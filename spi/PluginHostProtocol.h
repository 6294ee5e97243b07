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
    // Program to host. A host serves one module: the first message names it, the others concern it.
    Load = 1,        // body: the module file; answered by Loaded
    Data,            // one descriptor: the data of the next calls, Size bytes of it the file's
    Examine,         // Offset, body: the file's name; IsSupported, then GetPictureInfo when it says
                     // yes; answered by PictureInfo
    GetPicture,      // Offset, Value: 1 to hear progress; answered by Progress messages (when asked
                     // for), then NeedBlocks, then Picture
    GetPictureMetadata,  // Offset, Value: the kind; answered by NeedBlocks on success, then Metadata
    ProgressAnswer,  // Value non-zero asks the module to stop
    GetPluginInfo,   // Value: the info number, body: the caller's buffer; answered by PluginInfo
    Blocks,          // Value descriptors: the blocks NeedBlocks asked for, sized and sealed
                     // against growing and shrinking by the program
    // Host to program.
    Loaded = 100,  // Value: the sandbox in force (THostSandbox bits); Module: 1 when the module
                   // loaded; Total: its EntryPointNames bits; body: why each part of the sandbox
                   // missing is, a line each in THostSandbox order
    PictureInfo,   // Value: 1 when the record is valid, the record, body: its text; Total: 1
                   // when IsSupported said yes (else no record was asked for)
    Progress,      // Value: done, Total: the whole work
    Picture,       // Value: the result; on success the blocks last sent hold the information and
                   // the pixels; on failure Total: the THostFault bits the host saw during the call
    Metadata,      // Value: the result; on success the block last sent holds it
    PluginInfo,    // Value: the result, body: the buffer as the plug-in left it
    NeedBlocks,    // Value: 1 or 2 blocks, Size: the first's bytes, Offset: the second's; answered
                   // by Blocks. The program sizes what the host hands back, so that no block of
                   // the host's own making is ever mapped and its memory cap holds.
    Fault,         // Value: a THostFault bit seen during the running call, sent as it happens so
                   // that the program knows it even when the host dies of it
};

// The entry points a library is asked for at discovery; bit i of LibraryOpened's Total is set when
// the library exports the i-th.
inline constexpr const char* EntryPointNames[] = {
    "GetPluginInfo", "IsSupported", "GetPictureInfo", "GetPicture", "GetPictureMetadata",
    "GetPreview", "GetArchiveInfo", "GetFileInfo", "GetFile", "ConfigurationDlg"};

enum THostSandbox : int32_t {
    hsLandlock = 1,  // reads confined to the plug-in and library folders, no writes
    hsSeccomp = 2,   // only the system calls a decoder needs: no network, writes, new processes,
                     // terminal control, or signals and memory access to other processes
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
// A new memfd of size zero bytes sealed against growing and shrinking, for a host to fill; an
// invalid descriptor when it cannot be made.
TDescriptor SizedBlock(size_t size);
// Seals a block made by SizedBlock against writing once its filler is done with it; false when a
// writable mapping of it remains.
bool SealAgainstWriting(int descriptor);

// A sealed block mapped read-only.
class TMappedBlock {
public:
    TMappedBlock() = default;
    ~TMappedBlock();
    TMappedBlock(TMappedBlock&& other) noexcept;
    TMappedBlock& operator=(TMappedBlock&& other) noexcept;

    // Maps the block behind descriptor; none when it is not sealed against growing, shrinking and
    // writing, so that its size and bytes cannot change under the reader, or when it is larger
    // than maxBytes. An empty block maps to no memory and size 0.
    static std::optional<TMappedBlock> Map(int descriptor, uint64_t maxBytes = UINT64_MAX);

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Copies size bytes from data into a block of the program's (SizedBlock), as the host hands a
// result back; false when the block is not size bytes or cannot be written. It is written, not
// mapped, so that the program can seal it at once.
bool FillBlock(int descriptor, const void* data, size_t size);
