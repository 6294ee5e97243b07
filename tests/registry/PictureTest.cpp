/*
 * Exercises the picture holder, which picks a graphic class by file extension, loads through it
 * and passes the graphic's change and progress events on to its own handlers. A small probe
 * format, registered only while a test runs, makes successful and failing loads predictable. The
 * tests follow a graphic through loading, moving between holders, failed replacement and storing,
 * and check who owns it and who hears its events at each step.
 */
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "Exceptions.h"
#include "FileFormats.h"
#include "Picture.h"
#include "Streams.h"
#include "TempDir.h"

namespace {

// A reader that reports progress and fails on demand, for the picture holder's paths.
class TProbeGraphic : public TBitmap {
public:
    VESK_GRAPHIC_CLASS()
    void LoadFromStream(TStream& stream) override
    {
        Progress(this, psStarting, 0, false, Rect(0, 0, 1, 2), "start");
        // Starting from 0 makes an empty file fail the check below, as nothing then overwrites the
        // byte.
        char first = 0;
        stream.Read(&first, 1);
        // The failure comes after the starting report and before SetSize, so a refused file leaves
        // a half-finished load for the holder to discard.
        if (first != 'P') throw EInvalidGraphic("not a probe");
        SetSize(5, 4);
        Progress(this, psEnding, 100, true, Rect(0, 0, 5, 4), "end");
    }
};
const TGraphicClassInfo TProbeGraphic::Class{"TProbeGraphic", &TBitmap::Class, CreateGraphic<TProbeGraphic>};

// Ties the registration to a scope, since RegisterFormat is static and its effect would otherwise
// outlast the test. The destructor also runs when an ASSERT leaves the test early. Declared first
// in each test, it is destroyed last, after the pictures that use the class.
struct ProbeRegistration {
    ProbeRegistration() { TPicture::RegisterFormat("Probe", "Probe pictures", &TProbeGraphic::Class); }
    ~ProbeRegistration() { TPicture::UnregisterGraphicClass(&TProbeGraphic::Class); }
};

struct Report {
    TObject* sender;
    TProgressStage stage;
    uint8_t percent;
    bool redraw;
    TRect rect;
    std::string msg;
};

// Turns a failed load into "class: message", so one comparison checks both the exception type and
// its text. Exceptions not derived from Exception pass through.
std::string LoadError(TPicture& picture, const std::string& name)
{
    try {
        picture.LoadFromFile(name);
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "loaded";
}

}  // namespace

TEST(Picture, LoadsByExtensionAndForwardsProgress)
{
    ProbeRegistration registration;
    TempDir dir;
    // The format was registered as "Probe", so this name also shows that case does not matter when
    // loading.
    WriteBytes(dir.File("a.PROBE"), {'P'});
    TPicture picture;
    std::vector<Report> reports;
    int changes = 0;
    picture.OnProgress = [&reports](TObject* sender, TProgressStage stage, uint8_t percent,
                                    bool redraw, const TRect& r, const std::string& msg) {
        reports.push_back({sender, stage, percent, redraw, r, msg});
    };
    picture.OnChange = [&changes](TObject*) { ++changes; };
    picture.LoadFromFile(dir.File("a.PROBE"));

    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TProbeGraphic");
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Height(), 4);
    // One change for the whole load, although the probe also resizes itself along the way.
    EXPECT_EQ(changes, 1);
    // ASSERT rather than EXPECT, because the lines below index into the vector.
    ASSERT_EQ(reports.size(), 2u);
    // The sender is the graphic itself; the holder forwards the report without putting itself in
    // its place.
    EXPECT_EQ(reports[0].sender, picture.Graphic());
    EXPECT_EQ(reports[0].stage, psStarting);
    EXPECT_EQ(reports[0].rect, Rect(0, 0, 1, 2));
    EXPECT_EQ(reports[0].msg, "start");
    EXPECT_EQ(reports[1].stage, psEnding);
    EXPECT_EQ(reports[1].percent, 100);
    EXPECT_TRUE(reports[1].redraw);

    // Later changes of the held graphic reach the holder's owner.
    picture.Graphic()->SetWidth(9);
    EXPECT_EQ(changes, 2);
}

// A picture loaded by one holder moves to another without a copy, and reports to its new holder.
TEST(Picture, TakesTheGraphicOfAnotherHolder)
{
    ProbeRegistration registration;
    TempDir dir;
    WriteBytes(dir.File("a.probe"), {'P'});
    TPicture loader;
    loader.LoadFromFile(dir.File("a.probe"));
    TGraphic* loaded = loader.Graphic();
    TPicture holder;
    int holderChanges = 0;
    int loaderChanges = 0;
    int holderReports = 0;
    // The handlers are attached after the load, so the counters start from 0 at the move.
    holder.OnChange = [&holderChanges](TObject*) { ++holderChanges; };
    loader.OnChange = [&loaderChanges](TObject*) { ++loaderChanges; };
    holder.OnProgress = [&holderReports](TObject*, TProgressStage, uint8_t, bool, const TRect&,
                                         const std::string&) { ++holderReports; };
    loader.OnProgress = [](TObject*, TProgressStage, uint8_t, bool, const TRect&, const std::string&) {
        ADD_FAILURE() << "a report reached the holder the picture left";
    };

    holder.TakeGraphicFrom(loader);
    EXPECT_EQ(holder.Graphic(), loaded) << "the picture was copied, not moved";
    EXPECT_EQ(loader.Graphic(), nullptr);
    // Both holders report a change: one gained a picture and the other lost it.
    EXPECT_EQ(holderChanges, 1);
    EXPECT_EQ(loaderChanges, 1);

    // Raised directly on the moved graphic, this must reach only the new holder; the handler left
    // on the old one fails the test if called.
    loaded->Progress(loaded, psRunning, 50, false, Rect(0, 0, 1, 1), "");
    loaded->SetWidth(9);
    EXPECT_EQ(holderReports, 1);
    EXPECT_EQ(holderChanges, 2);
    EXPECT_EQ(loaderChanges, 1);

    // Source and target are the same object here, so a move that cleared its target first would
    // lose the graphic.
    holder.TakeGraphicFrom(holder);
    EXPECT_EQ(holder.Graphic(), loaded) << "taking from itself emptied the holder";
}

TEST(Picture, FailedLoadsKeepThePreviousPicture)
{
    ProbeRegistration registration;
    TempDir dir;
    WriteBytes(dir.File("good.probe"), {'P'});
    WriteBytes(dir.File("bad.probe"), {'X'});
    // This file and the next hold valid probe data, so they are refused for their names alone. The
    // message keeps the extension as spelled, and a name without one shows just a dot.
    WriteBytes(dir.File("photo.XYZ"), {'P'});
    WriteBytes(dir.File("noext"), {'P'});
    TPicture picture;
    picture.LoadFromFile(dir.File("good.probe"));
    TGraphic* held = picture.Graphic();

    EXPECT_EQ(LoadError(picture, dir.File("photo.XYZ")),
              "EInvalidGraphic: 拡張子 .XYZ の画像形式は処理できません");
    EXPECT_EQ(LoadError(picture, dir.File("noext")),
              "EInvalidGraphic: 拡張子 . の画像形式は処理できません");
    EXPECT_EQ(LoadError(picture, dir.File("bad.probe")), "EInvalidGraphic: not a probe");
    EXPECT_EQ(LoadError(picture, dir.File("missing.probe")),
              "EFOpenError: ファイル " + dir.File("missing.probe") + " は開けません");
    // The same pointer means that neither the failed decode of bad.probe nor the failed open
    // touched the held graphic.
    EXPECT_EQ(picture.Graphic(), held);
    EXPECT_EQ(picture.Width(), 5);
}

TEST(Picture, StoresThroughTheHeldGraphicAndNothingWhenEmpty)
{
    TempDir dir;
    TPicture picture;
    EXPECT_EQ(picture.Width(), 0);
    picture.StoreToFile(dir.File("empty.bmp"));
    // Storing an empty picture succeeds without an exception and creates no file at all.
    EXPECT_TRUE(dir.Names().empty());

    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(3, 2);
    picture.SetGraphic(&bitmap);
    // The holder keeps its own copy, so the local bitmap remains the caller's.
    EXPECT_NE(picture.Graphic(), &bitmap);
    // Whatever the name says, the held graphic writes its own format.
    picture.StoreToFile(dir.File("out.png"));
    const std::vector<uint8_t> bytes = ReadBytes(dir.File("out.png"));
    ASSERT_GE(bytes.size(), 2u);
    // BMP files begin with the letters BM, which shows the format despite the .png name.
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');

    // Loading goes by extension, so the same bytes are saved under .bmp to select TBitmap. That
    // format is built in and needs no registration here.
    WriteBytes(dir.File("out.bmp"), bytes);
    TPicture loaded;
    loaded.LoadFromFile(dir.File("out.bmp"));
    EXPECT_STREQ(loaded.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(loaded.Width(), 3);
}
