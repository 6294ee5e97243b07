/*
 * Keeps the drawing state that metafile records act on and turns their shapes, text and images
 * into calls on a QPainter. Shapes stay in logical coordinates until they are painted, when
 * LogicalToTarget builds the transform afresh from the current state; clips are mapped at once and
 * kept in target coordinates. Between BeginPath and FillPath or SelectClipPath, shapes and lines
 * collect in one path and nothing of them is painted. The free functions at the end build the Qt
 * pens, brushes, fonts, images and arcs from values in the form the records use. Reads outside a
 * record raise TMalformedRecord.
 */
#include "MetafileDevice.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Bitmap.h"
#include "ByteOrder.h"
#include "DibRecords.h"
#include "Exceptions.h"
#include "PixelConvert.h"

const uint8_t* TRecordReader::At(size_t offset, size_t length) const
{
    // The first test keeps the subtraction from wrapping, and no sum is formed that could
    // overflow. With size_ 10, offset 8 and length 4, 4 > 2 raises.
    if (offset > size_ || length > size_ - offset) throw TMalformedRecord();
    return data_ + offset;
}

uint16_t TRecordReader::U16(size_t offset) const
{
    return LoadLE16(At(offset, 2));
}

uint32_t TRecordReader::U32(size_t offset) const
{
    return LoadLE32(At(offset, 4));
}

float TRecordReader::F32(size_t offset) const
{
    const uint32_t bits = U32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // NaN and infinities become 0, so that they do not spread through the geometry computed from
    // them.
    return std::isfinite(value) ? value : 0.0f;
}

QColor TRecordReader::Color(size_t offset) const
{
    // The bytes are red, green, blue. A fourth byte may follow in the record but is neither needed
    // nor read.
    const uint8_t* p = At(offset, 3);
    return QColor(p[0], p[1], p[2]);
}

namespace {

// Device units per logical unit of the fixed mapping modes, on a 96 pixels per inch device.
double FixedModeScale(int mode)
{
    // Each factor is 96 divided by the units in an inch: 254 tenths of a millimetre, 1440 twips or
    // 100 hundredths of an inch all come to 96 pixels.
    switch (mode) {
    case MM_LOMETRIC: return 96.0 / 254.0;
    case MM_HIMETRIC: return 96.0 / 2540.0;
    case MM_LOENGLISH: return 0.96;
    case MM_HIENGLISH: return 0.096;
    case MM_TWIPS: return 96.0 / 1440.0;
    default: return 1.0;
    }
}

double SafeRatio(double numerator, double denominator)
{
    // An extent of 0 counts as unscaled, which keeps infinities out of the transform.
    return denominator == 0 ? 1.0 : numerator / denominator;
}

// Stock objects: brushes 0-5, pens 6-8, fonts 10-17.
TGdiObject StockObject(uint32_t stock)
{
    switch (stock) {
    case 0: return TLogBrush{QBrush(Qt::white)};
    case 1: return TLogBrush{QBrush(QColor(192, 192, 192))};
    case 2: return TLogBrush{QBrush(QColor(128, 128, 128))};
    case 3: return TLogBrush{QBrush(QColor(64, 64, 64))};
    case 4: return TLogBrush{QBrush(Qt::black)};
    case 5: return TLogBrush{QBrush(Qt::NoBrush)};
    case 6: return TLogPen{QPen(Qt::white, 0)};
    case 7: return TLogPen{QPen(Qt::black, 0)};
    case 8: return TLogPen{QPen(Qt::NoPen)};
    default: return stock >= 10 && stock <= 17 ? TGdiObject{TLogFont{}} : TGdiObject{};
    }
}

// Objects beyond this are malformed: the table grows only as far as a file can sensibly use.
constexpr uint32_t MaxObjects = 65536;

}  // namespace

TMetafileDevice::TMetafileDevice(QPainter& painter, const QTransform& deviceToTarget)
    // The painter's own transform places the target on its device; playback replaces the
    // painter's transform for each shape, so it is kept here.
    : painter_(painter), deviceToTarget_(deviceToTarget * painter.transform())
{
    // Only a starting value: TextOut sizes its own copy of the font from Height for each string.
    state_.Font.Font.setPixelSize(12);
}

QTransform TMetafileDevice::LogicalToTarget() const
{
    const TDeviceState& s = state_;
    double sx = 1;
    double sy = 1;
    if (s.MapMode == MM_ANISOTROPIC || s.MapMode == MM_ISOTROPIC) {
        sx = SafeRatio(s.ViewportExt.width(), s.WindowExt.width());
        sy = SafeRatio(s.ViewportExt.height(), s.WindowExt.height());
        if (s.MapMode == MM_ISOTROPIC) {
            // Both axes take the smaller scale but keep their own direction: 2 and -0.5 become 0.5
            // and -0.5.
            const double scale = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(scale, sx);
            sy = std::copysign(scale, sy);
        }
    } else if (s.MapMode != MM_TEXT) {
        sx = FixedModeScale(s.MapMode);
        // In the fixed modes logical y grows upwards, while device y grows downwards.
        sy = -sx;
    }
    // Qt applies the left factor first: window origin, scale, viewport origin. With window origin
    // 100, scale 0.5 and viewport origin 10, x = 300 maps to (300 - 100) * 0.5 + 10 = 110.
    const QTransform logicalToDevice = QTransform::fromTranslate(-s.WindowOrg.x(), -s.WindowOrg.y()) *
                                       QTransform::fromScale(sx, sy) *
                                       QTransform::fromTranslate(s.ViewportOrg.x(), s.ViewportOrg.y());
    return s.World * logicalToDevice * deviceToTarget_;
}

double TMetafileDevice::LogicalToTargetScale() const
{
    const QTransform t = LogicalToTarget();
    // The root of the determinant's size is the mean scale of both axes: 2 across and 8 down give
    // 4. It serves text, whose font has a single size.
    return std::sqrt(std::abs(t.m12() * t.m21() - t.m11() * t.m22()));
}

void TMetafileDevice::AddObject(TGdiObject object)
{
    // The new object takes the lowest free slot, because Windows metafile records do not name the
    // index of what they create; later records count on this numbering. After slot 1 of three is
    // deleted, the next object lands in slot 1. Storing a monostate would leave the slot free and
    // shift the numbers that follow.
    const auto free = std::find_if(objects_.begin(), objects_.end(), [](const TGdiObject& o) {
        return std::holds_alternative<std::monostate>(o);
    });
    if (free != objects_.end()) {
        *free = std::move(object);
        return;
    }
    if (objects_.size() >= MaxObjects) throw TMalformedRecord();
    objects_.push_back(std::move(object));
}

void TMetafileDevice::SetObject(uint32_t index, TGdiObject object)
{
    if (index >= MaxObjects) throw TMalformedRecord();
    // Here the record names the index itself, so the table may grow by several slots at once. The
    // limit above keeps index + 1 from wrapping.
    if (index >= objects_.size()) objects_.resize(index + 1);
    objects_[index] = std::move(object);
}

void TMetafileDevice::SelectObject(uint32_t index)
{
    // The high bit marks a stock object: 0x80000007 selects number 7, the black pen.
    if (index & 0x80000000u) {
        SelectStockObject(index & 0x7FFFFFFFu);
        return;
    }
    if (index >= objects_.size()) return;
    const TGdiObject& object = objects_[index];
    // The state receives a copy, so deleting the object later does not disturb the selection. An
    // emptied slot matches none of the three types and changes nothing.
    if (const auto* pen = std::get_if<TLogPen>(&object)) state_.Pen = pen->Pen;
    if (const auto* brush = std::get_if<TLogBrush>(&object)) state_.Brush = brush->Brush;
    if (const auto* font = std::get_if<TLogFont>(&object)) state_.Font = *font;
}

void TMetafileDevice::SelectStockObject(uint32_t stock)
{
    const TGdiObject object = StockObject(stock);
    if (const auto* pen = std::get_if<TLogPen>(&object)) state_.Pen = pen->Pen;
    if (const auto* brush = std::get_if<TLogBrush>(&object)) state_.Brush = brush->Brush;
    if (const auto* font = std::get_if<TLogFont>(&object)) state_.Font = *font;
}

void TMetafileDevice::DeleteObject(uint32_t index)
{
    // The slot is emptied and not erased, since erasing would renumber the objects behind it.
    if (index < objects_.size()) objects_[index] = std::monostate{};
}

void TMetafileDevice::SaveDC()
{
    // Each saved state holds a clip path; a file saving without end must not exhaust memory.
    if (saved_.size() >= 1024) throw TMalformedRecord();
    saved_.push_back(state_);
}

void TMetafileDevice::RestoreDC(int level)
{
    const int64_t count = static_cast<int64_t>(saved_.size());
    // Negative levels count back from the newest state, positive ones from the oldest, starting at
    // 1. With three saved, -1 gives index 2 and 1 gives index 0; level 0 gives -1 and is ignored.
    // The 64-bit sum also holds for INT_MIN.
    const int64_t target = level < 0 ? count + level : int64_t{level} - 1;
    if (target < 0 || target >= count) return;
    state_ = saved_[static_cast<size_t>(target)];
    // Drops the restored state together with all states saved after it.
    saved_.resize(static_cast<size_t>(target));
    // The painter still has the clip from before the restore; changing state_ alone does not reach
    // it.
    ApplyClip();
}

QPen TMetafileDevice::TargetPen() const
{
    QPen pen = state_.Pen;
    // A width of 0 means one pixel at any scale. Other widths are logical and grow with the
    // painter's transform.
    if (pen.widthF() == 0) pen.setCosmetic(true);
    return pen;
}

void TMetafileDevice::DrawShape(const QPainterPath& path, bool fill, bool stroke)
{
    // While a path is open, fill and stroke are ignored; FillPath decides them for the whole path.
    if (inPath_) {
        path_.addPath(path);
        return;
    }
    QPainterPath filled = path;
    filled.setFillRule(state_.FillRule);
    painter_.setTransform(LogicalToTarget());
    // Filled first, so that the outline lies on top of the fill.
    if (fill) painter_.fillPath(filled, state_.Brush);
    if (stroke) painter_.strokePath(path, TargetPen());
}

void TMetafileDevice::MoveTo(QPointF point)
{
    state_.Position = point;
    if (inPath_) path_.moveTo(point);
}

void TMetafileDevice::LineTo(QPointF point)
{
    if (inPath_) {
        // A path opened without a MoveTo starts at the current position.
        if (path_.elementCount() == 0) path_.moveTo(state_.Position);
        path_.lineTo(point);
    } else {
        QPainterPath line(state_.Position);
        line.lineTo(point);
        DrawShape(line, false, true);
    }
    state_.Position = point;
}

void TMetafileDevice::BeginPath()
{
    inPath_ = true;
    path_ = QPainterPath();
}

void TMetafileDevice::FillPath(bool fill, bool stroke)
{
    // Must come before DrawShape, which would otherwise append the path to itself and paint
    // nothing.
    inPath_ = false;
    DrawShape(path_, fill, stroke);
    path_ = QPainterPath();
}

void TMetafileDevice::SelectClipPath()
{
    inPath_ = false;
    // Mapped now, so that later changes to the window, viewport or world transform do not move the
    // clip.
    QPainterPath clip = LogicalToTarget().map(path_);
    clip.setFillRule(state_.FillRule);
    path_ = QPainterPath();
    CombineClip(clip, false);
}

void TMetafileDevice::IntersectClipRect(const QRectF& logical)
{
    QPainterPath rect;
    rect.addRect(logical.normalized());
    CombineClip(LogicalToTarget().map(rect), false);
}

void TMetafileDevice::CombineClip(const QPainterPath& target, bool replace)
{
    // Clipped is kept apart from Clip because an intersection can be empty: that is still a clip,
    // and not the absence of one.
    state_.Clip = state_.Clipped && !replace ? state_.Clip.intersected(target) : target;
    state_.Clipped = true;
    ApplyClip();
}

void TMetafileDevice::ResetClip()
{
    state_.Clipped = false;
    state_.Clip = QPainterPath();
    ApplyClip();
}

void TMetafileDevice::ApplyClip()
{
    // setClipPath reads its path through the painter's transform, but Clip is already in target
    // coordinates. The painter is left without a transform, so each drawing method sets its own.
    painter_.resetTransform();
    if (state_.Clipped)
        painter_.setClipPath(state_.Clip);
    else
        painter_.setClipping(false);
}

void TMetafileDevice::TextOut(QPointF reference, const QString& text)
{
    enum : uint32_t { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
    if (text.isEmpty()) return;
    const uint32_t align = state_.TextAlign;
    // With TA_UPDATECP the text starts at the current position and the record's own reference
    // point is ignored.
    const QPointF anchor = (align & TA_UPDATECP) ? state_.Position : reference;
    QFont font = state_.Font.Font;
    // Font fields come from the file as they stand, INT_MIN included: negate them as doubles.
    const double pixels = std::abs(static_cast<double>(state_.Font.Height)) * LogicalToTargetScale();
    // Qt accepts only pixel sizes above 0, so very small text is raised to 1.
    font.setPixelSize(std::clamp(static_cast<int>(std::lround(pixels)), 1, 4096));
    const QFontMetricsF metrics(font, painter_.device());
    const double width = metrics.horizontalAdvance(text);
    double dx = 0;
    // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM. The wider mask
    // must be compared in full and first, or centred text would pass for right-aligned.
    if ((align & TA_CENTER) == TA_CENTER)
        dx = -width / 2;
    else if (align & TA_RIGHT)
        dx = -width;
    // dy is the distance from the anchor to the baseline, so text aligned to its top has its
    // baseline one ascent lower.
    double dy = metrics.ascent();
    if ((align & TA_BASELINE) == TA_BASELINE)
        dy = 0;
    else if (align & TA_BOTTOM)
        dy = -metrics.descent();

    // Only the anchor goes through the logical transform. The font is already scaled to target
    // pixels, and a mapping with y upwards must not turn the letters over.
    painter_.setTransform(QTransform());
    const QPointF origin = LogicalToTarget().map(anchor);
    painter_.translate(origin);
    // Escapement counts tenths of a degree anticlockwise, while Qt turns clockwise: 900 becomes
    // -90.
    painter_.rotate(-static_cast<double>(state_.Font.EscapementTenths) / 10.0);
    // Painted after the rotation, so the background turns with the text.
    if (state_.OpaqueBackground)
        painter_.fillRect(QRectF(dx, dy - metrics.ascent(), width, metrics.height()), state_.BackColor);
    painter_.setFont(font);
    painter_.setPen(state_.TextColor);
    painter_.drawText(QPointF(dx, dy), text);
    if (align & TA_UPDATECP)
        state_.Position = LogicalToTarget().inverted().map(origin + QPointF(width, 0));
}

// Transfers name their rectangles freely, and the raster engine fails on images drawn through
// mirroring or shrinking transforms: the picture is mirrored here and drawn into whole device
// pixels without a transform. Transfers under a rotating or shearing transform are left out.
void TMetafileDevice::DrawImage(const QRectF& target, const QImage& image, const QRectF& source)
{
    constexpr int MaxTargetExtent = 1 << 20;
    if (image.isNull()) return;
    const QTransform transform = LogicalToTarget();
    if (transform.m12() != 0 || transform.m21() != 0 || !transform.isAffine()) return;
    const QRect inside = source.normalized().toAlignedRect().intersected(image.rect());
    const QRectF mapped = transform.mapRect(target.normalized());
    // NaN and infinities must be gone before toAlignedRect converts to integers; the limit below
    // keeps finite values within int as well.
    if (inside.isEmpty() || !std::isfinite(mapped.left()) || !std::isfinite(mapped.top()) ||
        !std::isfinite(mapped.width()) || !std::isfinite(mapped.height()))
        return;
    if (std::abs(mapped.left()) > MaxTargetExtent || std::abs(mapped.top()) > MaxTargetExtent ||
        mapped.width() > MaxTargetExtent || mapped.height() > MaxTargetExtent)
        return;
    // Rounds outwards, so a thin target keeps at least one pixel: 10.2 to 10.6 becomes 10 to 11.
    const QRect pixels = mapped.toAlignedRect();
    if (pixels.isEmpty()) return;
    // mapRect returns a rectangle without direction, so mirroring is worked out separately. Two
    // reversals cancel: a scale of -1 with width -50 gives 50, and no flip.
    const bool flipX = transform.m11() * target.width() < 0;
    const bool flipY = transform.m22() * target.height() < 0;
    const QImage part = image.copy(inside).mirrored(flipX, flipY);
    painter_.setTransform(QTransform());
    painter_.drawImage(pixels, part);
}

QRectF SourceFromTop(const QRectF& source, int imageHeight)
{
    // Converts a y counted from the bottom edge into one counted from the top: in an image 100
    // high, a source at y 10 with height 20 starts at 70.
    return QRectF(source.x(), imageHeight - source.y() - source.height(), source.width(),
                  source.height());
}

QImage DibToImage(const uint8_t* dib, size_t size)
{
    TBitmap bitmap;
    try {
        bitmap.LoadFromClipboardFormat(CF_DIB, std::vector<uint8_t>(dib, dib + size), nullptr);
    } catch (const Exception&) {
        // A null image stands for a bitmap that cannot be read; DrawImage skips it and
        // MakePatternBrush uses grey instead.
        return QImage();
    }
    const TBitmapImage& source = bitmap.Image();
    QImage image(source.Width, source.Height, QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (int y = 0; y < source.Height; ++y) {
        uint8_t* row = image.scanLine(y);
        RowToBGRA(source, y, row);
        // Format_RGB32 expects its unused fourth byte to be 255.
        for (int x = 0; x < source.Width; ++x) row[4 * x + 3] = 255;
    }
    return image;
}

QPen MakePen(uint32_t style, double width, const QColor& color)
{
    enum : uint32_t { PS_DASH = 1, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL };
    // Negative widths become 0, which TargetPen turns into a one-pixel line.
    QPen pen(color, std::max(0.0, width));
    // The style packs three fields, each with its own mask: 0x2201 is a dashed line with flat caps
    // and mitred joins.
    switch (style & 0x0F) {
    case PS_DASH: pen.setStyle(Qt::DashLine); break;
    case PS_DOT: pen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
    case PS_NULL: pen.setStyle(Qt::NoPen); break;
    default: break;
    }
    switch (style & 0x0F00) {
    case 0x0100: pen.setCapStyle(Qt::SquareCap); break;
    case 0x0200: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
    }
    switch (style & 0xF000) {
    case 0x1000: pen.setJoinStyle(Qt::BevelJoin); break;
    case 0x2000: pen.setJoinStyle(Qt::MiterJoin); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
    }
    return pen;
}

QBrush MakeBrush(uint32_t style, const QColor& color, uint32_t hatch)
{
    enum : uint32_t { BS_SOLID, BS_NULL, BS_HATCHED };
    static const Qt::BrushStyle Hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                             Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    if (style == BS_NULL) return QBrush(Qt::NoBrush);
    // An unknown hatch number or style falls through to a solid brush of the same colour.
    if (style == BS_HATCHED && hatch < std::size(Hatches)) return QBrush(color, Hatches[hatch]);
    return QBrush(color);
}

QBrush MakePatternBrush(const uint8_t* dib, size_t size)
{
    const QImage image = DibToImage(dib, size);
    return image.isNull() ? QBrush(Qt::gray) : QBrush(image);
}

TLogFont MakeFont(int height, int escapement, int weight, bool italic, bool underline,
                  bool strikeOut, const QString& face)
{
    TLogFont font;
    // Height 0 asks for the default size.
    font.Height = height == 0 ? 12 : height;
    // Height and escapement stay as the file gives them; TextOut applies the scale and drops the
    // sign of the height.
    font.EscapementTenths = escapement;
    if (!face.isEmpty()) font.Font.setFamily(face);
    // Weight 0 means unspecified and becomes 400, the normal weight. The clamp keeps other values
    // in the range Qt takes.
    font.Font.setWeight(static_cast<QFont::Weight>(std::clamp(weight == 0 ? 400 : weight, 1, 1000)));
    font.Font.setItalic(italic);
    font.Font.setUnderline(underline);
    font.Font.setStrikeOut(strikeOut);
    font.Font.setPixelSize(12);
    return font;
}

QPainterPath ArcPath(const QRectF& box, QPointF start, QPointF end, TArcKind kind)
{
    const QRectF r = box.normalized();
    const QPointF c = r.center();
    const auto angle = [&](QPointF p) {
        // Keeps a flat box from causing a division by zero.
        const double rx = std::max(r.width() / 2, 1e-9);
        const double ry = std::max(r.height() / 2, 1e-9);
        // Dividing by the radii turns the ellipse into a circle, which gives the angles arcTo
        // expects. y is negated because those angles run anticlockwise while y grows downwards.
        return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180.0 / M_PI;
    };
    const double from = angle(start);
    // Arcs run anticlockwise from start to end: from 90 to 0 degrees the difference is -90, which
    // becomes a sweep of 270.
    double sweep = angle(end) - from;
    // Equal rays draw the whole ellipse.
    while (sweep <= 0) sweep += 360;
    QPainterPath path;
    if (kind == TArcKind::Pie) {
        path.moveTo(c);
        path.arcTo(r, from, sweep);
        path.closeSubpath();
    } else {
        // Starts on the ellipse itself; without this, arcTo would first draw a line from the
        // path's origin. A pie wants such a line, from the centre.
        path.arcMoveTo(r, from);
        path.arcTo(r, from, sweep);
        if (kind == TArcKind::Chord) path.closeSubpath();
    }
    return path;
}
