// When written targets reach the disk. A file that replaces another is flushed before it takes
// the old one's place, since the old content is lost with it; a new file risks nothing it
// replaces, so by default new files are flushed together, one file-system flush per batch, which
// costs far less than a flush per file.
#pragma once

#include <string>

enum class TSyncPolicy {
    Each,   // every file is flushed before it is put in place
    Batch,  // replacements at once, new files at SyncWrittenFileSystems
    None,   // nothing is flushed: the system writes the files back in its own time
};

// Process-wide: the kernel's write-back is too. Each until a program chooses otherwise, so that
// a caller that never ends a batch keeps every file flushed.
void SetSyncPolicy(TSyncPolicy policy);
TSyncPolicy SyncPolicy();

// For a complete temporary file about to be put in place of target: flushes it now or notes its
// file system for SyncWrittenFileSystems, as the policy says. False, with errno set, when the
// flush fails.
bool FlushBeforePutInPlace(int descriptor, const std::string& target);

// Flushes every file system that took new files since the last call (syncfs). Raises
// EWriteError naming the folder when one fails: its files may not be on the disk.
void SyncWrittenFileSystems();

// Whether new files wait for SyncWrittenFileSystems.
bool HasUnsyncedFiles();
