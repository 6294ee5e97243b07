/*
 * Keeps shareable memory in a memfd and moves bytes between it and file streams with sendfile.
 * CreateFileMapping makes the object that views, transfers and CloseHandle work on; its stored
 * size bounds each view and transfer before the kernel is called. Views and transfers reach the
 * same pages, so bytes read from a file show up in views already mapped.
 */
#include "FileMapping.h"

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "Streams.h"

struct TFileMappingObject {
    int Descriptor;
    uint64_t Size;
};

HFILEMAPPING CreateFileMapping(uint64_t size)
{
    // The upper limit keeps the size representable in the signed off_t that ftruncate takes.
    if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) return nullptr;
    const int descriptor = ::memfd_create("veskconv-dib", MFD_CLOEXEC);
    if (descriptor < 0) return nullptr;
    // ftruncate gives the object its size; the pages read as zero until written.
    if (::ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    // The non-throwing new lets a failed allocation come back as null, so the descriptor can still
    // be closed.
    auto* mapping = new (std::nothrow) TFileMappingObject{descriptor, size};
    if (mapping == nullptr) ::close(descriptor);
    return mapping;
}

uint8_t* MapViewOfFile(HFILEMAPPING mapping, uint64_t offset, size_t length)
{
    if (mapping == nullptr || offset >= mapping->Size) return nullptr;
    // Cannot wrap, since offset is below Size here. With a Size of 10000 and an offset of 4096,
    // length 0 maps 5904 bytes.
    const uint64_t available = mapping->Size - offset;
    if (length == 0) length = static_cast<size_t>(available);
    if (length > available || offset % static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) != 0)
        return nullptr;
    // MAP_SHARED makes writes visible to the object's other views; MAP_POPULATE brings the pages
    // in now instead of one fault at a time.
    void* view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, mapping->Descriptor,
                        static_cast<off_t>(offset));
    return view == MAP_FAILED ? nullptr : static_cast<uint8_t*>(view);
}

bool UnmapViewOfFile(uint8_t* view, size_t length)
{
    return view != nullptr && ::munmap(view, length) == 0;
}

bool CloseHandle(HFILEMAPPING mapping)
{
    if (mapping == nullptr) return false;
    // Linux has already released the descriptor when close reports EINTR, so that counts as closed
    // and must not be retried. Existing views stay mapped until they are unmapped.
    const bool closed = ::close(mapping->Descriptor) == 0 || errno == EINTR;
    delete mapping;
    return closed;
}

namespace {

bool InObject(HFILEMAPPING mapping, uint64_t offset, uint64_t count)
{
    // Subtracting instead of adding offset and count avoids overflow; an empty range at the very
    // end is accepted.
    return mapping != nullptr && offset <= mapping->Size && count <= mapping->Size - offset;
}

// sendfile moves at most about 2 GB a call and may stop early; the loop ends at a short or
// failed transfer.
template <class TTransfer>
uint64_t TransferAll(uint64_t count, TTransfer transfer)
{
    uint64_t moved = 0;
    while (moved < count) {
        const ssize_t n = transfer(static_cast<size_t>(count - moved));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        moved += static_cast<uint64_t>(n);
    }
    return moved;
}

}  // namespace

uint64_t ReadFileMapping(TStream& source, HFILEMAPPING mapping, uint64_t offset, uint64_t count)
{
    auto* file = dynamic_cast<TFileStream*>(&source);
    if (file == nullptr || !InObject(mapping, offset, count)) return 0;
    // sendfile writes at the object's own descriptor offset, so that is set first.
    if (::lseek(mapping->Descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) return 0;
    off_t position = file->Position();
    const uint64_t moved =
        TransferAll(count, [&](size_t n) { return ::sendfile(mapping->Descriptor, file->Handle(), &position, n); });
    // Given a position pointer, sendfile advances only that local copy, so the stream is moved on
    // here by what arrived.
    file->Seek(static_cast<int64_t>(moved), TSeekOrigin::soCurrent);
    return moved;
}

uint64_t WriteFileMapping(TStream& target, HFILEMAPPING mapping, uint64_t offset, uint64_t count)
{
    auto* file = dynamic_cast<TFileStream*>(&target);
    if (file == nullptr || !InObject(mapping, offset, count)) return 0;
    auto position = static_cast<off_t>(offset);
    const int64_t start = file->Position();
    const uint64_t moved =
        TransferAll(count, [&](size_t n) { return ::sendfile(file->Handle(), mapping->Descriptor, &position, n); });
    // sendfile has already advanced the target's descriptor, so the seek counts from the noted
    // start; a relative one could add the bytes twice.
    file->Seek(start + static_cast<int64_t>(moved), TSeekOrigin::soBeginning);
    return moved;
}
