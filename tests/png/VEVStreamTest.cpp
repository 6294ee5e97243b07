// The engine bases: the buffered reads and writes at their edges, the MacBinary skip, the
// stream position after a read and the progress stages.
#include <gtest/gtest.h>

#include <functional>
#include <algorithm>

#include "Exceptions.h"
#include "GLDPNG.h"
#include "PngFiles.h"
#include "TempDir.h"
#include "VEVStream.h"

namespace {

// A format whose decoding is the test's script.
class TScriptedReader : public TGLDCustomReadStream {
public:
    // ReadImage calls this through DecodeImage. Calling an empty std::function throws
    // std::bad_function_call, so a test that leaves Script unset relies on decoding not being
    // reached.
    std::function<void(TScriptedReader&)> Script;

protected:
    void DecodeImage() override { Script(*this); }
};

// The encoding counterpart: WriteImage runs the script, and bytes still buffered when it returns
// normally go to the stream afterwards.
class TScriptedWriter : public TGLDCustomWriteStream {
public:
    std::function<void(TScriptedWriter&)> Script;

protected:
    void EncodeImage() override { Script(*this); }
};

// Test data whose bytes depend on their index. The step of 7 is odd, so each full block of 256
// holds every byte value once, and i / 256 shifts the next block by one: data[0] is 0 while
// data[256] is 1793 cut to a byte, which is 1.
TBytes Counting(size_t size)
{
    TBytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return data;
}

TEST(EngineBases, TargetsOtherThanBitmapsAreRefused)
{
    // A TPersistent-style target that is no bitmap has to be turned away before the script runs,
    // since both scripts here are empty.
    TGLDPNG png;
    TMemoryStream stream;
    TScriptedReader reader;
    try {
        reader.ReadImage(&png, stream, 0);
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "LoadFromStream: Not Used GraphicClass");
    }
    TScriptedWriter writer;
    try {
        writer.WriteImage(&png, stream);
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "SaveToStream: Not Used GraphicClass");
    }
}

TEST(EngineBases, EmptyStreamEndsTheDataAndLeavesTheBitmap)
{
    TBitmap bitmap;
    bitmap.SetSize(3, 3);
    TMemoryStream stream;
    TScriptedReader reader;
    bool decoded = false;
    // The flag shows that DecodeImage is skipped altogether when there is not one byte to read;
    // the bitmap then keeps its 3 by 3 size.
    reader.Script = [&](TScriptedReader&) { decoded = true; };
    reader.ReadImage(&bitmap, stream, 0);
    EXPECT_TRUE(reader.EndOfData());
    EXPECT_FALSE(decoded);
    EXPECT_EQ(bitmap.Width(), 3);
}

// The read paths of a file stream (through the buffer) and of a memory stream (in place).
class BufferedReads : public testing::TestWithParam<bool> {
protected:
    // Runs one script over the bytes from start on, with the stream kind chosen by the test
    // parameter. A size of 0 sets no limit of its own: the tests passing it read through to the
    // end of the data.
    void Read(const TBytes& data, int64_t start, int64_t size,
              const std::function<void(TScriptedReader&)>& script)
    {
        TBitmap bitmap;
        TScriptedReader reader;
        reader.Script = script;
        if (GetParam()) {
            TempDir dir;
            WriteBytes(dir.File("data"), data);
            // Declared after dir, so the stream is destroyed, and the file closed, before the
            // directory object goes.
            TFileStream stream(dir.File("data"), fmOpenRead);
            stream.SetPosition(start);
            reader.ReadImage(&bitmap, stream, size);
            endPosition = stream.Position();
        } else {
            TMemoryViewStream stream(data.data(), static_cast<int64_t>(data.size()));
            stream.SetPosition(start);
            reader.ReadImage(&bitmap, stream, size);
            endPosition = stream.Position();
        }
    }
    // Kept in the fixture because the stream is gone once Read returns. It is set only after
    // ReadImage has finished, so it shows where the engine left the stream.
    int64_t endPosition = 0;
};

TEST_P(BufferedReads, ValueStraddlingTheBufferEndAtTheEndOfTheData)
{
    const TBytes data = Counting(65538);
    uint32_t value = 0;
    Read(data, 0, 0, [&](TScriptedReader& r) {
        r.SkipBytes(65534);
        // 65534 + 4 = 65538, so the value takes exactly the last four bytes. Using up the data
        // does not yet count as its end; the next read, which finds nothing, sets EndOfData.
        value = r.ReadLongBE();
        EXPECT_FALSE(r.EndOfData());
        EXPECT_EQ(r.ReadByte(), 0);
        EXPECT_TRUE(r.EndOfData());
    });
    EXPECT_EQ(value, LongBE(&data[65534]));
}

TEST_P(BufferedReads, LargeReadsCrossTheBufferAndValuesStayInStep)
{
    const TBytes data = Counting(300000);
    Read(data, 0, 0, [&](TScriptedReader& r) {
        EXPECT_EQ(r.ReadWordBE(), data[0] << 8 | data[1]);
        TBytes block(200001);
        r.ReadBytes(block.data(), static_cast<int64_t>(block.size()));
        EXPECT_TRUE(std::equal(block.begin(), block.end(), data.begin() + 2));
        // The offsets add up as 2 + 200001 + 70000 = 270003, where the next value starts, and its
        // four bytes bring the count to 270007.
        r.SkipBytes(70000);
        EXPECT_EQ(r.ReadLongBE(), LongBE(&data[270003]));
        EXPECT_EQ(r.Consumed(), 270007);
    });
    // The stream must stand after the last consumed byte, not after whatever a buffer has read
    // ahead, so that a caller can go on reading behind the image.
    EXPECT_EQ(endPosition, 270007);
}

TEST_P(BufferedReads, ReadsPastTheDataGiveZerosAndEndIt)
{
    const TBytes data = Counting(100);
    Read(data, 10, 50, [&](TScriptedReader& r) {
        EXPECT_EQ(r.DataSize(), 50);
        r.SkipBytes(48);
        // Two of the 50 bytes are left for a value of four. The result is a plain 0, not a value
        // built from those two bytes, and they stay unconsumed, so the count remains 48.
        EXPECT_EQ(r.ReadLongBE(), 0u);
        EXPECT_TRUE(r.EndOfData());
        // Nothing more is read once the data has ended.
        EXPECT_EQ(r.ReadByte(), 0);
        EXPECT_EQ(r.Consumed(), 48);
    });
    // Start 10 plus 48 consumed bytes; the limit of 50 would have ended at 60.
    EXPECT_EQ(endPosition, 58);
}

TEST_P(BufferedReads, SizeBeyondTheStreamIsCutToIt)
{
    const TBytes data = Counting(100);
    Read(data, 90, 5000, [&](TScriptedReader& r) {
        // Only 100 - 90 = 10 bytes follow the start, so the 5000 asked for shrink to 10. A read of
        // 11 is then one too many and ends the data.
        EXPECT_EQ(r.DataSize(), 10);
        TBytes rest(11);
        r.ReadBytes(rest.data(), 11);
        EXPECT_TRUE(r.EndOfData());
    });
}

TEST_P(BufferedReads, RequestForNothingStopsTheEngine)
{
    const TBytes data = Counting(100);
    Read(data, 0, 0, [&](TScriptedReader& r) {
        // A request for zero bytes puts the engine into its stopped state, which is separate from
        // the end of the data. Later calls do nothing; as data[0] is 0 anyway, it is the unchanged
        // count that proves it.
        r.ReadBytes(nullptr, 0);
        EXPECT_TRUE(r.Stopped());
        EXPECT_EQ(r.ReadByte(), 0);
        r.SkipBytes(5);
        EXPECT_EQ(r.Consumed(), 0);
    });
}

TEST_P(BufferedReads, MacBinaryHeaderIsSkipped)
{
    TBytes data = Counting(200);
    data[0] = 0;
    // The pattern puts 74 * 7 = 518, stored as 6, at this index. That nonzero byte matters to the
    // other tests, whose data also begins with 0 but must not pass for a MacBinary header.
    data[74] = 0;
    Read(data, 0, 0, [&](TScriptedReader& r) {
        EXPECT_TRUE(r.MacBinaryFound());
        // Reading starts behind the 128-byte header, at a byte of value 128, which cannot be
        // confused with the 0 at the start.
        EXPECT_EQ(r.ReadByte(), data[128]);
    });
    // Exactly 128 bytes are not a MacBinary file with data.
    data.resize(128);
    Read(data, 0, 0, [&](TScriptedReader& r) {
        EXPECT_FALSE(r.MacBinaryFound());
        EXPECT_EQ(r.ReadByte(), 0);
    });
}

// Each test runs twice, and the generator turns the parameter into the readable suffix File or
// Memory in the test name.
INSTANTIATE_TEST_SUITE_P(Streams, BufferedReads, testing::Bool(),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(EngineBases, FailedReadLeavesTheStreamAfterWhatWasConsumed)
{
    const TBytes data = Counting(50);
    TMemoryViewStream stream(data.data(), 50);
    TBitmap bitmap;
    TScriptedReader reader;
    reader.Script = [](TScriptedReader& r) {
        r.SkipBytes(7);
        throw EInvalidGraphic("stop");
    };
    EXPECT_THROW(reader.ReadImage(&bitmap, stream, 0), EInvalidGraphic);
    // The position is set on the exception path too: the seven skipped bytes count as consumed.
    EXPECT_EQ(stream.Position(), 7);
}

TEST(EngineBases, BitmapChangesAreHeldBackDuringARead)
{
    const TBytes data = Counting(10);
    TMemoryViewStream stream(data.data(), 10);
    TBitmap bitmap;
    int changes = 0;
    bitmap.OnChange = [&](TObject*) { ++changes; };
    TScriptedReader reader;
    reader.Script = [&](TScriptedReader&) { bitmap.SetSize(4, 4); };
    reader.ReadImage(&bitmap, stream, 0);
    EXPECT_EQ(changes, 0);
    // The handler must be in place again after the read, otherwise the resize below would go
    // unreported. The change made by the script is dropped, not delivered late.
    ASSERT_TRUE(bitmap.OnChange);
    bitmap.SetSize(5, 5);
    EXPECT_EQ(changes, 1);
}

TEST(EngineBases, WritesOfAtLeast65520BytesBypassTheBuffer)
{
    TBitmap bitmap;
    TMemoryStream stream;
    TScriptedWriter writer;
    const TBytes big = Counting(65520);
    writer.Script = [&](TScriptedWriter& w) {
        w.WriteBytes(big.data(), 65519);
        // One byte below the limit everything stays in the buffer, and TotalWritten does not count
        // it yet.
        EXPECT_EQ(w.BufferedBytes(), 65519);
        EXPECT_EQ(w.TotalWritten(), 0);
        w.WriteBytes(big.data(), 65520);
        // The earlier 65519 bytes must reach the stream before the large block does, or the output
        // would be out of order. Both are then counted: 65519 + 65520 = 131039.
        EXPECT_EQ(w.BufferedBytes(), 0);
        EXPECT_EQ(w.TotalWritten(), 65519 + 65520);
        // These four bytes are buffered again and reach the stream only when WriteImage finishes,
        // giving 131043 in all.
        w.WriteLongBE(0x01020304);
    };
    writer.WriteImage(&bitmap, stream);
    ASSERT_EQ(stream.Size(), 65519 + 65520 + 4);
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + 65519, stream.Memory()));
    EXPECT_TRUE(std::equal(big.begin(), big.end(), stream.Memory() + 65519));
    EXPECT_EQ(LongBE(stream.Memory() + 65519 + 65520), 0x01020304u);
}

TEST(EngineBases, BufferedBytesOfAFailedWriteAreDropped)
{
    TBitmap bitmap;
    TMemoryStream stream;
    TScriptedWriter writer;
    writer.Script = [](TScriptedWriter& w) {
        w.WriteLongBE(1);
        throw EInvalidGraphic("stop");
    };
    EXPECT_THROW(writer.WriteImage(&bitmap, stream), EInvalidGraphic);
    // The four bytes were still in the buffer when the script threw, so the stream never receives
    // them.
    EXPECT_EQ(stream.Size(), 0);
}

TEST(EngineBases, ProgressStagesFollowThePercent)
{
    TBitmap bitmap;
    std::vector<std::pair<TProgressStage, int>> reports;
    bitmap.OnProgress = [&](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw,
                            const TRect& r, const std::string& msg) {
        EXPECT_EQ(sender, &bitmap);
        EXPECT_FALSE(redraw);
        EXPECT_EQ(r, Rect(0, 0, 0, 0));
        EXPECT_EQ(msg, "");
        reports.emplace_back(stage, percent);
    };
    TMemoryStream stream;
    TScriptedWriter writer;
    writer.Script = [](TScriptedWriter& w) {
        w.BeginProgress();
        // The arguments are the total count and the share of the progress range. A share of 0, as
        // in the second stage, takes all that is left.
        w.StartStage(pkByCount, 10, 30);
        w.StepProgress(5);
        // Three steps in this stage give two reports, because a step that leaves the percent
        // unchanged is not reported.
        w.StepProgress(5);
        w.StepProgress(10);
        w.StartStage(pkByCount, 4, 0);
        w.StepProgress(2);
        w.StepProgress(4);
        w.EndProgress();
    };
    writer.WriteImage(&bitmap, stream);
    // Stages share 99 percent: 30 of it, then the remaining 69; only the end reports 100.
    const std::vector<std::pair<TProgressStage, int>> expected = {{psStarting, 0}, {psRunning, 14},
                                                                  {psRunning, 29}, {psRunning, 64},
                                                                  {psRunning, 99}, {psEnding, 100}};
    // 30 percent of 99 is 29.7, reported as 29, and half of it is 14.85, reported as 14. Half of
    // the remaining 69.3 on top of 29.7 gives 64.35, reported as 64.
    EXPECT_EQ(reports, expected);
}

TEST(EngineBases, ReadProgressCountsConsumedBytes)
{
    TBitmap bitmap;
    std::vector<int> percents;
    bitmap.OnProgress = [&](TObject*, TProgressStage, uint8_t percent, bool, const TRect&,
                            const std::string&) { percents.push_back(percent); };
    const TBytes data = Counting(1000);
    TMemoryViewStream stream(data.data(), 1000);
    TScriptedReader reader;
    reader.Script = [](TScriptedReader& r) {
        r.BeginProgress();
        r.StartStage(pkByPosition, 0, 50);
        r.SkipBytes(500);
        // In a stage by position the percent comes from the bytes consumed, here 500 of 1000, and
        // not from the argument.
        r.StepProgress(0);
        r.StartStage(pkByCount, 3, 0);
        r.StepProgress(7);
    };
    reader.ReadImage(&bitmap, stream, 0);
    // 49 of 99 for the bytes, half of them consumed; a count beyond the total reports the share.
    EXPECT_EQ(percents, (std::vector<int>{0, 24, 99}));
}

}  // namespace
