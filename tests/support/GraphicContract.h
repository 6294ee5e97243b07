// What the icon and metafile classes share: they refuse to become bitmaps, keep their picture when
// a load fails, read a stream from its position, refuse huge files and copy only their own class.
// Each class's suite instantiates IconMetafileTest with its own row.
#pragma once

#include <memory>

#include "Bitmap.h"
#include "GraphicFixtures.h"

// Each row pairs a graphic class with two fixtures it can load and the message expected when it is
// assigned to a bitmap. The tests create graphics through the class reference, load them from
// memory and compare what they save with the fixture's bytes, so a class passes only if it writes
// a loaded file back unchanged. OtherFixture serves as the differing picture: damaged for the
// failed load, and intact as the content an assignment must replace.
struct TGraphicCase {
    const char* Name;
    TGraphicClass Class;
    const char* Fixture;
    const char* OtherFixture;
    const char* AssignError;
};

class IconMetafileTest : public testing::TestWithParam<TGraphicCase> {
protected:
    // A missing fixture records a failure in ReadFixture but does not stop the test; the load then
    // runs on empty bytes.
    std::unique_ptr<TGraphic> Loaded(const char* fixture)
    {
        std::unique_ptr<TGraphic> graphic = GetParam().Class->Create();
        LoadBytes(*graphic, ReadFixture(fixture));
        return graphic;
    }
};

TEST_P(IconMetafileTest, RefusesToAssignItselfToABitmap)
{
    const std::unique_ptr<TGraphic> graphic = Loaded(GetParam().Fixture);
    TBitmap bitmap;
    try {
        bitmap.Assign(graphic.get());
        // Reached only when Assign returns normally; FAIL also leaves the test body. An exception
        // of another type bypasses the handler and fails the test as well.
        FAIL() << "nothing raised";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), GetParam().AssignError);
    }
}

TEST_P(IconMetafileTest, FailedLoadKeepsThePreviousPicture)
{
    const Bytes file = ReadFixture(GetParam().Fixture);
    const std::unique_ptr<TGraphic> graphic = Loaded(GetParam().Fixture);
    const int width = graphic->Width();
    const int height = graphic->Height();
    int changes = 0;
    // Attached after the first load, so only notifications from the failing load would be counted.
    graphic->OnChange = [&](TObject*) { ++changes; };

    Bytes damaged = ReadFixture(GetParam().OtherFixture);
    // Only the last byte is missing, so a loader that replaces its picture before it has checked
    // the whole file would be caught by the comparisons below.
    damaged.resize(damaged.size() - 1);
    EXPECT_THROW(LoadBytes(*graphic, damaged), EInvalidGraphic);

    EXPECT_EQ(changes, 0);
    EXPECT_EQ(graphic->Width(), width);
    EXPECT_EQ(graphic->Height(), height);
    EXPECT_TRUE(SaveBytes(*graphic) == file) << "the previous file was not kept";
}

TEST_P(IconMetafileTest, ReadsTheRestOfTheStreamFromItsPosition)
{
    const Bytes file = ReadFixture(GetParam().Fixture);
    // Seven filler bytes precede the file; a loader that rewinds to 0 would meet 0xEE instead of
    // the header.
    Bytes container(7 + file.size(), 0xEE);
    std::copy(file.begin(), file.end(), container.begin() + 7);
    TMemoryViewStream stream(container.data(), static_cast<int64_t>(container.size()));
    stream.SetPosition(7);
    std::unique_ptr<TGraphic> graphic = GetParam().Class->Create();
    graphic->LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_TRUE(SaveBytes(*graphic) == file);
}

// Claims a size without holding any data, so that refusing happens before reading.
class TClaimingStream : public TStream {
public:
    explicit TClaimingStream(int64_t size) : size_(size) {}
    int64_t Read(void*, int64_t) override
    {
        // Fails the test even if the loader goes on to raise the expected error; the 0 returned
        // reads as end of data.
        ADD_FAILURE() << "read from a stream that should have been refused";
        return 0;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        // Seeking by 0 from the end yields the claimed size, though no data backs it.
        const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                             : origin == TSeekOrigin::soCurrent ? position_
                                                                : size_;
        position_ = base + offset;
        return position_;
    }

private:
    int64_t size_;
    int64_t position_ = 0;
};

TEST_P(IconMetafileTest, RefusesFilesOver256MiB)
{
    // 256 * 1048576 + 1 = 268435457 bytes, the smallest size above the limit.
    TClaimingStream stream((int64_t{256} << 20) + 1);
    std::unique_ptr<TGraphic> graphic = GetParam().Class->Create();
    EXPECT_THROW(graphic->LoadFromStream(stream), EInvalidGraphic);
    EXPECT_TRUE(graphic->Empty());
}

TEST_P(IconMetafileTest, EmptyGraphicCannotBeSaved)
{
    std::unique_ptr<TGraphic> graphic = GetParam().Class->Create();
    EXPECT_TRUE(graphic->Empty());
    TMemoryStream stream;
    EXPECT_THROW(graphic->SaveToStream(stream), EInvalidGraphic);
    // Nothing may reach the stream before the refusal.
    EXPECT_EQ(stream.Size(), 0);
}

TEST_P(IconMetafileTest, AssignCopiesTheSameClassAndNullEmpties)
{
    const std::unique_ptr<TGraphic> source = Loaded(GetParam().Fixture);
    const std::unique_ptr<TGraphic> copy = Loaded(GetParam().OtherFixture);
    int changes = 0;
    copy->OnChange = [&](TObject*) { ++changes; };

    copy->Assign(source.get());
    EXPECT_EQ(copy->Width(), source->Width());
    EXPECT_EQ(copy->Height(), source->Height());
    EXPECT_TRUE(SaveBytes(*copy) == ReadFixture(GetParam().Fixture));

    copy->Assign(nullptr);
    EXPECT_TRUE(copy->Empty());
    EXPECT_EQ(copy->Width(), 0);
    // One notification for the copy and one for the emptying; the loads came before the handler
    // was attached.
    EXPECT_EQ(changes, 2);
}

