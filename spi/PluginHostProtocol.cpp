/*
 * Carries messages with attached descriptors over a socket, one per datagram, and makes, fills,
 * seals and maps the memfds that hold bulk data. The header travels as the raw bytes of
 * THostHeader, so both processes must agree on its layout. A result block goes through fixed
 * stages: SizedBlock sets its length, FillBlock writes it, SealAgainstWriting freezes it, and only
 * then does TMappedBlock::Map accept it. SealedBlock makes input blocks that are in that last
 * state from the start. Failures come back as false, an empty optional or an invalid descriptor.
 */
#include "PluginHostProtocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// What Map demands: with all three in place neither the length nor the bytes can change, and seals
// cannot be taken off again.
constexpr unsigned RequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// Goes on after short writes and interruptions, from the descriptor's current offset; size 0
// succeeds without a call.
bool WriteAll(int descriptor, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

// Closes the descriptor held so far before taking over the other's. Without the self check, Reset
// would close the very one to be kept.
TDescriptor& TDescriptor::operator=(TDescriptor&& other) noexcept
{
    if (this != &other) {
        Reset();
        descriptor_ = other.Release();
    }
    return *this;
}

int TDescriptor::Release()
{
    return std::exchange(descriptor_, -1);
}

// The member becomes -1 as the number is closed, so a second Reset cannot close a descriptor that
// has since been given the same number.
void TDescriptor::Reset()
{
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

bool SendHostMessage(int socket, const THostHeader& header, std::string_view body,
                     const std::vector<int>& descriptors)
{
    // The same limits size the buffers in ReceiveHostMessage, so a message that passes here fits
    // there uncut.
    if (body.size() > MaxBodyBytes || descriptors.size() > MaxDescriptors) return false;
    iovec parts[2] = {{const_cast<THostHeader*>(&header), sizeof header},
                      {const_cast<char*>(body.data()), body.size()}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxDescriptors)] = {};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = body.empty() ? 1 : 2;
    if (!descriptors.empty()) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        // The length excludes the trailing alignment that CMSG_SPACE includes. On 64-bit Linux one
        // descriptor gives a length of 20 in a space of 24, two give 24 in 24.
        rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(rights), descriptors.data(), sizeof(int) * descriptors.size());
    }
    ssize_t sent;
    // With MSG_NOSIGNAL a closed peer shows up as an error return; a plain send would raise
    // SIGPIPE, which by default ends the program.
    do sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof header + body.size());
}

std::optional<TReceivedMessage> ReceiveHostMessage(int socket)
{
    TReceivedMessage received;
    std::string buffer(sizeof(THostHeader) + MaxBodyBytes, '\0');
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxDescriptors)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t length;
    // Arriving descriptors get close-on-exec in the same step, leaving no moment in which a
    // process started by another thread could inherit them.
    do length = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (length < 0 && errno == EINTR);
    // Descriptors that arrived are owned before any check, so a refused message leaks none.
    for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry != nullptr; entry = CMSG_NXTHDR(&message, entry)) {
        if (entry->cmsg_level != SOL_SOCKET || entry->cmsg_type != SCM_RIGHTS) continue;
        // The count is worked out from the length: on 64-bit Linux (24 - 16) / 4 = 2.
        const size_t count = (entry->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int descriptor;
            std::memcpy(&descriptor, CMSG_DATA(entry) + i * sizeof(int), sizeof descriptor);
            received.Descriptors.emplace_back(descriptor);
        }
    }
    // The signed comparison also covers -1 for an error and 0 for a closed peer. errno then still
    // tells THostProcess::Receive whether there was merely nothing to read.
    if (length < static_cast<ssize_t>(sizeof(THostHeader)) ||
        (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
        return std::nullopt;
    std::memcpy(&received.Header, buffer.data(), sizeof received.Header);
    received.Body = buffer.substr(sizeof(THostHeader), static_cast<size_t>(length) - sizeof(THostHeader));
    return received;
}

TDescriptor SealedBlock(const void* data, size_t size, size_t padding)
{
    TDescriptor block(::memfd_create("veskconv-block", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!block.Valid()) return block;
    // The file is first stretched to its full length, which fills it with zeros, then the data is
    // written from the start: 1000 bytes with padding 16 make 1016, the last 16 untouched. The
    // comparison with size catches a sum that wrapped round. Sealing comes last, as a block sealed
    // against writing takes no data.
    const size_t total = size + padding;
    if (total < size || ::ftruncate(block.Get(), static_cast<off_t>(total)) != 0 ||
        !WriteAll(block.Get(), static_cast<const uint8_t*>(data), size) ||
        ::fcntl(block.Get(), F_ADD_SEALS, RequiredSeals | F_SEAL_SEAL) != 0)
        return TDescriptor();
    return block;
}

// F_SEAL_SEAL is left out here, because it would keep SealAgainstWriting from adding the write
// seal later. The length is checked first since ftruncate takes a signed one.
TDescriptor SizedBlock(size_t size)
{
    TDescriptor block(::memfd_create("veskconv-result", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!block.Valid()) return block;
    if (size > static_cast<uint64_t>(INT64_MAX) || ::ftruncate(block.Get(), static_cast<off_t>(size)) != 0 ||
        ::fcntl(block.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0)
        return TDescriptor();
    return block;
}

bool SealAgainstWriting(int descriptor)
{
    // Together with the two seals from SizedBlock this completes RequiredSeals, and F_SEAL_SEAL
    // closes the set.
    return ::fcntl(descriptor, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

bool FillBlock(int descriptor, const void* data, size_t size)
{
    struct stat status;
    // The length must match exactly; a larger block is refused as well as a smaller one.
    if (::fstat(descriptor, &status) != 0 || status.st_size < 0 || static_cast<uint64_t>(status.st_size) != size)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < size;) {
        // pwrite names its own position, so the file offset, which processes sharing a passed
        // descriptor have in common, plays no part.
        const ssize_t written = ::pwrite(descriptor, bytes + done, size - done, static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

TMappedBlock::~TMappedBlock()
{
    // Size 0 stands for nothing mapped, which covers default, moved-from and empty blocks alike.
    if (size_ != 0) ::munmap(const_cast<uint8_t*>(data_), size_);
}

TMappedBlock::TMappedBlock(TMappedBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

TMappedBlock& TMappedBlock::operator=(TMappedBlock&& other) noexcept
{
    if (this != &other) {
        if (size_ != 0) ::munmap(const_cast<uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

std::optional<TMappedBlock> TMappedBlock::Map(int descriptor, uint64_t maxBytes)
{
    // Seals are read before the size: once those against growing and shrinking are seen, the size
    // from fstat holds for good. A descriptor that does not support seals fails here.
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    struct stat status;
    if (seals < 0 || (static_cast<unsigned>(seals) & RequiredSeals) != RequiredSeals ||
        ::fstat(descriptor, &status) != 0 || status.st_size < 0 ||
        static_cast<uint64_t>(status.st_size) > maxBytes)
        return std::nullopt;
    TMappedBlock block;
    // mmap refuses a length of 0, so an empty block returns early as a valid result with no
    // memory.
    if (status.st_size == 0) return block;
    // The reader goes through every page at once; mapping them all now spares a fault per page.
    // The size was bounded above, and every block is the program's own making.
    void* view = ::mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_SHARED | MAP_POPULATE,
                        descriptor, 0);
    if (view == MAP_FAILED) return std::nullopt;
    // Set only once the mapping exists, so the destructor has nothing to undo on the failure path.
    // The mapping outlasts the descriptor, which the caller may close afterwards.
    block.data_ = static_cast<const uint8_t*>(view);
    block.size_ = static_cast<size_t>(status.st_size);
    return block;
}
