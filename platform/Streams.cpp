/*
 * Moves bytes between files, memory blocks and callers' buffers through one small set of virtual
 * calls: Read, Write and Seek. ReadBuffer and WriteBuffer turn a short count into an exception by
 * way of RaiseShortRead and RaiseShortWrite, which file streams override to add the file name and
 * the system's reason. File streams keep their own position beside the descriptor's offset, and
 * transfers and seeks move both. TAtomicFileStream writes to a temporary file, so Commit must
 * follow the last write. Memory streams read through a pointer that has to be set again whenever
 * the vector behind it may move.
 */
#include "Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "Exceptions.h"
#include "FileSync.h"
#include "Translate.h"

namespace {

const char* const ReadErrorText = VESK_TRANSLATE_NOOP("Streams", "ストリームの読み込みエラー");
const char* const WriteErrorText = VESK_TRANSLATE_NOOP("Streams", "ストリームの書き込みエラー");

}  // namespace

void RaiseReadError()
{
    throw EReadError(Tr("Streams", ReadErrorText), "the data ends early");
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    // A count of 0 skips Read, so ReadToEnd may pass the null data pointer of an empty vector
    // here.
    if (count != 0 && Read(buffer, count) != count) RaiseShortRead();
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count) RaiseShortWrite();
}

void TStream::RaiseShortRead()
{
    RaiseReadError();
}

void TStream::RaiseShortWrite()
{
    throw EWriteError(Tr("Streams", WriteErrorText));
}

int64_t TStream::Position()
{
    return Seek(0, TSeekOrigin::soCurrent);
}

void TStream::SetPosition(int64_t position)
{
    Seek(position, TSeekOrigin::soBeginning);
}

int64_t TStream::Size()
{
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    // Measuring moves the stream to its end, so the position saved above is put back before
    // returning.
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError(Tr("Streams", "このストリームの大きさは変えられません"));
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t ChunkSize = 1 << 16;
    // The buffer is no larger than the copy needs. For 150000 bytes the loop moves 65536, 65536
    // and then 18928.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(count, ChunkSize)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min(left, ChunkSize);
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

int64_t BytesLeft(TStream& stream)
{
    // A stream may stand past its end: size 10 at position 14 gives -4, which becomes 0.
    return std::max<int64_t>(0, stream.Size() - stream.Position());
}

std::vector<uint8_t> ReadToEnd(TStream& stream)
{
    const int64_t count = BytesLeft(stream);
    std::vector<uint8_t> data;
    try {
        // resize reports a count above the vector's limit as length_error and a failed allocation
        // as bad_alloc; callers see both as out of memory.
        data.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
    } catch (const std::length_error&) {
        RaiseOutOfMemory();
    }
    stream.ReadBuffer(data.data(), count);
    return data;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Opens the file; size gets the size of a file opened for reading only.
int OpenFile(const std::string& fileName, uint16_t mode, std::optional<int64_t>& size)
{
    if (mode == fmCreate) {
        const int handle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (handle < 0) RaiseFCreateError(fileName, errno);
        return handle;
    }
    // The low two bits hold the access and the share flags lie above them: fmOpenRead |
    // fmShareDenyWrite is 0x0020, which masks to 0 and opens read-only.
    const int access = mode & 0x0003;
    const int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    const int handle = ::open(fileName.c_str(), flags | O_CLOEXEC);
    if (handle < 0) RaiseFOpenError(fileName, errno);
    struct stat info;
    const bool described = ::fstat(handle, &info) == 0;
    // The system lets a directory be opened for reading, so it is turned away here and not at the
    // first read.
    if (!described || S_ISDIR(info.st_mode)) {
        // A failed fstat leaves info unset: its reason is in errno.
        const int error = described ? EISDIR : errno;
        ::close(handle);
        RaiseFOpenError(fileName, error);
    }
    // Left empty for writable files, whose size can change, so that Size asks the system each
    // time.
    if (access == fmOpenRead) size = info.st_size;
    return handle;
}

}  // namespace

// OpenFile fills readOnlySize_ while handle_ is being initialised. This works because
// readOnlySize_ is declared first; declared after handle_, it would be reset to empty afterwards.
TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : handle_(OpenFile(fileName, mode, readOnlySize_)), fileName_(fileName)
{
}

TFileStream::TFileStream(int handle, std::string fileName)
    : handle_(handle), fileName_(std::move(fileName))
{
}

TFileStream::~TFileStream()
{
    ::close(handle_);
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    int64_t done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(handle_, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) lastError_ = errno;
        if (n <= 0) break;
        done += n;
    }
    // Bytes that arrived before an error or the end still count, which keeps position_ level with
    // the descriptor's offset.
    position_ += done;
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    int64_t done = 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(handle_, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no byte of a regular file means the device is full.
        if (n <= 0) lastError_ = n < 0 ? errno : ENOSPC;
        if (n <= 0) break;
        done += n;
    }
    position_ += done;
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (origin == TSeekOrigin::soCurrent && offset == 0) return position_;
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t result = ::lseek(handle_, offset, whence);
    if (result < 0) throw EStreamError(Tr("Streams", ReadErrorText));
    position_ = result;
    return result;
}

int64_t TFileStream::Size()
{
    if (readOnlySize_) return *readOnlySize_;
    struct stat info;
    if (::fstat(handle_, &info) != 0) throw EStreamError(Tr("Streams", ReadErrorText));
    return info.st_size;
}

void TFileStream::SetSize(int64_t size)
{
    if (::ftruncate(handle_, size) != 0) {
        lastError_ = errno;
        RaiseShortWrite();
    }
    // Cutting a file to 40 bytes while standing at 100 moves the position to 40; growing it leaves
    // the position alone.
    if (Position() > size) SetPosition(size);
}

// A read that the system refused names the file and says why; one that met the end of the file
// is the plain short read.
void TFileStream::RaiseShortRead()
{
    // The base version never returns, so the line below runs only with a system error to report.
    if (lastError_ == 0) TStream::RaiseShortRead();
    throw EReadError(Format("cannot read %s", fileName_.c_str()), SystemErrorText(lastError_));
}

void TFileStream::RaiseShortWrite()
{
    throw EWriteError(Format("cannot write %s", fileName_.c_str()), SystemErrorText(lastError_));
}

// ---------------------------------------------------------------------------------------------

namespace {

TTemporaryFile CreateTemporaryOrRaise(const std::string& fileName)
{
    TTemporaryFile temporary = CreateTemporaryFor(fileName);
    if (temporary.Descriptor < 0) RaiseFCreateError(fileName, errno);
    return temporary;
}

}  // namespace

TAtomicFileStream::TAtomicFileStream(const std::string& fileName)
    : TAtomicFileStream(CreateTemporaryOrRaise(fileName), fileName)
{
}

// The base takes the descriptor and closes it in its destructor. It is given the target's name, so
// errors name the target and not the temporary file.
TAtomicFileStream::TAtomicFileStream(TTemporaryFile temporary, const std::string& fileName)
    : TFileStream(temporary.Descriptor, fileName), temporary_(std::move(temporary))
{
}

TAtomicFileStream::~TAtomicFileStream()
{
    // Runs before the base destructor closes the descriptor. An unnamed temporary file needs no
    // unlinking and vanishes with that close.
    if (!committed_) DiscardTemporary(temporary_);
}

void TAtomicFileStream::Commit()
{
    if (!FlushBeforePutInPlace(Handle(), FileName())) {
        lastError_ = errno;
        RaiseShortWrite();
    }
    if (!PutInPlace(temporary_, FileName())) RaiseFCreateError(FileName(), errno);
    // Set only after both steps succeed; until then the destructor still discards the temporary
    // file.
    committed_ = true;
}

// ---------------------------------------------------------------------------------------------

void TCustomMemoryStream::SetPointer(const uint8_t* memory, int64_t size)
{
    memory_ = memory;
    size_ = size;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count)
{
    // Seek allows positions past the end, where the subtraction below would give a negative count.
    if (count <= 0 || position_ >= size_) return 0;
    const int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? position_
                                                            : size_;
    // Only a position before the start is refused: from base 10, offset -10 gives 0 and -12
    // raises.
    if (offset < -base) throw EStreamError(Tr("Streams", ReadErrorText));
    position_ = base + offset;
    return position_;
}

TMemoryViewStream::TMemoryViewStream(const void* memory, int64_t size)
{
    SetPointer(static_cast<const uint8_t*>(memory), size);
}

int64_t TMemoryViewStream::Write(const void*, int64_t)
{
    // Taking no bytes makes WriteBuffer raise its write error for any count but 0.
    return 0;
}

void TMemoryStream::Reserve(int64_t size)
{
    try {
        // Growing to at least double spares small writes a reallocation each: at capacity 1000, a
        // size of 1001 reserves 2000.
        if (static_cast<uint64_t>(size) > data_.capacity())
            data_.reserve(std::max<size_t>(static_cast<size_t>(size), data_.capacity() * 2));
        data_.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
    } catch (const std::length_error&) {
        RaiseOutOfMemory();
    }
    SetPointer(data_.data(), size);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0) return 0;
    const int64_t end = position_ + count;
    // Writing 2 bytes at position 10 of a 4-byte stream grows it to 12, and resize fills bytes 4
    // to 9 with zeros.
    if (end > Size()) Reserve(end);
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

void TMemoryStream::SetSize(int64_t size)
{
    Reserve(size);
    if (position_ > size) position_ = size;
}

void TMemoryStream::Clear()
{
    data_.clear();
    data_.shrink_to_fit();
    SetPointer(nullptr, 0);
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    const int64_t size = source.Size();
    SetSize(size);
    position_ = 0;
    source.ReadBuffer(data_.data(), size);
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& target)
{
    // Writes the whole block whatever the position, and leaves the position unchanged.
    target.WriteBuffer(data_.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& fileName)
{
    TAtomicFileStream file(fileName);
    SaveToStream(file);
    file.Commit();
}
