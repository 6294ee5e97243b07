/*
 * Checks when written files are flushed to disk under each sync policy, and how a failed flush is
 * reported. Files go through the atomic stream, the policy decides whether they are remembered as
 * unsynced, and SyncWrittenFileSystems flushes those and clears the record. The policy is shared
 * by the whole process, so the table test restores it after each row, and the failure test changes
 * it in a forked child only.
 */
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "Exceptions.h"
#include "FileSync.h"
#include "Streams.h"
#include "TempDir.h"

namespace {

const std::vector<uint8_t> Old = {'o', 'l', 'd'};
const std::vector<uint8_t> New = {'n', 'e', 'w'};

// Puts the policy back for the tests that follow; files left waiting are flushed.
class ScopedSyncPolicy {
public:
    // The old policy is read in the initializer list, before the body replaces it; the other way
    // round the destructor would restore the wrong one.
    explicit ScopedSyncPolicy(TSyncPolicy policy) : previous_(SyncPolicy()) { SetSyncPolicy(policy); }
    ~ScopedSyncPolicy()
    {
        SyncWrittenFileSystems();
        SetSyncPolicy(previous_);
    }

private:
    TSyncPolicy previous_;
};

void WriteAtomically(const std::string& target, const std::vector<uint8_t>& bytes)
{
    TAtomicFileStream stream(target);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Commit puts the bytes at the target; a stream destroyed without it leaves the target as it
    // was.
    stream.Commit();
}

// Makes every later syncfs of this process fail with EIO, as a disk that lost written pages does.
bool FailEverySyncfs()
{
    // The filter loads the system call's number. On SYS_syncfs it falls through to the EIO return;
    // on another number it skips one instruction and allows the call.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_syncfs, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The first call has to come first: without it the kernel refuses a filter from an
    // unprivileged process. An installed filter cannot be taken off again.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

// Which written files wait for the batch's flush: only new ones, and only under Batch. Every
// file is in place whole whatever the policy.
TEST(FileSync, OnlyNewFilesOfABatchWaitForItsFlush)
{
    struct Row {
        const char* name;
        TSyncPolicy policy;
        bool targetExists;
        bool waits;
    };
    const Row rows[] = {
        {"each, new file", TSyncPolicy::Each, false, false},
        {"each, replacement", TSyncPolicy::Each, true, false},
        {"batch, new file", TSyncPolicy::Batch, false, true},
        {"batch, replacement (flushed at once)", TSyncPolicy::Batch, true, false},
        {"none, new file", TSyncPolicy::None, false, false},
        {"none, replacement", TSyncPolicy::None, true, false},
    };
    for (const Row& row : rows) {
        TempDir dir;
        const std::string target = dir.File("out.bmp");
        // The old file is written before the row's policy takes hold, so the write under test is
        // the second one.
        if (row.targetExists) WriteAtomically(target, Old);
        const ScopedSyncPolicy policy(row.policy);
        WriteAtomically(target, New);
        EXPECT_EQ(HasUnsyncedFiles(), row.waits) << row.name;
        EXPECT_EQ(ReadBytes(target), New) << row.name;
        SyncWrittenFileSystems();
        EXPECT_FALSE(HasUnsyncedFiles()) << row.name << ": the batch's flush leaves nothing waiting";
    }
}

TEST(FileSync, AFailedFlushOfTheBatchNamesTheFolder)
{
    TempDir dir;
    // The filter lasts as long as its process, so it goes into a child and the tests that follow
    // keep a working syncfs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetSyncPolicy(TSyncPolicy::Batch);
        // A new file under Batch stays waiting, which gives the flush below something to fail on.
        WriteAtomically(dir.File("out.bmp"), New);
        if (!FailEverySyncfs()) ::_exit(3);
        try {
            SyncWrittenFileSystems();
        } catch (const EWriteError& error) {
            // The message must hold both the folder's path and the system's text for EIO. Leaving
            // by _exit runs no destructors, so the child does not destroy its copy of dir while
            // the parent still uses the folder.
            const std::string text = error.what();
            ::_exit(text.find(dir.File("")) != std::string::npos &&
                            text.find(SystemErrorText(EIO)) != std::string::npos
                        ? 0
                        : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the failed flush passed in silence; 2: its message lacks the folder or the reason; "
           "3: the filter could not be installed";
}
