// Feeds arbitrary bytes to the metafile reader and plays whatever it accepts onto a small canvas,
// plain and mirrored.
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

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

// Text needs fonts, and fonts a GUI application on the display-less platform.
void StartQt()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "metafile_player_fuzzer";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    StartQtGraphics();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (StartQt(), true);
    (void)started;
    TMetafile metafile;
    TMemoryViewStream input(data, static_cast<int64_t>(size));
    try {
        metafile.LoadFromStream(input);
    } catch (const Exception&) {
        return 0;
    }
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(48, 32);
    try {
        bitmap.Canvas().StretchDraw(Rect(-4, 2, 40, 30), metafile);
        bitmap.Canvas().StretchDraw(Rect(44, 30, 2, 0), metafile);
    } catch (const Exception&) {
    }
    return 0;
}
