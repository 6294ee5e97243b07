/*
 * Copies one opened file into another by handle, expanding SZDD data on the way. Opening puts a
 * record into a table shared by the process; LZCopy looks both records up, picks expansion or
 * plain copy by the source's first bytes, and then commits the target. Until that commit the
 * output exists only as a temporary file, which LZClose throws away if no copy succeeded. Each
 * opened handle therefore needs its LZClose, after the copy.
 */
#include "LzExpand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <mspack.h>

#include "FileSync.h"
#include "TemporaryFile.h"

namespace {

struct TLzFile {
    std::string Path;
    int Descriptor = -1;
    bool Target = false;
    TTemporaryFile Temporary;  // targets only
    // Set once the temporary file has taken the target's name; from then on the handle accepts no
    // further copy and LZClose has nothing to discard.
    bool Committed = false;
};

// Open files by handle. Handles may be used from several threads, each on its own files.
class TLzFiles {
public:
    int Add(TLzFile file)
    {
        std::lock_guard lock(mutex_);
        // The counter only goes up, so the number of a closed handle does not come to mean a newer
        // file.
        const int handle = next_++;
        files_[handle] = std::make_shared<TLzFile>(std::move(file));
        return handle;
    }

    // The shared pointer keeps the record alive for the caller even if another thread removes the
    // handle meanwhile; the lock covers the table, not the record.
    std::shared_ptr<TLzFile> Find(int handle)
    {
        std::lock_guard lock(mutex_);
        const auto found = files_.find(handle);
        return found == files_.end() ? nullptr : found->second;
    }

    std::shared_ptr<TLzFile> Remove(int handle)
    {
        std::lock_guard lock(mutex_);
        const auto found = files_.find(handle);
        if (found == files_.end()) return nullptr;
        std::shared_ptr<TLzFile> file = found->second;
        files_.erase(found);
        return file;
    }

private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<TLzFile>> files_;
    int next_ = 0;
};

TLzFiles& OpenFiles()
{
    static TLzFiles files;
    return files;
}

int OpenSource(const std::string& fileName)
{
    const int descriptor = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return LZERROR_BADINHANDLE;
    struct stat info;
    // A folder can be opened for reading too, so it has to be turned away here rather than at the
    // first read.
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        return LZERROR_BADINHANDLE;
    }
    return OpenFiles().Add({fileName, descriptor, false, {}, false});
}

int OpenTarget(const std::string& fileName)
{
    TTemporaryFile temporary = CreateTemporaryFor(fileName);
    if (temporary.Descriptor < 0) return LZERROR_BADOUTHANDLE;
    // Read out before temporary is moved into the record.
    const int descriptor = temporary.Descriptor;
    return OpenFiles().Add({fileName, descriptor, true, std::move(temporary), false});
}

// Compares device and inode, so links and different spellings of one path are recognised. A path
// that does not exist yet, as with a new target, gives false.
bool SameFile(int descriptor, const std::string& path)
{
    struct stat open;
    struct stat named;
    return ::fstat(descriptor, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool IsSzdd(int descriptor)
{
    static const unsigned char signature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
    unsigned char head[8];
    // pread leaves the file position alone. A file shorter than 8 bytes cannot fill head and
    // counts as plain.
    const ssize_t n = ::pread(descriptor, head, sizeof head, 0);
    return n == sizeof head && std::memcmp(head, signature, sizeof head) == 0;
}

long CopyPlain(int source, int target)
{
    std::vector<char> buffer(1 << 16);
    long total = 0;
    off_t offset = 0;
    for (;;) {
        // Reading by an own offset starts at the beginning whatever the descriptor's position, so
        // one source can be copied more than once. A file of 65537 bytes takes reads of 65536, 1
        // and 0 bytes.
        const ssize_t n = ::pread(source, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return LZERROR_READ;
        if (n == 0) return total;
        // write may take only part of the block, so the rest is offered again; a write of 0 bytes
        // is an error, or the loop might not end.
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = ::write(target, buffer.data() + done, static_cast<size_t>(n - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return LZERROR_WRITE;
            done += written;
        }
        offset += n;
        total += static_cast<long>(n);
    }
}

int ErrorOfMspack(int error)
{
    switch (error) {
    case MSPACK_ERR_OPEN:
    case MSPACK_ERR_READ:
    case MSPACK_ERR_SEEK: return LZERROR_READ;
    case MSPACK_ERR_WRITE: return LZERROR_WRITE;
    case MSPACK_ERR_NOMEMORY: return LZERROR_GLOBALLOC;
    default: return LZERROR_UNKNOWNALG;
    }
}

off_t FileSize(int descriptor)
{
    struct stat info;
    return ::fstat(descriptor, &info) == 0 ? info.st_size : -1;
}

// The expander writes by file name, so the expansion goes to a name of the target's temporary
// file.
long ExpandSzdd(const TLzFile& source, const TLzFile& target)
{
    msszdd_decompressor* expander = mspack_create_szdd_decompressor(nullptr);
    if (expander == nullptr) return LZERROR_GLOBALLOC;
    long result = LZERROR_UNKNOWNALG;
    if (msszddd_header* header = expander->open(expander, source.Path.c_str())) {
        // An empty file has nothing to expand; the expander would still produce a byte.
        const int error = header->length == 0
                              ? MSPACK_ERR_OK
                              : expander->extract(expander, header, ReopenPath(target.Temporary).c_str());
        // The length is read here because closing below releases the header.
        result = error == MSPACK_ERR_OK ? static_cast<long>(header->length) : ErrorOfMspack(error);
        // The expander stops quietly where the data ends; a truncated file falls short.
        if (result >= 0 && FileSize(target.Descriptor) != header->length) result = LZERROR_READ;
        expander->close(expander, header);
    } else {
        result = ErrorOfMspack(expander->last_error(expander));
    }
    mspack_destroy_szdd_decompressor(expander);
    return result;
}

// Flushes first and renames second, so the target's name is not given to data that failed to
// flush. Either failure leaves Committed false, and LZClose then discards the temporary file.
bool Commit(TLzFile& target)
{
    if (!FlushBeforePutInPlace(target.Descriptor, target.Path)) return false;
    if (!PutInPlace(target.Temporary, target.Path)) return false;
    target.Committed = true;
    return true;
}

}  // namespace

int LZOpenFileA(const std::string& fileName, unsigned style)
{
    // The style must match exactly: OF_CREATE or OF_WRITE alone is refused.
    if (style == (OF_CREATE | OF_WRITE)) return OpenTarget(fileName);
    if (style == OF_READ) return OpenSource(fileName);
    return LZERROR_BADVALUE;
}

long LZCopy(int source, int target)
{
    const std::shared_ptr<TLzFile> input = OpenFiles().Find(source);
    // A negative number from a failed open is not in the table, so it ends here or at the target
    // check without a test of its own.
    if (!input || input->Target) return LZERROR_BADINHANDLE;
    const std::shared_ptr<TLzFile> output = OpenFiles().Find(target);
    if (!output || !output->Target || output->Committed) return LZERROR_BADOUTHANDLE;
    if (SameFile(input->Descriptor, output->Path)) return LZERROR_BADVALUE;
    const long result = IsSzdd(input->Descriptor) ? ExpandSzdd(*input, *output)
                                                  : CopyPlain(input->Descriptor, output->Descriptor);
    // A result of 0 is a success as well: an empty source puts an empty target in place.
    if (result >= 0 && !Commit(*output)) return LZERROR_WRITE;
    return result;
}

void LZClose(int handle)
{
    // Taking the record out of the table first makes a second close of the same handle do nothing.
    const std::shared_ptr<TLzFile> file = OpenFiles().Remove(handle);
    if (!file) return;
    ::close(file->Descriptor);
    if (file->Target && !file->Committed) DiscardTemporary(file->Temporary);
}
