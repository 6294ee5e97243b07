/*
 * Checks the temporary files behind the target writers: creating them, putting them in place,
 * discarding them, and what a killed process leaves. A file is created for a target, written
 * through its descriptor, then renamed or linked into place or dropped; the caller closes the
 * descriptor afterwards. The atomic stream and the LZ service are run over the same limits, long
 * names and sudden death.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "Exceptions.h"
#include "LzExpand.h"
#include "Streams.h"
#include "TempDir.h"
#include "TemporaryFile.h"

namespace {

const std::vector<uint8_t> Old = {'o', 'l', 'd'};
const std::vector<uint8_t> New = {'n', 'e', 'w'};

// The longest name a folder entry may have, and the 248-byte name a temporary name 8 bytes
// longer than its target would push past it.
const std::string LongestName = std::string(251, 'n') + ".bmp";
// 244 + 4 bytes make 248, and 8 more would make 256, one past the 255 bytes that LongestName fills
// with 251 + 4.
const std::string Name248 = std::string(244, 'n') + ".bmp";

// A failed ASSERT returns from this helper only, not from the test that called it, and it needs a
// function returning void.
void WriteAll(int descriptor, const std::vector<uint8_t>& bytes)
{
    ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

}  // namespace

// Both kinds of temporary file, over a missing and an existing target, put in place or dropped.
TEST(TemporaryFile, TargetsAppearWholeOrNotAtAll)
{
    struct Row {
        const char* name;
        // CreateTemporaryFor uses a file without a name where the file system has them;
        // CreateNamedTemporaryFor gives the file a name in any case.
        std::function<TTemporaryFile(const std::string&)> create;
        std::string target;
        bool existing;
        bool commit;
    };
    const Row rows[] = {
        {"unnamed, new target", CreateTemporaryFor, "out.bmp", false, true},
        {"unnamed, over a target", CreateTemporaryFor, "out.bmp", true, true},
        {"unnamed, dropped", CreateTemporaryFor, "out.bmp", true, false},
        {"unnamed, longest name over a target", CreateTemporaryFor, LongestName, true, true},
        {"named, new target", CreateNamedTemporaryFor, "out.bmp", false, true},
        {"named, over a target", CreateNamedTemporaryFor, "out.bmp", true, true},
        {"named, dropped", CreateNamedTemporaryFor, "out.bmp", true, false},
        {"named, longest name", CreateNamedTemporaryFor, LongestName, false, true},
    };
    for (const Row& row : rows) {
        TempDir dir;
        const std::string target = dir.File(row.target);
        if (row.existing) WriteBytes(target, Old);
        // The returned value does not close its descriptor, so each path through the row ends in
        // the close below.
        const TTemporaryFile file = row.create(target);
        ASSERT_GE(file.Descriptor, 0) << row.name;
        WriteAll(file.Descriptor, New);
        if (row.commit) {
            // This must come before the close: a file without a name is gone once its last
            // descriptor is closed.
            EXPECT_TRUE(PutInPlace(file, target)) << row.name << ": " << std::strerror(errno);
        } else {
            DiscardTemporary(file);
        }
        ::close(file.Descriptor);
        // The dropped rows all start with an existing target, so there the old bytes must still be
        // in it.
        const std::vector<uint8_t> expected = row.commit ? New : Old;
        EXPECT_EQ(ReadBytes(target), expected) << row.name;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{row.target}) << row.name << ": nothing else is left";
        struct stat info;
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // A dropped row still has the file WriteBytes made, so the mode is checked only where the
        // temporary file became the target.
        if (row.commit) {
            EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << row.name;
        }
    }
}

TEST(TemporaryFile, NamedFilesAreShortAndHidden)
{
    TempDir dir;
    const TTemporaryFile file = CreateNamedTemporaryFor(dir.File(LongestName));
    ASSERT_GE(file.Descriptor, 0);
    const std::string name = file.Name.substr(file.Name.rfind('/') + 1);
    EXPECT_EQ(name[0], '.') << name;
    // The target's name already has 255 bytes, so the temporary name must not be built by adding
    // to it.
    EXPECT_LE(name.size(), 16u) << name;
    // A named file is reopened by its own name.
    EXPECT_EQ(ReopenPath(file), file.Name);
    DiscardTemporary(file);
    ::close(file.Descriptor);
    EXPECT_TRUE(dir.Names().empty());
}

// A writer killed half-way leaves no file, where the file system has unnamed files.
TEST(TemporaryFile, AKilledWriterLeavesNothingBehind)
{
    TempDir dir;
    // An empty Name shows that the file system gave a file without a name. Where it did not, a
    // killed writer would leave its named file behind, and the test is skipped.
    const TTemporaryFile probe = CreateTemporaryFor(dir.File("probe"));
    const bool unnamed = probe.Name.empty();
    DiscardTemporary(probe);
    ::close(probe.Descriptor);
    if (!unnamed) GTEST_SKIP() << "the test folder's file system has no unnamed files";

    WriteBytes(dir.File("kept.bmp"), Old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Both writers are still open when the signal comes: the stream has no Commit and the LZ
        // target no LZClose. SIGKILL cannot be caught, so no destructor or handler gets to tidy
        // up, and the kernel alone must make the files vanish.
        TAtomicFileStream stream(dir.File("kept.bmp"));
        stream.WriteBuffer("partial", 7);
        LZOpenFileA(dir.File("expanded"), OF_CREATE | OF_WRITE);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Shows that the child died by the signal and did not end earlier in some other way.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"kept.bmp"});
    EXPECT_EQ(ReadBytes(dir.File("kept.bmp")), Old);
}

// The atomic stream and the LZ service both write every legal name.
TEST(TemporaryFile, EveryTargetWriterTakesTheLongestNames)
{
    for (const std::string& name : {Name248, LongestName}) {
        TempDir dir;
        {
            TAtomicFileStream stream(dir.File(name));
            stream.WriteBuffer(New.data(), 3);
            stream.Commit();
        }
        EXPECT_EQ(ReadBytes(dir.File(name)), New) << name.size();

        WriteBytes(dir.File("source"), Old);
        // The LZ target gets a folder of its own, so the count below sees neither the source nor
        // the file the stream wrote.
        TempDir expanded;
        const int target = LZOpenFileA(expanded.File(name), OF_CREATE | OF_WRITE);
        const int source = LZOpenFileA(dir.File("source"), OF_READ);
        // Old has 3 bytes and is not compressed, so the service copies it unchanged and returns 3.
        EXPECT_EQ(LZCopy(source, target), 3) << name.size();
        LZClose(target);
        LZClose(source);
        EXPECT_EQ(ReadBytes(expanded.File(name)), Old) << name.size();
        EXPECT_EQ(expanded.Names().size(), 1u);
    }
}
