#include "QtMetafilePlayer.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <mutex>
#include <vector>

#include "Canvas.h"
#include "Exceptions.h"
#include "MetafileDevice.h"
#include "PixelConvert.h"

namespace {

// The part of the bitmap that rect covers, in bitmap pixels.
TRect CoveredArea(const TBitmap& bitmap, const TRect& rect)
{
    return Rect(std::max(0, std::min(rect.Left, rect.Right)), std::max(0, std::min(rect.Top, rect.Bottom)),
                std::min(bitmap.Width(), std::max(rect.Left, rect.Right)),
                std::min(bitmap.Height(), std::max(rect.Top, rect.Bottom)));
}

// Playback with fonts is kept to one picture at a time, whichever thread draws.
std::mutex playbackLock;

}  // namespace

void StartQtGraphics()
{
    SetMetafileRenderer(RenderMetafile);
}

void FinishQtGraphics()
{
    SetMetafileRenderer(nullptr);
}

void PlayMetafile(const TMetafile& metafile, QPainter& painter, const QRectF& target)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (metafile.Enhanced())
        PlayEmf(metafile, painter, target);
    else
        PlayWmf(metafile, painter, target);
}

void RenderMetafile(const TMetafile& metafile, TCanvas& canvas, const TRect& rect)
{
    TBitmap& bitmap = canvas.Bitmap();
    const TRect area = CoveredArea(bitmap, rect);
    if (area.Width() <= 0 || area.Height() <= 0) return;

    // The picture is painted on a 32-bit copy of the covered pixels, so that every pixel format
    // of the canvas gets the same drawing and the surroundings stay untouched.
    TBitmapImage& image = bitmap.UniqueImage();
    QImage scratch(area.Width(), area.Height(), QImage::Format_RGB32);
    if (scratch.isNull()) RaiseOutOfMemory();
    for (int y = 0; y < area.Height(); ++y) {
        uint8_t* row = scratch.scanLine(y);
        RowToBGRA(image, area.Top + y, row, area.Left, area.Width());
        for (int x = 0; x < area.Width(); ++x) row[4 * x + 3] = 255;
    }
    {
        const std::lock_guard lock(playbackLock);
        QPainter painter(&scratch);
        painter.translate(-area.Left, -area.Top);
        PlayMetafile(metafile, painter, QRectF(rect.Left, rect.Top, rect.Width(), rect.Height()));
    }
    TColorMatcher matcher(image.Colors());
    std::vector<uint8_t> original(4 * static_cast<size_t>(area.Width()));
    for (int y = 0; y < area.Height(); ++y) {
        uint8_t* row = scratch.scanLine(y);
        // The fourth byte of 32-bit bitmaps is not the picture's to change.
        RowToBGRA(image, area.Top + y, original.data(), area.Left, area.Width());
        for (int x = 0; x < area.Width(); ++x) row[4 * x + 3] = original[4 * x + 3];
        BGRAToRow(row, image, area.Top + y, &matcher, area.Left, area.Width());
    }
}
