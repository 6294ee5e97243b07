/*
 * Checks the file, memory, view and atomic streams: transfers, positions, and the exceptions
 * raised when a file cannot be opened, read or written. WriteBuffer and ReadBuffer move the whole
 * count or raise. The atomic stream changes its target only on Commit, and system failures carry
 * the system's reason beside their message.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "Exceptions.h"
#include "Streams.h"
#include "TempDir.h"

TEST(Streams, FileStreamOpenFailuresNameTheFile)
{
    TempDir dir;
    const std::string missing = dir.File("missing.bmp");
    try {
        TFileStream stream(missing, fmOpenRead | fmShareDenyWrite);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "ファイル " + missing + " は開けません");
    }
    // A failure to create has its own class, apart from the failure to open for reading.
    EXPECT_THROW(TFileStream(dir.File("no/such/folder.bmp"), fmCreate), EFCreateError);
    // A folder is not a file to read.
    EXPECT_THROW(TFileStream(dir.File(""), fmOpenRead), EFOpenError);
}

TEST(Streams, WholeBufferTransfersRaiseOnShortCounts)
{
    TempDir dir;
    {
        // The inner block closes the written file before it is opened again for reading.
        TFileStream out(dir.File("a"), fmCreate);
        out.WriteBuffer("abcdef", 6);
        EXPECT_EQ(out.Size(), 6);
    }
    TFileStream in(dir.File("a"), fmOpenRead);
    char buffer[8] = {};
    // Reading 3 bytes from position 2 gives "cde" and ends at 5. One of the 6 bytes is left, so
    // asking for 2 more must raise.
    in.SetPosition(2);
    in.ReadBuffer(buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    EXPECT_EQ(in.Position(), 5);
    EXPECT_THROW(in.ReadBuffer(buffer, 2), EReadError);
    // The stream was opened for reading only, so the write must fail.
    EXPECT_THROW(in.WriteBuffer("x", 1), EWriteError);
}

TEST(Streams, MemoryStreamGrowsSeeksAndCopies)
{
    TMemoryStream stream;
    stream.WriteBuffer("hello", 5);
    // Moving past the end is allowed. The write at 8 makes the size 9, and the gap from 5 to 7 is
    // filled with zeros, as the check of byte 6 shows.
    stream.SetPosition(8);
    stream.WriteBuffer("!", 1);
    EXPECT_EQ(stream.Size(), 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 5), "hello");
    EXPECT_EQ(stream.Memory()[6], 0);
    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    stream.SetPosition(1);
    char two[2];
    stream.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "el");

    TMemoryStream copy;
    // A count of 0 copies the whole source from its start: the source stands at 3 after the read
    // above, yet 9 bytes arrive.
    EXPECT_EQ(copy.CopyFrom(stream, 0), 9);
    EXPECT_EQ(std::memcmp(copy.Memory(), stream.Memory(), 9), 0);

    // The view reads the stream's own memory without a copy, so that memory must outlive it and
    // stay where it is. Writing through the view is refused.
    TMemoryViewStream view(stream.Memory(), 5);
    EXPECT_THROW(view.WriteBuffer("x", 1), EWriteError);
    EXPECT_EQ(view.Memory(), stream.Memory());
}

TEST(Streams, AtomicStoreLeavesNothingBehindOnFailure)
{
    TempDir dir;
    const std::string target = dir.File("out.bmp");
    WriteBytes(target, {'o', 'l', 'd'});
    {
        TAtomicFileStream stream(target);
        stream.WriteBuffer("partial", 7);
        // Destroyed without Commit, as when a writer raises half-way.
    }
    // The target still has its old bytes, and the folder listing shows that the unfinished data
    // left no second file.
    EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bmp"});

    {
        TAtomicFileStream stream(target);
        stream.WriteBuffer("new", 3);
        stream.Commit();
    }
    EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bmp"});
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The stored file has the mode an ordinary new file would get: with a mask of 022 that is
    // 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

    EXPECT_THROW(TAtomicFileStream(dir.File("missing/out.bmp")), EFCreateError);
}

// Failures the system refuses keep their fixed message and carry the system's reason beside it;
// what() gives both, as the failure reports show them.
TEST(Streams, SystemFailuresCarryTheSystemsReason)
{
    TempDir dir;
    WriteBytes(dir.File("short"), {'a', 'b'});
    // With an error number the expected reason is the system's text for it; with 0 it is the text
    // in reason.
    struct Row {
        const char* covers;
        std::function<void()> fail;
        std::string message;
        int error;  // 0: no reason from the system
        std::string reason;
    };
    // /dev/full opens normally and refuses writes with ENOSPC, so that failure comes from the
    // write and not the open. The file in the last row holds 2 bytes where 4 are asked for; no
    // system call fails there, so the stream gives its own reason.
    const Row rows[] = {
        {"missing source", [&] { TFileStream(dir.File("missing.bmp"), fmOpenRead); },
         "ファイル " + dir.File("missing.bmp") + " は開けません", ENOENT, ""},
        {"folder as source", [&] { TFileStream(dir.File(""), fmOpenRead); },
         "ファイル " + dir.File("") + " は開けません", EISDIR, ""},
        {"create in a missing folder", [&] { TFileStream(dir.File("no/a.png"), fmCreate); },
         "ファイル " + dir.File("no/a.png") + " を作成できません", ENOENT, ""},
        {"atomic target in a missing folder", [&] { TAtomicFileStream{dir.File("no/a.png")}; },
         "ファイル " + dir.File("no/a.png") + " を作成できません", ENOENT, ""},
        {"full device", [] { TFileStream("/dev/full", fmOpenWrite).WriteBuffer("abc", 3); },
         "cannot write /dev/full", ENOSPC, ""},
        {"file ends early",
         [&] {
             char buffer[4];
             TFileStream(dir.File("short"), fmOpenRead).ReadBuffer(buffer, 4);
         },
         "ストリームの読み込みエラー", 0, "the data ends early"},
    };
    for (const Row& row : rows) {
        const std::string reason = row.error != 0 ? std::strerror(row.error) : row.reason;
        try {
            row.fail();
            ADD_FAILURE() << row.covers << ": no exception";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), row.message) << row.covers;
            EXPECT_EQ(e.Reason(), reason) << row.covers;
            EXPECT_EQ(std::string(e.what()), row.message + ": " + reason) << row.covers;
        }
    }
}
