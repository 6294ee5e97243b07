/*
 * Runs the LZ file service from open through copy to close and checks the copied bytes, the result
 * codes and what is left in the folder. Compressed sources are expanded and other files copied as
 * they are. Failures come back as negative codes, and an existing target must then keep its old
 * content with no temporary file beside it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "LzExpand.h"
#include "TempDir.h"

namespace {

const std::string Fixtures = std::string(VESK_TEST_DATA_DIR) + "/lz/";

// Copies source to target through the service and closes both; the copy's result.
long Expand(const std::string& source, const std::string& target)
{
    // The output is opened first, even where it is the source itself; the row for that case shows
    // that opening does not empty the file. A failed open gives a negative code, which goes to
    // LZCopy unfiltered, so that the copy's result reports it. Such codes are not handles and are
    // not closed.
    const int output = LZOpenFileA(target, OF_CREATE | OF_WRITE);
    const int input = LZOpenFileA(source, OF_READ);
    const long result = LZCopy(input, output);
    if (output >= 0) LZClose(output);
    if (input >= 0) LZClose(input);
    return result;
}

}  // namespace

TEST(LzExpand, ExpandsWhatAnIndependentCompressorWrote)
{
    // Each name stands for a pair: the .bin_ file is the compressed form of the .orig file. For
    // "empty" the result 0 is a success, as errors are negative.
    for (const char* name : {"empty", "one", "short", "text", "binary", "repeat"}) {
        TempDir dir;
        const std::vector<uint8_t> original = ReadBytes(Fixtures + name + ".orig");
        EXPECT_EQ(Expand(Fixtures + name + ".bin_", dir.File("out")), static_cast<long>(original.size())) << name;
        EXPECT_EQ(ReadBytes(dir.File("out")), original) << name;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"}) << name;
    }
}

TEST(LzExpand, CopiesOtherFilesUnchanged)
{
    TempDir dir;
    std::vector<uint8_t> data(200000);
    // The values repeat after 256 bytes, since 7 is odd: byte 36 is 252 and byte 37 is 259 - 256 =
    // 3. A block lost or moved by another distance shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    WriteBytes(dir.File("plain"), data);
    WriteBytes(dir.File("target"), {'o', 'l', 'd'});
    EXPECT_EQ(Expand(dir.File("plain"), dir.File("target")), 200000);
    EXPECT_EQ(ReadBytes(dir.File("target")), data);
}

TEST(LzExpand, FailuresAreNegativeAndLeaveNoPartialFile)
{
    TempDir dir;
    std::vector<uint8_t> truncated = ReadBytes(Fixtures + "binary.bin_");
    // The half that remains still counts as compressed, so the copy must report a read error and
    // not pass the bytes on as a plain file.
    truncated.resize(truncated.size() / 2);
    WriteBytes(dir.File("truncated.bin_"), truncated);
    std::vector<uint8_t> corrupt = ReadBytes(Fixtures + "text.bin_");
    corrupt[8] = 'B';  // unknown compression mode
    WriteBytes(dir.File("corrupt.bin_"), corrupt);
    WriteBytes(dir.File("plain"), {'p'});
    ::mkdir(dir.File("locked").c_str(), 0500);

    struct Row {
        const char* name;
        std::string source;
        std::string target;
        long result;
    };
    const Row rows[] = {
        {"truncated", dir.File("truncated.bin_"), dir.File("out"), LZERROR_READ},
        {"corrupt", dir.File("corrupt.bin_"), dir.File("out"), LZERROR_UNKNOWNALG},
        {"missing source", dir.File("missing"), dir.File("out"), LZERROR_BADINHANDLE},
        {"folder as source", dir.File("locked"), dir.File("out"), LZERROR_BADINHANDLE},
        {"missing folder", dir.File("plain"), dir.File("none/out"), LZERROR_BADOUTHANDLE},
        {"target is the source", dir.File("plain"), dir.File("plain"), LZERROR_BADVALUE},
    };
    for (const Row& row : rows) {
        // Each row starts with a fresh old target, so damage done by one row cannot hide in the
        // next.
        WriteBytes(dir.File("out"), {'o', 'l', 'd'});
        EXPECT_EQ(Expand(row.source, row.target), row.result) << row.name;
        EXPECT_EQ(ReadBytes(dir.File("out")), (std::vector<uint8_t>{'o', 'l', 'd'})) << row.name;
        EXPECT_EQ(ReadBytes(dir.File("plain")), std::vector<uint8_t>{'p'}) << row.name;
        // The five are truncated.bin_, corrupt.bin_, plain, locked and out.
        EXPECT_EQ(dir.Names().size(), 5u) << row.name << ": no temporary file is left";
    }
    // Root may write into the folder despite its mode 0500, so this case holds for other users
    // only.
    if (::geteuid() != 0) {
        EXPECT_EQ(Expand(dir.File("plain"), dir.File("locked/out")), LZERROR_BADOUTHANDLE);
    }
}

TEST(LzExpand, HandlesThatAreErrorsFailTheCopy)
{
    TempDir dir;
    WriteBytes(dir.File("plain"), {'p'});
    const int input = LZOpenFileA(dir.File("plain"), OF_READ);
    // An error code passed as a handle comes back as the result, on the output side here and on
    // the input side below.
    EXPECT_EQ(LZCopy(input, LZERROR_BADOUTHANDLE), LZERROR_BADOUTHANDLE);
    EXPECT_EQ(LZCopy(LZERROR_BADINHANDLE, input), LZERROR_BADINHANDLE);
    // A mode the service does not take gives an error code in place of a handle.
    EXPECT_EQ(LZOpenFileA(dir.File("plain"), 0x42), LZERROR_BADVALUE);
    LZClose(input);
    // The handle is already closed here; the test gets past this line only if a second close is
    // harmless.
    LZClose(input);
}
