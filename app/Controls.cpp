/*
 * Paints a picture scaled to its control and turns file drops and key presses on a list into
 * callbacks. A change in the picture schedules a repaint, and the paint handler draws the graphic
 * into an off-screen bitmap before copying that to the widget. The drag handlers let through only
 * data with URLs; the drop handler then narrows those to local paths.
 */
#include "Controls.h"

#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "Bitmap.h"
#include "Canvas.h"
#include "Exceptions.h"

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    picture_.OnChange = [this](TObject*) { update(); };
    // OnProgress is tested at each call, so a handler may be set or cleared after construction.
    picture_.OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percent,
                                 bool redraw, const TRect& r, const std::string& msg) {
        if (OnProgress) OnProgress(sender, stage, percent, redraw, r, msg);
    };
}

void TImage::paintEvent(QPaintEvent*)
{
    TGraphic* graphic = picture_.Graphic();
    if (graphic == nullptr || graphic->Empty() || width() <= 0 || height() <= 0) return;
    TBitmap surface;
    surface.SetPixelFormat(pf32bit);
    surface.SetSize(width(), height());
    try {
        surface.Canvas().StretchDraw(Rect(0, 0, width(), height()), *graphic);
    } catch (const Exception&) {
        // A picture that cannot draw itself leaves the control blank.
        return;
    }
    const TBitmap& pixels = surface;
    // QImage wraps the bitmap's memory without copying it, so surface must stay alive and
    // unchanged until drawImage returns.
    const QImage image(pixels.ScanLine(0), width(), height(), static_cast<qsizetype>(pixels.Stride()),
                       QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent)
{
    setAcceptDrops(true);
    setDropIndicatorShown(false);
}

void TFileListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFileListBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFileListBox::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    // A drop with only remote URLs is still accepted, but OnFileDrop is not called.
    event->acceptProposedAction();
    if (OnFileDrop && !paths.empty()) OnFileDrop(paths, event->position().toPoint());
}

// The key reaches the list as well: the handler does not consume it.
void TFileListBox::keyPressEvent(QKeyEvent* event)
{
    if (OnKeyDown) OnKeyDown(event->key());
    QListWidget::keyPressEvent(event);
}
