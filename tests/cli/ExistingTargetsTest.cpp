/*
 * Runs the command-line program on sources whose target already exists and checks what becomes of
 * that target. Skipping, by default or on request, must leave the file's identity, bytes and time
 * stamp alone while other sources are still converted; overwriting must replace it with the real
 * picture.
 */
#include <sys/stat.h>

#include "CliProgramFixture.h"
#include "PictureOracles.h"

namespace {

// A target from an earlier day: old bytes and a time stamp a rewrite would change.
constexpr timespec OldTime{1000000000, 0};
const std::string OldBytes = "not a picture";

struct stat StatusOf(const std::string& path)
{
    struct stat info {};
    // A function that returns a value cannot use ASSERT, so after a failure the caller gets a
    // zeroed status.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

}  // namespace

TEST_F(CliProgramTest, SkipNeverTouchesAnExistingTarget)
{
    const std::string source = CopySource(TestData + "/bmp/v3-24bit.bmp", "a.bmp");
    const std::string other = CopySource(TestData + "/bmp/v3-8bit.bmp", "b.bmp");
    const std::string target = out.File("a.png");
    for (const bool explicitSkip : {false, true}) {
        // Otherwise the second pass would find the first pass's b.png and skip it too.
        std::filesystem::remove(out.File("b.png"));
        WriteBytes(target, {OldBytes.begin(), OldBytes.end()});
        const timespec times[] = {OldTime, OldTime};
        // The time is set after the bytes, because writing them updates it.
        ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
        const struct stat before = StatusOf(target);

        std::vector<std::string> arguments = {"--to", "png", "--jobs", "2", source, other};
        if (explicitSkip) arguments.insert(arguments.begin(), {"--exist", "skip"});
        const TCliResult run = Convert(arguments);

        EXPECT_EQ(run.Status, 0) << run.Err;
        const struct stat after = StatusOf(target);
        // A new file renamed over the target would have another inode, even with the same bytes
        // and time.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, OldTime.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, OldTime.tv_nsec);
        const std::vector<uint8_t> bytes = ReadBytes(target);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), OldBytes);
        EXPECT_TRUE(DecodePng(out.File("b.png")).Read) << "the other file is converted";
        EXPECT_NE(run.Err.find("skipped: " + source + " -> " + target), std::string::npos) << run.Err;
    }
}

TEST_F(CliProgramTest, OverwriteReplacesAnExistingTarget)
{
    const std::string source = CopySource(TestData + "/bmp/v3-24bit.bmp", "a.bmp");
    WriteBytes(out.File("a.png"), {OldBytes.begin(), OldBytes.end()});
    const TCliResult run = Convert({"--to", "png", "--exist", "overwrite", source});
    EXPECT_EQ(run.Status, 0) << run.Err;
    const TDecoded png = DecodePng(out.File("a.png"));
    ASSERT_TRUE(png.Read);
    EXPECT_EQ(png.Rgba, ExpectedPixels(TestData + "/bmp/v3-24bit.rgba", 9, 5).Rgba);
    // No temporary file may stay beside the replaced target.
    EXPECT_EQ(out.Names().size(), 1u);
}
