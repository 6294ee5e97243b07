// Metafile playback with QPainter: the same picture written as an enhanced and as a Windows
// metafile by an independent writer (libuemf; see make_drawings.c) drawn onto canvases of several
// pixel formats, mirrored, and from damaged records.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "Metafile.h"
#include "QtMetafilePlayer.h"
#include "Streams.h"

// Fontconfig keeps what it loads for the life of the process, beyond the application's end.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

using Bytes = std::vector<uint8_t>;

// Fonts need a GUI application; the offscreen platform needs no display.
class TQtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "metafile_draw_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QGuiApplication> app_;
};

[[maybe_unused]] testing::Environment* const QtEnvironment =
    testing::AddGlobalTestEnvironment(new TQtEnvironment);

Bytes ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(VESK_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << "missing fixture " << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void LoadMetafile(TMetafile& metafile, const Bytes& bytes)
{
    TMemoryViewStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    metafile.LoadFromStream(stream);
}

// Installs the renderer for one test, as the program's unit does for its run.
class MetafileDraw : public testing::Test {
protected:
    void SetUp() override { StartQtGraphics(); }
    void TearDown() override { FinishQtGraphics(); }

    // A white bitmap of 220 x 220 with the picture drawn into rect.
    static std::unique_ptr<TBitmap> Drawn(const Bytes& file, TPixelFormat format, const TRect& rect)
    {
        TMetafile metafile;
        LoadMetafile(metafile, file);
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->SetPixelFormat(format);
        bitmap->SetSize(220, 220);
        bitmap->Canvas().Brush.Color = clWhite;
        bitmap->Canvas().FillRect(Rect(0, 0, 220, 220));
        bitmap->Canvas().StretchDraw(rect, metafile);
        return bitmap;
    }
};

struct TProbe {
    int X;
    int Y;
    TColor Color;
};

// Where the picture drawn into (0, 0, 200, 200) shows what: see make_drawings.c.
const TProbe UprightProbes[] = {
    {30, 30, 0x0000FF},   // red square
    {70, 30, 0x0000FF},   // inside the ellipse but outside its clip: still red
    {150, 50, 0xFF0000},  // blue ellipse
    {195, 5, 0xFF0000},   // its clip is a quarter, the ellipse reaches the corner
    {20, 120, 0x00FF00},  // green triangle
    {80, 180, 0xFFFFFF},  // beside the triangle: the background
    {125, 125, 0x00FFFF}, // bitmap: yellow, cyan, magenta, black
    {175, 125, 0xFFFF00},
    {125, 175, 0xFF00FF},
    {175, 175, 0x000000},
    {210, 210, 0xFFFFFF}, // outside the rectangle
};

struct TDrawCase {
    const char* Name;
    const char* File;
    TPixelFormat Format;
};

class MetafileFixtureDraw : public MetafileDraw, public testing::WithParamInterface<TDrawCase> {};

TEST_P(MetafileFixtureDraw, ShowsThePictureAtChosenPoints)
{
    const auto bitmap = Drawn(ReadFixture(GetParam().File), GetParam().Format, Rect(0, 0, 200, 200));
    for (const TProbe& probe : UprightProbes)
        EXPECT_EQ(bitmap->Pixel(probe.X, probe.Y), probe.Color) << probe.X << "," << probe.Y;
}

TEST_P(MetafileFixtureDraw, MirrorsIntoABackwardsRectangle)
{
    const auto bitmap = Drawn(ReadFixture(GetParam().File), GetParam().Format, Rect(200, 0, 0, 200));
    for (const TProbe& probe : UprightProbes) {
        if (probe.X < 200) {
            EXPECT_EQ(bitmap->Pixel(199 - probe.X, probe.Y), probe.Color) << probe.X << "," << probe.Y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Metafile, MetafileFixtureDraw,
    testing::Values(TDrawCase{"Emf24", "metafile/drawing.emf", pf24bit},
                    TDrawCase{"EmfDevice", "metafile/drawing.emf", pfDevice},
                    TDrawCase{"Emf8", "metafile/drawing.emf", pf8bit},
                    TDrawCase{"Wmf24", "metafile/drawing.wmf", pf24bit},
                    TDrawCase{"Wmf32", "metafile/drawing.wmf", pf32bit}),
    [](const auto& info) { return std::string(info.param.Name); });

// "Hi" at 40 units from (10, 10), drawn at twice the size: black ink in its box and nowhere else;
// the Windows metafile paints a yellow background behind it.
TEST_F(MetafileDraw, WritesTextWithInstalledFonts)
{
    struct Case {
        const char* File;
        bool YellowBackground;
    };
    for (const Case& c : {Case{"metafile/text.emf", false}, Case{"metafile/text.wmf", true}}) {
        const auto bitmap = Drawn(ReadFixture(c.File), pf24bit, Rect(0, 0, 200, 200));
        int inkInBox = 0;
        int inkOutside = 0;
        int yellow = 0;
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 220; ++x) {
                const TColor color = bitmap->Pixel(x, y);
                const bool inBox = x >= 16 && x < 140 && y >= 16 && y < 120;
                if (GetRValue(color) < 64 && GetGValue(color) < 64 && GetBValue(color) < 64)
                    ++(inBox ? inkInBox : inkOutside);
                if (color == 0x00FFFF) ++yellow;
            }
        EXPECT_GT(inkInBox, 500) << c.File;
        EXPECT_EQ(inkOutside, 0) << c.File;
        EXPECT_EQ(yellow > 500, c.YellowBackground) << c.File << " " << yellow;
    }
}

// An enhanced metafile of 100 x 100 device pixels (frame 25 mm at 4 pixels per millimetre) around
// the given records.
Bytes EmfAround(const std::vector<std::vector<uint32_t>>& records)
{
    std::vector<uint32_t> words(22, 0);
    words[0] = 1;
    words[1] = 88;
    words[4] = words[5] = 99;       // bounds
    words[8] = words[9] = 2500;     // frame
    words[10] = 0x464D4520;         // signature
    words[11] = 0x10000;            // version
    words[18] = words[19] = 1000;   // device pixels
    words[20] = words[21] = 250;    // device millimetres
    auto append = [&](std::vector<uint32_t> record) {
        record.insert(record.begin() + 1, static_cast<uint32_t>(4 * (record.size() + 1)));
        words.insert(words.end(), record.begin(), record.end());
    };
    for (const auto& record : records) append(record);
    append({14, 0, 0, 20});  // EMR_EOF
    words[12] = static_cast<uint32_t>(4 * words.size());
    Bytes bytes(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    return bytes;
}

uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST_F(MetafileDraw, FillsPathsThroughTheWorldTransform)
{
    const Bytes emf = EmfAround({
        {39, 1, 0, 0x0000FF, 0},                     // CREATEBRUSHINDIRECT 1: solid red
        {37, 1},                                     // SELECTOBJECT 1
        {37, 0x80000008},                            // SELECTOBJECT NULL_PEN
        {35, FloatBits(0.5f), 0, 0, FloatBits(0.5f), FloatBits(50), FloatBits(50)},  // half, moved
        {59},                                        // BEGINPATH
        {43, 0, 0, 100, 100},                        // RECTANGLE: recorded, not drawn
        {60},                                        // ENDPATH
        {62, 0, 0, 0, 0},                            // FILLPATH
    });
    const auto bitmap = Drawn(emf, pf24bit, Rect(0, 0, 200, 200));
    EXPECT_EQ(bitmap->Pixel(150, 150), 0x0000FFu);
    EXPECT_EQ(bitmap->Pixel(105, 105), 0x0000FFu);
    EXPECT_EQ(bitmap->Pixel(50, 50), 0xFFFFFFu);
    EXPECT_EQ(bitmap->Pixel(95, 150), 0xFFFFFFu);
}

TEST_F(MetafileDraw, AnnouncesTheChangeAndLeavesTheSurroundingsAlone)
{
    TMetafile metafile;
    LoadMetafile(metafile, ReadFixture("metafile/drawing.emf"));
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(40, 40);
    // The fourth byte of 32-bit pixels is the bitmap's own.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) bitmap.ScanLine(y)[4 * x + 3] = 0x5A;
    int changes = 0;
    bitmap.Canvas().OnChange = [&](TObject*) { ++changes; };
    bitmap.Canvas().StretchDraw(Rect(10, 10, 30, 30), metafile);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bitmap.Pixel(12, 12), 0x0000FFu);
    EXPECT_EQ(bitmap.Pixel(5, 5), 0xFFFFFFu);
    EXPECT_EQ(bitmap.Pixel(32, 32), 0xFFFFFFu);
    EXPECT_EQ(bitmap.ScanLine(12)[4 * 12 + 3], 0x5A);
}

TEST_F(MetafileDraw, DamagedRecordsEndThePlaybackThere)
{
    // The polygon's point count (after type, size and bounds) claims far more than the record.
    Bytes emf = ReadFixture("metafile/drawing.emf");
    size_t offset = 0;
    while (offset + 8 <= emf.size() && emf[offset] != 86) offset += emf[offset + 4] | emf[offset + 5] << 8;
    ASSERT_LT(offset + 28, emf.size());
    emf[offset + 24] = 0xFF;
    emf[offset + 27] = 0x7F;
    const auto bitmap = Drawn(emf, pf24bit, Rect(0, 0, 200, 200));
    EXPECT_EQ(bitmap->Pixel(30, 30), 0x0000FFu);
    EXPECT_EQ(bitmap->Pixel(20, 120), 0xFFFFFFu);
    EXPECT_EQ(bitmap->Pixel(125, 125), 0xFFFFFFu);
}

TEST(MetafileDrawWithoutRenderer, IsRefused)
{
    TMetafile metafile;
    LoadMetafile(metafile, ReadFixture("metafile/drawing.wmf"));
    TBitmap bitmap;
    bitmap.SetSize(8, 8);
    try {
        metafile.Draw(bitmap.Canvas(), Rect(0, 0, 8, 8));
        FAIL() << "nothing raised";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Drawing TMetafile pictures is not supported");
    }
}

}  // namespace
