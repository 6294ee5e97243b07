/*
 * Loads small made-up pictures through TSPIBitmap, or through the TInSPIAble beneath it, and
 * checks which plug-ins were asked, in what order and with what data. A typical test fills the one
 * collection with UseModules, writes a file, loads it, then compares the pixels, the plug-ins'
 * journal and the progress reports. Pixel values depend on the id of the module that decoded them,
 * so a matching picture also tells who read it. The journal adds up over loads, so tests that load
 * again clear it first when they compare it from its start.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "FileFormats.h"
#include "Paths.h"
#include "Picture.h"
#include "Sanitizers.h"
#include "SPIBmp.h"
#include "SpiTestSupport.h"
#include "Streams.h"
#include "TempDir.h"

namespace {

// One call of a progress handler. The percentage is widened to int because a failed expectation
// would print a uint8_t as a character.
struct Report {
    TProgressStage stage;
    int percent;
    bool redraw;
    TRect rect;
};

// A collection of the test plug-ins named, in that order, and a folder for the files.
class SPIBitmapTest : public testing::Test {
protected:
    // The order of the names is the order in which the modules get their turn. The journal is
    // cleared last, so whatever loading the plug-ins wrote to it is gone before a test's first
    // picture.
    void UseModules(std::initializer_list<const char*> variants)
    {
        for (const char* variant : variants) spis_->Add(CreateSPI(TestPluginFile(variant)));
        ClearPluginJournal();
    }
    // The cast is unchecked: the index must be in range and name an import plug-in.
    TInSPI* Module(int index) { return static_cast<TInSPI*>(spis_->Items(index)); }

    std::string File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return WriteTestPicture(dir_.File(""), name, bytes);
    }

    // The bitmap's progress reports, each checked to come from the bitmap with an empty text.
    void Record(TSPIBitmap& bitmap)
    {
        // The handler holds the fixture and the bitmap by reference, so the bitmap has to stay
        // where it is for as long as the handler may be called.
        bitmap.OnProgress = [this, &bitmap](TObject* sender, TProgressStage stage, uint8_t percent,
                                            bool redraw, const TRect& r, const std::string& msg) {
            EXPECT_EQ(sender, &bitmap);
            EXPECT_EQ(msg, "");
            reports_.push_back({stage, percent, redraw, r});
        };
    }

    // Turns the outcome of a load into one string, "Class: message" or "loaded", so that a table
    // can hold failures and successes in the same column. Anything thrown that is not an Exception
    // passes through and fails the test.
    static std::string LoadFailure(const std::function<void()>& load)
    {
        try {
            load();
        } catch (const Exception& e) {
            return std::string(e.ClassName()) + ": " + e.Message();
        }
        return "loaded";
    }

    // The id names the module expected to have decoded the picture; pixels from another module
    // would not match. A failed ASSERT leaves this helper only, and the calling test goes on.
    static void ExpectPicture(const TBitmap& bitmap, const TTestPicture& picture, int id)
    {
        ASSERT_EQ(bitmap.Width(), picture.Width);
        ASSERT_EQ(bitmap.Height(), picture.Height);
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x)
                ASSERT_EQ(bitmap.Pixel(x, y), picture.Pixel(id, x, y)) << "at " << x << "," << y;
    }

    // A process can hold one collection at a time, and this is it. The bitmaps are never handed
    // it: they find it themselves, so a test can take it away by resetting the pointer.
    std::unique_ptr<TSPIs> spis_ = std::make_unique<TSPIs>();
    TempDir dir_;
    std::vector<Report> reports_;
};

// A real bitmap file for the plain reader. The pixel at (1, 1) is the mark by which a test
// recognises it. The returned vector copies the bytes before the stream that holds them is
// destroyed.
std::vector<uint8_t> SmallBmp()
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 2);
    bitmap.SetPixel(1, 1, static_cast<TColor>(RGB(9, 8, 7)));
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

}  // namespace

TEST_F(SPIBitmapTest, ASmallFileReachesTheModuleInAZeroFilledBlockWithItsTrueLength)
{
    UseModules({"alpha"});
    const TTestPicture picture;
    const std::string file = File("small.tst", picture.Bytes());
    TSPIBitmap bitmap;
    Record(bitmap);
    bitmap.LoadFromFile(file);

    ExpectPicture(bitmap, picture, AlphaId);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    // A successful load asks a module three things in this order. The length stays at the file's
    // 12 bytes, although the block behind them is larger and filled with zeros.
    EXPECT_EQ(PluginJournal(), (std::vector<std::string>{
                                   "alpha:IsSupported(" + file + ")=1",
                                   "alpha:GetPictureInfo(len=12,flag=1,tail=zero)",
                                   "alpha:GetPicture(len=12,flag=1)"}));
    // The module counts rows 0 to 2 of 2: 1, 50 and 99 percent.
    ASSERT_EQ(reports_.size(), 5u);
    EXPECT_EQ(reports_[0].stage, psStarting);
    EXPECT_EQ(reports_[0].percent, 0);
    EXPECT_FALSE(reports_[0].redraw);
    EXPECT_EQ(reports_[0].rect, Rect(0, 0, 0, 0));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(reports_[i].stage, psRunning);
        EXPECT_FALSE(reports_[i].redraw);
    }
    // Row 0 of 2 is reported as 1 and row 2 of 2 as 99, which leaves 0 to the starting report and
    // 100 to the ending one.
    EXPECT_EQ(reports_[1].percent, 1);
    EXPECT_EQ(reports_[2].percent, 50);
    EXPECT_EQ(reports_[3].percent, 99);
    EXPECT_EQ(reports_[4].stage, psEnding);
    EXPECT_EQ(reports_[4].percent, 100);
    // Only the last report asks for a redraw, and its rectangle is the whole picture of 3 x 2
    // pixels.
    EXPECT_TRUE(reports_[4].redraw);
    EXPECT_EQ(reports_[4].rect, Rect(0, 0, 3, 2));
}

TEST_F(SPIBitmapTest, PluginsThatCrashWhileTheyLoadAreLeftOutAndTheOthersConvert)
{
    // In a process of its own a crashing plug-in takes down its host and not the test program.
    const TPluginPlacementGuard inHosts(TPluginPlacement::HostProcess);
    const std::string folder = dir_.File("plugins");
    std::filesystem::create_directory(folder);
    // The names fix the order of the search, so both crashing plug-ins come before the sound one,
    // and finding c.spi proves that the search went on.
    CopyTestPlugin("crash_on_load", folder, "a.spi");
    CopyTestPlugin("crash_in_info", folder, "b.spi");
    CopyTestPlugin("alpha", folder, "c.spi");
    std::vector<std::string> failures;
    // With this handler set, a plug-in that fails to load is reported and the search continues.
    spis_->OnLoadFailure = [&](TObject*, const std::string& fileName, const Exception& error) {
        failures.push_back(ExtractFileName(fileName) + ": " + error.Message());
    };
    spis_->Search(folder + "/*.spi");

#if defined(VESK_ADDRESS_SANITIZER)
    // AddressSanitizer catches the crash and ends the host in its own way (clang's handler even
    // makes a system call the filter forbids): any way of ending will do.
    const std::string crashed = "crashed loading";
#else
    // Signal 11 is SIGSEGV on Linux.
    const std::string crashed = "crashed loading (signal 11)";
#endif
    ASSERT_EQ(failures.size(), 2u);
    // Calling rfind with position 0 tests for a prefix, so more text may follow the expected
    // message.
    EXPECT_EQ(failures[0].rfind("a.spi: plug-in a.spi " + crashed, 0), 0u) << failures[0];
    EXPECT_EQ(failures[1].rfind("b.spi: plug-in b.spi " + crashed, 0), 0u) << failures[1];
    ASSERT_EQ(spis_->Count(), 1) << "only the sound plug-in is found";
    EXPECT_EQ(ExtractFileName(spis_->Items(0)->FileName()), "c.spi");
    const TTestPicture picture;
    TSPIBitmap bitmap;
    bitmap.LoadFromFile(File("x.tst", picture.Bytes()));
    ExpectPicture(bitmap, picture, AlphaId);
}

TEST_F(SPIBitmapTest, AModuleWithTheMetadataExportIsAskedForEachKindAfterThePicture)
{
    UseModules({"metadata"});
    const std::string file = File("small.tst", TTestPicture{}.Bytes());
    TSPIBitmap bitmap;
    // A leftover value to be overwritten. If a failing kind merely skipped its assignment, this
    // text would stay attached to the new picture.
    bitmap.Metadata.Icc = "left from an earlier picture";
    bitmap.LoadFromFile(file);

    // The picture is decoded before its metadata is asked for, and all three kinds are asked
    // although one of them fails.
    EXPECT_EQ(PluginJournal(), (std::vector<std::string>{
                                   "metadata:IsSupported(" + file + ")=1",
                                   "metadata:GetPictureInfo(len=12,flag=1,tail=zero)",
                                   "metadata:GetPicture(len=12,flag=1)",
                                   "metadata:GetPictureMetadata(len=12,flag=1,kind=1)",
                                   "metadata:GetPictureMetadata(len=12,flag=1,kind=2)",
                                   "metadata:GetPictureMetadata(len=12,flag=1,kind=3)"}));
    EXPECT_EQ(bitmap.Width(), 3) << "a failing kind leaves the picture";
    // The length is given because the text contains null bytes; without it the string would end
    // after "MM".
    EXPECT_EQ(bitmap.Metadata.Exif, std::string("MM\0*\0\0\0\x08", 8)) << "JPEG's prefix stripped";
    EXPECT_EQ(bitmap.Metadata.Icc, "") << "the failed kind is empty, not the earlier picture's";
    EXPECT_EQ(bitmap.Metadata.Xmp, "<x:xmpmeta/>");
}

TEST_F(SPIBitmapTest, DecodedPicturesOfEveryDepth)
{
    UseModules({"beta"});
    struct Row {
        const char* name;
        TTestPicture picture;
        TPixelFormat format;
        unsigned paletteEntries;
    };
    // The braces give width, height, depth and flags, and the last number is the count of palette
    // colours. Left at zero it means a full palette: 2, 16 or 256 entries for 1, 4 or 8 bits. None
    // of the widths fills its row to a multiple of four bytes, so a wrong row length would shift
    // the pixels: 7 pixels of 4 bits take 4 bytes, and 5 pixels of 24 bits take 15 bytes in a row
    // of 16.
    const Row rows[] = {
        {"1-bit", {5, 3, 1}, pf1bit, 2},
        {"4-bit", {7, 3, 4}, pf4bit, 16},
        {"4-bit, 5 colours", {7, 3, 4, 0, 0, 0, 5}, pf4bit, 5},
        {"8-bit, top-down", {9, 4, 8, tpTopDown}, pf8bit, 256},
        {"8-bit, 3 colours", {6, 2, 8, 0, 0, 0, 3}, pf8bit, 3},
        {"24-bit, top-down", {5, 3, 24, tpTopDown}, pf24bit, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TSPIBitmap bitmap;
        TMemoryStream stream;
        const std::vector<uint8_t> bytes = row.picture.Bytes();
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // After the write the stream stands at its end, so the load has to go back to the start by
        // itself.
        bitmap.LoadFromStreamWithName(stream, "x.b2");
        ExpectPicture(bitmap, row.picture, BetaId);
        EXPECT_EQ(bitmap.PixelFormat(), row.format);
        // Called without a buffer, GetPaletteEntries returns the number of entries. A 24-bit
        // picture has no palette and gives 0.
        EXPECT_EQ(GetPaletteEntries(bitmap.Palette(), 0, 0, nullptr), row.paletteEntries);
    }
}

TEST_F(SPIBitmapTest, AModuleThatRefusesGetsTheDataAgainWithoutItsFirst128Bytes)
{
    UseModules({"alpha", "beta"});
    const TTestPicture picture;
    // The argument puts 128 bytes in front of the picture, so the file holds 140 bytes and the
    // second try hands over the usual 12.
    const std::string wrapped = File("wrapped.tst", picture.Bytes(128));
    TSPIBitmap bitmap;
    bitmap.LoadFromFile(wrapped);
    ExpectPicture(bitmap, picture, AlphaId);
    // The retry belongs to the module's own turn: alpha is asked twice in a row, and beta is not
    // asked at all because alpha's second answer was yes.
    EXPECT_EQ(PluginJournal(), (std::vector<std::string>{
                                   "alpha:IsSupported(" + wrapped + ")=0",
                                   "alpha:IsSupported(" + wrapped + ")=1",
                                   "alpha:GetPictureInfo(len=12,flag=1,tail=zero)",
                                   "alpha:GetPicture(len=12,flag=1)"}));

    ClearPluginJournal();
    // With the retry off each module is asked once about the whole data, and the load fails when
    // the last one has refused.
    bitmap.SetRetryAt128(false);
    EXPECT_EQ(LoadFailure([&] { bitmap.LoadFromFile(wrapped); }),
              "EInvalidGraphic: 認識できない画像形式です");
    EXPECT_EQ(PluginJournal(), (std::vector<std::string>{"alpha:IsSupported(" + wrapped + ")=0",
                                                         "beta:IsSupported(" + wrapped + ")=0"}));

    // 128 bytes or fewer are never retried.
    ClearPluginJournal();
    bitmap.SetRetryAt128(true);
    // Exactly at the boundary: dropping 128 bytes from this file would leave nothing to show a
    // module.
    const std::string short128 = File("short.tst", std::vector<uint8_t>(128, 0xEE));
    EXPECT_EQ(LoadFailure([&] { bitmap.LoadFromFile(short128); }),
              "EInvalidGraphic: 認識できない画像形式です");
    EXPECT_EQ(PluginJournal(), (std::vector<std::string>{"alpha:IsSupported(" + short128 + ")=0",
                                                         "beta:IsSupported(" + short128 + ")=0"}));
}

TEST_F(SPIBitmapTest, TheBitmapsOwnExtensionAndNamelessStreamsTryThePlainReaderFirst)
{
    UseModules({"alpha"});
    const TTestPicture picture;
    const std::vector<uint8_t> bmp = SmallBmp();
    struct Row {
        const char* name;  // null: a nameless stream
        bool bmpData;
        // The calls expected of the module, where NAME stands for the full path, known only once
        // the file is written. An empty list means that the plain reader took the data and no
        // module was asked.
        std::vector<std::string> journal;
    };
    const std::string info = "alpha:GetPictureInfo(len=12,flag=1,tail=zero)";
    const std::string decode = "alpha:GetPicture(len=12,flag=1)";
    // A .bmp name, in either case, or no name at all puts the plain reader first, and the module
    // is asked when that fails. With another extension the module comes first and the plain reader
    // is the fallback, so photo.tst with bitmap data costs one refusal.
    const std::vector<Row> rows = {
        {"photo.BMP", true, {}},
        {"photo.tst", true, {"alpha:IsSupported(NAME)=0"}},
        {"photo.bmp", false, {"alpha:IsSupported(NAME)=1", info, decode}},
        {nullptr, true, {}},
        {nullptr, false, {"alpha:IsSupported()=1", info, decode}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name != nullptr ? row.name : "nameless");
        ClearPluginJournal();
        const std::vector<uint8_t>& bytes = row.bmpData ? bmp : picture.Bytes();
        TSPIBitmap bitmap;
        std::string name;
        if (row.name != nullptr) {
            name = File(row.name, bytes);
            bitmap.LoadFromFile(name);
        } else {
            TMemoryViewStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
            bitmap.LoadFromStream(stream);
        }
        if (row.bmpData)
            EXPECT_EQ(bitmap.Pixel(1, 1), static_cast<TColor>(RGB(9, 8, 7)));
        else
            ExpectPicture(bitmap, picture, AlphaId);
        std::vector<std::string> want = row.journal;
        // Puts the real path in place of NAME; for nameless streams there is nothing to replace.
        for (std::string& entry : want)
            if (const size_t at = entry.find("NAME"); at != std::string::npos) entry.replace(at, 4, name);
        EXPECT_EQ(PluginJournal(), want);
    }
}

TEST_F(SPIBitmapTest, WithInSPISetOnlyThatModuleIsTriedBeforeThePlainReader)
{
    UseModules({"alpha", "beta"});
    const TTestPicture picture;
    TSPIBitmap bitmap;
    // Module 1 is beta. Alpha stands before it in the collection and could read the file too, so
    // beta's pixels prove that the choice was kept.
    bitmap.SetInSPI(Module(1));
    bitmap.LoadFromFile(File("x.tst", picture.Bytes()));
    ExpectPicture(bitmap, picture, BetaId);
    for (const std::string& entry : PluginJournal()) EXPECT_EQ(entry.rfind("beta:", 0), 0u) << entry;

    ClearPluginJournal();
    bitmap.LoadFromFile(File("y.tst", SmallBmp()));
    EXPECT_EQ(bitmap.Width(), 2);
    // The single entry is beta's refusal. The bitmap file is 70 bytes long, 54 of headers and two
    // rows of 8, which is too short for a retry without the first 128 bytes.
    EXPECT_EQ(PluginJournal().size(), 1u);
}

TEST_F(SPIBitmapTest, AModuleThatRefusesOrFailsPassesTheTurnOn)
{
    UseModules({"alpha", "beta", "gamma"});
    TTestPicture picture;
    // The first id names a module that says no when asked, the second one that says yes and then
    // fails to deliver.
    picture.RefuseId = AlphaId;
    picture.FailId = BetaId;
    TSPIBitmap bitmap;
    bitmap.LoadFromFile(File("x.dat", picture.Bytes()));
    ExpectPicture(bitmap, picture, GammaId);
    // One refusal from alpha and three calls each to beta and gamma make 7. Index 3 is therefore
    // beta's GetPicture, the call that fails after its two questions.
    EXPECT_EQ(PluginJournal().size(), 7u);
    EXPECT_EQ(PluginJournal()[3], "beta:GetPicture(len=12,flag=1)");

    // Nothing takes it, and the bitmap keeps its picture.
    EXPECT_EQ(LoadFailure([&] { bitmap.LoadFromFile(File("y.dat", {1, 2, 3})); }),
              "EInvalidGraphic: 認識できない画像形式です");
    EXPECT_EQ(bitmap.Pixel(0, 0), picture.Pixel(GammaId, 0, 0));
}

TEST_F(SPIBitmapTest, WithoutACollectionOnlyThePlainReaderReads)
{
    TTestPicture picture;
    const std::string file = File("x.tst", picture.Bytes());
    // Destroying the collection leaves the bitmap nothing but its own reader, although the file is
    // one that alpha would accept.
    spis_.reset();
    TSPIBitmap bitmap;
    EXPECT_EQ(LoadFailure([&] { bitmap.LoadFromFile(file); }),
              "EInvalidGraphic: 認識できない画像形式です");
    // A file that can't be opened raises the open error, not the one for an unknown format.
    EXPECT_EQ(LoadFailure([&] { bitmap.LoadFromFile(dir_.File("missing.tst")); }),
              "EFOpenError: ファイル " + dir_.File("missing.tst") + " は開けません");
}

TEST_F(SPIBitmapTest, TheInformationRecordCarriesTheModulesFieldsAndText)
{
    UseModules({"alpha"});
    TSPIBitmap bitmap;
    TInSPIAble loader(bitmap);
    // The loader gives a nameless stream to its plain reader first. Throwing here makes that
    // reader fail for whatever it gets, so every stream goes on to the modules.
    loader.StreamLoader = [](TStream&) { throw EInvalidGraphic("not a bitmap"); };
    std::vector<TPictureInfoRec> records;
    // Takes the place of building a bitmap: the handler keeps the information record and sets done
    // to tell the loader that the picture was accepted.
    loader.OnPictureData = [&](const TPictureBlocks&, const TPictureInfoRec& info, bool& done) {
        records.push_back(info);
        done = true;
    };
    // One load for each flag, in the order in which the records are checked below.
    for (uint8_t flags : {uint8_t{0}, uint8_t{tpInfoText}, uint8_t{tpUnterminatedText},
                          uint8_t{tpInfoFails}}) {
        TTestPicture picture;
        picture.Flags = flags;
        const std::vector<uint8_t> bytes = picture.Bytes();
        TMemoryViewStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
        loader.LoadFromStream(stream);
    }
    ASSERT_EQ(records.size(), 4u);
    const TPictureInfoRec& plain = records[0];
    EXPECT_TRUE(plain.Valid);
    EXPECT_EQ(plain.Left, 1);
    EXPECT_EQ(plain.Top, 2);
    EXPECT_EQ(plain.Width, 3);
    EXPECT_EQ(plain.Height, 2);
    EXPECT_EQ(plain.XDensity, 72);
    EXPECT_EQ(plain.YDensity, 96);
    EXPECT_EQ(plain.ColorDepth, 24);
    EXPECT_EQ(plain.Info, "");
    EXPECT_EQ(records[1].Info, "made by alpha");
    // The plug-in's text block has no terminating null here, so the text must end where the block
    // ends.
    EXPECT_EQ(records[2].Info, "abc");
    // A failing GetPictureInfo doesn't stop the load. The picture is still decoded, and the record
    // arrives marked as not valid.
    EXPECT_FALSE(records[3].Valid);
}

TEST_F(SPIBitmapTest, ARecordWrittenWithoutPackingIsIgnoredAndStaysInItsBuffer)
{
    // Padding between the fields moves the handle away from the place where a packed record has
    // it. The whole record is set aside, while the pixels come from a separate call and stay
    // usable.
    UseModules({"unpacked"});
    TSPIBitmap bitmap;
    TInSPIAble loader(bitmap);
    loader.StreamLoader = [](TStream&) { throw EInvalidGraphic("not a bitmap"); };
    std::vector<TPictureInfoRec> records;
    loader.OnPictureData = [&](const TPictureBlocks&, const TPictureInfoRec& info, bool& done) {
        records.push_back(info);
        done = true;
    };
    const std::vector<uint8_t> bytes = TTestPicture{}.Bytes();
    TMemoryViewStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    loader.LoadFromStream(stream);
    ASSERT_EQ(records.size(), 1u) << "the picture is still decoded";
    EXPECT_FALSE(records[0].Valid) << "its handle would be read from the padding";
}

TEST_F(SPIBitmapTest, APictureOverThePixelLimitIsRefusedBeforeItsPixelsAreAsked)
{
    UseModules({"alpha", "beta"});
    struct Row {
        const char* name;
        uint8_t flags;
        uint64_t limit;
        std::vector<std::string> journal;
        const char* outcome;
    };
    const char* overLimit = "EInvalidGraphic: picture of 3 x 2 pixels is over the limit of 5 pixels";
    // The picture has 3 x 2 = 6 pixels, so a limit of 5 refuses it and a limit of 6 lets it
    // through. In the second row GetPictureInfo fails, so the size is first known from the header
    // that GetPicture returns, one call later.
    const Row rows[] = {
        {"announced by GetPictureInfo", 0, 5,
         {"alpha:IsSupported(x.tst)=1", "alpha:GetPictureInfo(len=12,flag=1,tail=zero)"}, overLimit},
        {"found in the header handed back", tpInfoFails, 5,
         {"alpha:IsSupported(x.tst)=1", "alpha:GetPictureInfo(len=12,flag=1,tail=zero)",
          "alpha:GetPicture(len=12,flag=1)"},
         overLimit},
        {"at the limit", 0, 6,
         {"alpha:IsSupported(x.tst)=1", "alpha:GetPictureInfo(len=12,flag=1,tail=zero)",
          "alpha:GetPicture(len=12,flag=1)"},
         "loaded"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TPixelLimitGuard limit(row.limit);
        ClearPluginJournal();
        TTestPicture picture;
        picture.Flags = row.flags;
        const std::string file = File("x.tst", picture.Bytes());
        TSPIBitmap bitmap;
        // An oversized picture ends the load with its own message. It isn't treated as a refusal,
        // which would have passed the turn to beta.
        EXPECT_EQ(LoadFailure([&] { bitmap.LoadFromFile(file); }), row.outcome);
        // The path of the temporary file changes from run to run, so it is replaced by a fixed
        // name before the comparison.
        std::vector<std::string> journal = PluginJournal();
        for (std::string& entry : journal)
            if (const size_t at = entry.find(file); at != std::string::npos) entry.replace(at, file.size(), "x.tst");
        EXPECT_EQ(journal, row.journal) << "no other module and no retry is asked";
    }
}

TEST_F(SPIBitmapTest, BlocksSmallerThanTheirHeaderEndTheLoadAtOnce)
{
    UseModules({"alpha", "beta"});
    // Each flag makes alpha hand back a block too small for its header, or none. Unlike an
    // ordinary failure, this doesn't give beta a turn.
    for (uint8_t flags : {uint8_t{tpShortInfo}, uint8_t{tpShortBits}, uint8_t{tpNoBits}}) {
        SCOPED_TRACE(static_cast<int>(flags));
        ClearPluginJournal();
        reports_.clear();
        TTestPicture picture;
        picture.Bits = 4;
        picture.Flags = flags;
        TSPIBitmap bitmap;
        Record(bitmap);
        EXPECT_EQ(LoadFailure([&] { bitmap.LoadFromFile(File("x.tst", picture.Bytes())); }),
                  "EInvalidGraphic: 認識できない画像形式です");
        EXPECT_TRUE(bitmap.Empty());
        for (const std::string& entry : PluginJournal()) EXPECT_EQ(entry.rfind("beta:", 0), std::string::npos);
        // Stops here on an empty list, since back() on the next line needs at least one report.
        ASSERT_FALSE(reports_.empty());
        EXPECT_EQ(reports_.back().stage, psEnding);
    }
}

TEST_F(SPIBitmapTest, EAbortFromTheProgressHandlerStopsTheModule)
{
    UseModules({"alpha", "beta"});
    TTestPicture picture;
    // More rows than usual, so that the module still has work ahead of it when the first running
    // report stops it.
    picture.Height = 5;
    TSPIBitmap bitmap;
    bitmap.OnProgress = [&](TObject*, TProgressStage stage, uint8_t, bool, const TRect&,
                            const std::string&) {
        reports_.push_back({stage, 0, false, {}});
        // EAbort counts as the module's failure and is not passed on: beta gets its turn, is
        // stopped the same way, and the load ends with the error for an unknown format.
        if (stage == psRunning) throw EAbort();
    };
    EXPECT_EQ(LoadFailure([&] { bitmap.LoadFromFile(File("x.tst", picture.Bytes())); }),
              "EInvalidGraphic: 認識できない画像形式です");
    // Each module leaves four entries, the three calls and "stopped", so the stops are at 3 and 7.
    // Each also makes three reports, starting, running and ending, six in all.
    EXPECT_EQ(PluginJournal()[3], "alpha:stopped");
    EXPECT_EQ(PluginJournal()[7], "beta:stopped");
    ASSERT_EQ(reports_.size(), 6u);
    EXPECT_EQ(reports_[1].stage, psRunning);
    EXPECT_EQ(reports_[2].stage, psEnding);
}

TEST_F(SPIBitmapTest, OtherFailuresOfTheProgressHandlerAreRaisedOnceTheModuleHasReturned)
{
    UseModules({"alpha", "beta"});
    TTestPicture picture;
    picture.Height = 5;
    // With a height of 5 the module counts rows 0 to 5, which makes six running reports. The
    // handler fails at the first or at the last; after the last the module has nothing left to
    // stop and finishes normally, yet the error must still come out.
    for (int failAt : {0, 5}) {
        SCOPED_TRACE(failAt);
        ClearPluginJournal();
        reports_.clear();
        int running = 0;
        TSPIBitmap bitmap;
        bitmap.OnProgress = [&](TObject*, TProgressStage stage, uint8_t, bool, const TRect&,
                                const std::string&) {
            reports_.push_back({stage, 0, false, {}});
            if (stage == psRunning && running++ == failAt) throw EInvalidOperation("handler broke");
        };
        EXPECT_EQ(LoadFailure([&] { bitmap.LoadFromFile(File("x.tst", picture.Bytes())); }),
                  "EInvalidOperation: handler broke");
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_EQ(PluginJournal()[0].rfind("alpha:", 0), 0u);
        // In both cases the last entry is alpha's: an error other than EAbort ends the load
        // without asking beta.
        EXPECT_EQ(PluginJournal().back(), failAt == 0 ? "alpha:stopped" : "alpha:GetPicture(len=12,flag=1)");
        EXPECT_EQ(reports_.back().stage, psEnding);
    }
}

TEST_F(SPIBitmapTest, AssignCopiesTheModuleChoiceAndRetrySetting)
{
    UseModules({"alpha", "beta"});
    const TTestPicture picture;
    TSPIBitmap source;
    source.SetInSPI(Module(1));
    // Retrying is on by default, so only a copied setting can make the check on the copy hold.
    source.SetRetryAt128(false);
    source.LoadFromFile(File("x.tst", picture.Bytes()));
    TSPIBitmap copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.InSPI(), Module(1));
    EXPECT_FALSE(copy.RetryAt128());
    ExpectPicture(copy, picture, BetaId);
}

TEST_F(SPIBitmapTest, NamedStreamsAndFileStreamsAreReadWhole)
{
    UseModules({"alpha"});
    const TTestPicture picture;
    const std::string file = File("x.dat", picture.Bytes());
    TSPIBitmap bitmap;
    TFileStream stream(file, fmOpenRead);
    // A load from here would see 5 of the file's 12 bytes; the module's success shows that reading
    // starts at the beginning.
    stream.SetPosition(7);
    // The name passed along reaches the module, not the name of the file behind the stream: x.dat
    // does not appear in the journal.
    bitmap.OnLoadFromStreamWithName()(stream, "named.tst");
    ExpectPicture(bitmap, picture, AlphaId);
    EXPECT_EQ(PluginJournal()[0], "alpha:IsSupported(named.tst)=1");
}

TEST_F(SPIBitmapTest, TheUnitRegistersThroughTheCollectionAndRemovesItsFormats)
{
    const TTestPicture picture;
    const std::string file = File("through.tst", picture.Bytes());
    {
        // The unit must be running before modules are added, because a module's formats are
        // registered for the default graphic class of that moment.
        TUnitLifetime units({SPIBmpUnit});
        EXPECT_EQ(DefaultGraphicClass(), &TSPIBitmap::Class);
        UseModules({"alpha"});
        EXPECT_EQ(FormatRegistry().ClassOfExtension("TST"), &TSPIBitmap::Class);

        TPicture holder;
        int reports = 0;
        holder.OnProgress = [&](TObject*, TProgressStage, uint8_t, bool, const TRect&,
                                const std::string&) { ++reports; };
        holder.LoadFromFile(file);
        ASSERT_NE(holder.Graphic(), nullptr);
        EXPECT_STREQ(holder.Graphic()->ClassName(), "TSPIBitmap");
        ExpectPicture(static_cast<TBitmap&>(*holder.Graphic()), picture, AlphaId);
        // The same five reports as for a direct load, one at the start, three running and one at
        // the end, passed on by the holder.
        EXPECT_EQ(reports, 5);
    }
    // The module is still in the collection here. Its format disappeared with the unit's end, not
    // with the module.
    EXPECT_EQ(FormatRegistry().ClassOfExtension("tst"), nullptr);
    // The default class is shared by the whole process and would otherwise carry over into later
    // tests.
    SetDefaultGraphicClass(nullptr);
}
