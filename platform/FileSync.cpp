#include "FileSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "Exceptions.h"
#include "Paths.h"

namespace {

// One open file per file system: syncfs flushes the file system the descriptor lies on.
struct TUnsyncedFileSystem {
    int Descriptor = -1;
    std::string Folder;  // for the message when the flush fails
};

std::atomic<TSyncPolicy> policy{TSyncPolicy::Each};
std::mutex unsyncedLock;
std::map<dev_t, TUnsyncedFileSystem> unsynced;

bool TargetExists(const std::string& target)
{
    struct stat info;
    return ::lstat(target.c_str(), &info) == 0;
}

// Keeps a descriptor of the file's file system for the batch's flush; when none can be kept the
// file is flushed now instead.
bool NoteUnsynced(int descriptor, const std::string& target)
{
    struct stat info;
    if (::fstat(descriptor, &info) != 0) return false;
    const std::lock_guard lock(unsyncedLock);
    if (unsynced.contains(info.st_dev)) return true;
    const int kept = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) return ::fsync(descriptor) == 0;
    const std::string folder = ExtractFilePath(target);
    unsynced.emplace(info.st_dev, TUnsyncedFileSystem{kept, folder.empty() ? "." : folder});
    return true;
}

}  // namespace

void SetSyncPolicy(TSyncPolicy value)
{
    policy = value;
}

TSyncPolicy SyncPolicy()
{
    return policy;
}

bool FlushBeforePutInPlace(int descriptor, const std::string& target)
{
    switch (policy.load()) {
    case TSyncPolicy::None: return true;
    case TSyncPolicy::Batch:
        if (!TargetExists(target)) return NoteUnsynced(descriptor, target);
        break;
    case TSyncPolicy::Each: break;
    }
    return ::fsync(descriptor) == 0;
}

void SyncWrittenFileSystems()
{
    std::map<dev_t, TUnsyncedFileSystem> pending;
    {
        const std::lock_guard lock(unsyncedLock);
        pending.swap(unsynced);
    }
    std::string failedFolder;
    int failure = 0;
    for (const auto& [device, fileSystem] : pending) {
        if (::syncfs(fileSystem.Descriptor) != 0 && failure == 0) {
            failure = errno;
            failedFolder = fileSystem.Folder;
        }
        ::close(fileSystem.Descriptor);
    }
    if (failure != 0)
        throw EWriteError(Format("cannot flush the files written to %s", failedFolder.c_str()),
                          SystemErrorText(failure));
}

bool HasUnsyncedFiles()
{
    const std::lock_guard lock(unsyncedLock);
    return !unsynced.empty();
}
