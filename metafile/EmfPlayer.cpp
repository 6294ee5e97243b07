// Enhanced metafile playback: records of 32-bit fields, logical units mapped through the world
// transform and the window and viewport onto the reference device, whose frame fills the target.
#include <QString>

#include <cmath>

#include "ByteOrder.h"
#include "MetafileDevice.h"

namespace {

// Entries without a value count on from the one before, so each gap in the numbering needs an
// explicit restart. PlayPoly relies on the 16-bit types standing in the same order as the 32-bit
// ones.
enum : uint32_t {
    EMR_POLYBEZIER = 2, EMR_POLYGON, EMR_POLYLINE, EMR_POLYBEZIERTO, EMR_POLYLINETO,
    EMR_POLYPOLYLINE, EMR_POLYPOLYGON, EMR_SETWINDOWEXTEX, EMR_SETWINDOWORGEX,
    EMR_SETVIEWPORTEXTEX, EMR_SETVIEWPORTORGEX, EMR_EOF = 14, EMR_SETMAPMODE = 17,
    EMR_SETBKMODE, EMR_SETPOLYFILLMODE, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR, EMR_MOVETOEX = 27, EMR_INTERSECTCLIPRECT = 30, EMR_SAVEDC = 33,
    EMR_RESTOREDC, EMR_SETWORLDTRANSFORM, EMR_MODIFYWORLDTRANSFORM, EMR_SELECTOBJECT,
    EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT, EMR_DELETEOBJECT, EMR_ELLIPSE = 42, EMR_RECTANGLE,
    EMR_ROUNDRECT, EMR_ARC, EMR_CHORD, EMR_PIE, EMR_CREATEPALETTE = 49, EMR_LINETO = 54,
    EMR_BEGINPATH = 59, EMR_ENDPATH, EMR_CLOSEFIGURE, EMR_FILLPATH, EMR_STROKEANDFILLPATH,
    EMR_STROKEPATH, EMR_SELECTCLIPPATH = 67, EMR_ABORTPATH, EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT, EMR_STRETCHBLT, EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW,
    EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW, EMR_POLYBEZIER16, EMR_POLYGON16, EMR_POLYLINE16,
    EMR_POLYBEZIERTO16, EMR_POLYLINETO16, EMR_POLYPOLYLINE16, EMR_POLYPOLYGON16,
    EMR_CREATEMONOBRUSH = 93, EMR_CREATEDIBPATTERNBRUSHPT, EMR_EXTCREATEPEN,
};

// Counted from the record's start, past its 32-bit type and length. Offsets stored in a record,
// for strings and bitmaps, count from the same start, so P is not added to them.
constexpr size_t P = 8;  // where a record's parameters start
// Point lists beyond this are malformed: no drawing needs them and they would only cost memory.
constexpr size_t MaxPoints = size_t{1} << 24;

struct TEmfRun {
    TMetafileDevice& Device;
    const TRecordReader& R;
};

QPointF PointAt(const TRecordReader& r, size_t offset, bool small)
{
    return small ? QPointF(r.I16(offset), r.I16(offset + 2)) : QPointF(r.I32(offset), r.I32(offset + 4));
}

// The fields are left, top, right and bottom, kept as stored, so the width or height may be
// negative. Rectangles, ellipses and regions normalize the result; FrameInDeviceUnits uses the
// sign to reject a frame.
QRectF RectAt(const TRecordReader& r, size_t offset)
{
    return QRectF(QPointF(r.I32(offset), r.I32(offset + 4)),
                  QPointF(r.I32(offset + 8), r.I32(offset + 12)));
}

QPolygonF PointsAt(const TRecordReader& r, size_t offset, size_t count, bool small)
{
    const size_t size = small ? 4 : 8;
    // Keeps the byte count at 2^24 * 8 = 134217728 or less, which fits even a 32-bit size_t. The
    // next line then checks the list against the record before memory is reserved for it.
    if (count > MaxPoints) throw TMalformedRecord();
    r.At(offset, count * size);
    QPolygonF points;
    points.reserve(static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) points << PointAt(r, offset + size * i, small);
    return points;
}

// The floats stand in the order QTransform takes them. They fill 24 bytes, which is why
// PlayWorldTransform finds its mode at P + 24.
QTransform TransformAt(const TRecordReader& r, size_t offset)
{
    return QTransform(r.F32(offset), r.F32(offset + 4), r.F32(offset + 8), r.F32(offset + 12),
                      r.F32(offset + 16), r.F32(offset + 20));
}

// A bitmap stored as a header block and a pixel block: joined into one packed DIB.
std::vector<uint8_t> PackedDib(const TRecordReader& r, size_t headerOffset, size_t headerBytes,
                               size_t bitsOffset, size_t bitsBytes)
{
    // The blocks may lie apart in the record, while the bitmap functions take one run of bytes.
    // Both are checked before the copy is made.
    const uint8_t* header = r.At(headerOffset, headerBytes);
    const uint8_t* bits = r.At(bitsOffset, bitsBytes);
    std::vector<uint8_t> dib(header, header + headerBytes);
    dib.insert(dib.end(), bits, bits + bitsBytes);
    return dib;
}

void PlayPoly(TEmfRun& run, uint32_t type)
{
    const bool small = type >= EMR_POLYBEZIER16;
    // A fixed distance separates the two families: EMR_POLYLINETO16 is 89, and 89 - 85 + 2 = 6 is
    // EMR_POLYLINETO.
    const uint32_t kind = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
    const QPolygonF points = PointsAt(run.R, P + 20, run.R.U32(P + 16), small);
    TMetafileDevice& device = run.Device;
    QPainterPath path;
    // These two records go on from the current position, so their first point is already a target;
    // the others spend it as the start. For an empty list value(0) gives the origin instead of
    // reading past the end.
    const bool fromPosition = kind == EMR_POLYBEZIERTO || kind == EMR_POLYLINETO;
    path.moveTo(fromPosition ? device.State().Position : points.value(0));
    const int first = fromPosition ? 0 : 1;
    if (kind == EMR_POLYBEZIER || kind == EMR_POLYBEZIERTO) {
        // A curve takes two control points and an end. With 6 points in EMR_POLYBEZIER, points 1
        // to 3 make a curve, and 4 and 5 are left out for want of a third.
        for (int i = first; i + 2 < points.size(); i += 3)
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
    } else {
        for (int i = first; i < points.size(); ++i) path.lineTo(points[i]);
    }
    if (kind == EMR_POLYGON) path.closeSubpath();
    // Drawing from the current position moves it to the last point.
    if (fromPosition && !points.isEmpty()) device.State().Position = points.back();
    device.DrawShape(path, kind == EMR_POLYGON, true);
}

// Plays the groups as one path in one DrawShape call, so the fill rule can work across overlapping
// polygons. After the bounds come the number of groups, the total of points, a count for each
// group, and then the points, group after group.
void PlayPolyPoly(TEmfRun& run, uint32_t type)
{
    const bool small = type >= EMR_POLYBEZIER16;
    const bool polygon = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
    const TRecordReader& r = run.R;
    const size_t groups = r.U32(P + 16);
    const size_t total = r.U32(P + 20);
    if (groups > MaxPoints) throw TMalformedRecord();
    r.At(P + 24, groups * 4);
    const QPolygonF points = PointsAt(r, P + 24 + groups * 4, total, small);
    QPainterPath path;
    size_t next = 0;
    for (size_t g = 0; g < groups; ++g) {
        const size_t count = r.U32(P + 24 + 4 * g);
        // next never exceeds total, so the subtraction cannot wrap. With a total of 10 and counts
        // of 6 and 5, the second group finds 4 points left and the record is refused.
        if (count > total - next) throw TMalformedRecord();
        QPolygonF part = points.mid(static_cast<qsizetype>(next), static_cast<qsizetype>(count));
        // addPolygon leaves a polygon open, so its first point is repeated to close it.
        if (polygon) part << part.value(0);
        path.addPolygon(part);
        next += count;
    }
    run.Device.DrawShape(path, polygon, true);
}

void PlayShape(TEmfRun& run, uint32_t type)
{
    const TRecordReader& r = run.R;
    const QRectF box = RectAt(r, P);
    QPainterPath path;
    switch (type) {
    case EMR_RECTANGLE: path.addRect(box.normalized()); break;
    case EMR_ELLIPSE: path.addEllipse(box.normalized()); break;
    case EMR_ROUNDRECT:
        // The record gives the full width and height of the corner ellipse and Qt wants radii, so
        // 20 x 10 becomes 10 and 5.
        path.addRoundedRect(box.normalized(), r.I32(P + 16) / 2.0, r.I32(P + 20) / 2.0);
        break;
    // Two more points after the box give the start and the end. PlayRecord sends only arcs, pies
    // and chords this way, so the last choice can be the chord. An arc is open and is not filled.
    default: {
        const TArcKind kind = type == EMR_ARC   ? TArcKind::Arc
                              : type == EMR_PIE ? TArcKind::Pie
                                                : TArcKind::Chord;
        run.Device.DrawShape(ArcPath(box, PointAt(r, P + 16, false), PointAt(r, P + 24, false), kind),
                             kind != TArcKind::Arc, true);
        return;
    }
    }
    run.Device.DrawShape(path, true, true);
}

void PlayText(TEmfRun& run, uint32_t type)
{
    const TRecordReader& r = run.R;
    const QPointF reference(r.I32(P + 28), r.I32(P + 32));
    const size_t count = r.U32(P + 36);
    const size_t offset = r.U32(P + 40);
    QString text;
    if (type == EMR_EXTTEXTOUTW) {
        // Keeps count * 2 from wrapping a 32-bit size_t; At then checks where the string really
        // lies.
        if (count > r.Size() / 2) throw TMalformedRecord();
        const uint8_t* p = r.At(offset, count * 2);
        for (size_t i = 0; i < count; ++i) text.append(QChar(LoadLE16(p + 2 * i)));
    } else {
        text = QString::fromLatin1(reinterpret_cast<const char*>(r.At(offset, count)),
                                   static_cast<qsizetype>(count));
    }
    run.Device.TextOut(reference, text);
}

void PlayCreateFont(TEmfRun& run)
{
    const TRecordReader& r = run.R;
    QString face;
    // The name has up to 32 characters and ends at a zero unless it fills the field. A record that
    // stops earlier gives a shorter name instead of failing.
    for (size_t i = 0; i < 32 && P + 32 + 2 * i + 2 <= r.Size(); ++i) {
        const uint16_t c = r.U16(P + 32 + 2 * i);
        if (c == 0) break;
        face.append(QChar(c));
    }
    // The font structure starts at P + 4, after the object's index. Its width and orientation, at
    // P + 8 and P + 16, are not used. The three single bytes are the italic, underline and
    // strikeout flags.
    run.Device.SetObject(r.U32(P), MakeFont(r.I32(P + 4), r.I32(P + 12), r.I32(P + 20),
                                             r.At(P + 24, 1)[0] != 0, r.At(P + 25, 1)[0] != 0,
                                             r.At(P + 26, 1)[0] != 0, face));
}

// BitBlt, StretchBlt and StretchDIBits; without a bitmap the brush fills the target.
void PlayBitmapRecord(TEmfRun& run, uint32_t type)
{
    const TRecordReader& r = run.R;
    if (type == EMR_STRETCHDIBITS) {
        const QRectF target(r.I32(P + 16), r.I32(P + 20), r.I32(P + 64), r.I32(P + 68));
        const QRectF source(r.I32(P + 24), r.I32(P + 28), r.I32(P + 32), r.I32(P + 36));
        const std::vector<uint8_t> dib = PackedDib(r, r.U32(P + 40), r.U32(P + 44), r.U32(P + 48), r.U32(P + 52));
        const QImage image = DibToImage(dib.data(), dib.size());
        // This source rectangle counts from the bottom of the bitmap. Restating it from the top
        // needs the height of the decoded image.
        run.Device.DrawImage(target, image, SourceFromTop(source, image.height()));
        return;
    }
    const QRectF target(r.I32(P + 16), r.I32(P + 20), r.I32(P + 24), r.I32(P + 28));
    const uint32_t headerBytes = r.U32(P + 80);
    if (headerBytes == 0) {
        enum : uint32_t { BLACKNESS = 0x00000042, PATCOPY = 0x00F00021, WHITENESS = 0x00FF0062 };
        const uint32_t rop = r.U32(P + 32);
        // Three raster operations are played without a source; another one gets no brush and so
        // fills nothing.
        const QBrush brush = rop == BLACKNESS   ? QBrush(Qt::black)
                             : rop == WHITENESS ? QBrush(Qt::white)
                             : rop == PATCOPY   ? run.Device.State().Brush
                                                : QBrush(Qt::NoBrush);
        // DrawShape paints with the brush in the state, so the chosen one is put there for a
        // single call. Without the restore, later shapes would be filled with it.
        const QBrush selected = run.Device.State().Brush;
        run.Device.State().Brush = brush;
        QPainterPath path;
        path.addRect(target);
        run.Device.DrawShape(path, true, false);
        run.Device.State().Brush = selected;
        return;
    }
    // Only StretchBlt stores a source size. BitBlt copies one to one, so its source is as large as
    // its target.
    const QSizeF sourceSize = type == EMR_STRETCHBLT ? QSizeF(r.I32(P + 92), r.I32(P + 96)) : target.size();
    // The source is a device context holding the bitmap: its rows count from the top.
    const std::vector<uint8_t> dib = PackedDib(r, r.U32(P + 76), headerBytes, r.U32(P + 84), r.U32(P + 88));
    run.Device.DrawImage(target, DibToImage(dib.data(), dib.size()),
                         QRectF(QPointF(r.I32(P + 36), r.I32(P + 40)), sourceSize));
}

void PlayClipRegion(TEmfRun& run, const QTransform& deviceToTarget)
{
    enum : uint32_t { RGN_AND = 1, RGN_COPY = 5 };
    const TRecordReader& r = run.R;
    const size_t bytes = r.U32(P);
    const uint32_t mode = r.U32(P + 4);
    // Copying an empty region removes the clip; in another mode the record changes nothing.
    if (bytes == 0) {
        if (mode == RGN_COPY) run.Device.ResetClip();
        return;
    }
    if (mode != RGN_COPY && mode != RGN_AND) return;
    // A 32-byte region header starts at P + 8 and holds this count. The rectangles follow at P +
    // 40, 16 bytes each.
    const size_t count = r.U32(P + 16);
    if (count > MaxPoints) throw TMalformedRecord();
    r.At(P + 40, count * 16);
    QPainterPath region;
    for (size_t i = 0; i < count; ++i) region.addRect(RectAt(r, P + 40 + 16 * i).normalized());
    // Region rectangles are in device units, outside the logical mapping.
    run.Device.CombineClip(deviceToTarget.map(region), mode == RGN_COPY);
}

// Creates, selects and deletes drawing objects. A create record gives the object's index at P, and
// later records refer to the object by it. Types that PlayRecord does not handle also end up here,
// and the default case ignores them.
void PlayObjectRecord(TEmfRun& run, uint32_t type)
{
    const TRecordReader& r = run.R;
    TMetafileDevice& device = run.Device;
    switch (type) {
    case EMR_CREATEPEN:
        device.SetObject(r.U32(P), TLogPen{MakePen(r.U32(P + 4), r.I32(P + 8), r.Color(P + 16))});
        break;
    case EMR_EXTCREATEPEN:
        // Four fields about a brush bitmap stand between the index and the style, hence the larger
        // offsets than in EMR_CREATEPEN.
        device.SetObject(r.U32(P), TLogPen{MakePen(r.U32(P + 20), r.U32(P + 24), r.Color(P + 32))});
        break;
    case EMR_CREATEBRUSHINDIRECT:
        device.SetObject(r.U32(P), TLogBrush{MakeBrush(r.U32(P + 4), r.Color(P + 8), r.U32(P + 12))});
        break;
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
        const std::vector<uint8_t> dib = PackedDib(r, r.U32(P + 8), r.U32(P + 12), r.U32(P + 16), r.U32(P + 20));
        device.SetObject(r.U32(P), TLogBrush{MakePatternBrush(dib.data(), dib.size())});
        break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: PlayCreateFont(run); break;
    // The colours are not read, but the index is filled, so that selecting or deleting it later
    // refers to an object.
    case EMR_CREATEPALETTE: device.SetObject(r.U32(P), TOtherObject{}); break;
    case EMR_SELECTOBJECT: device.SelectObject(r.U32(P)); break;
    case EMR_DELETEOBJECT: device.DeleteObject(r.U32(P)); break;
    default: break;
    }
}

void PlayWorldTransform(TEmfRun& run, uint32_t type)
{
    enum : uint32_t { MWT_IDENTITY = 1, MWT_LEFTMULTIPLY, MWT_RIGHTMULTIPLY, MWT_SET };
    QTransform& world = run.Device.State().World;
    const QTransform given = TransformAt(run.R, P);
    if (type == EMR_SETWORLDTRANSFORM) {
        world = given;
        return;
    }
    switch (run.R.U32(P + 24)) {
    case MWT_IDENTITY: world = QTransform(); break;
    // Qt applies the left factor first. With a scale by 2 in place and a shift by 10 given, x = 5
    // becomes (5 + 10) * 2 = 30 here, and 5 * 2 + 10 = 20 for the right multiply.
    case MWT_LEFTMULTIPLY: world = given * world; break;
    case MWT_RIGHTMULTIPLY: world = world * given; break;
    case MWT_SET: world = given; break;
    default: break;
    }
}

// Plays one record; false at the end record.
bool PlayRecord(TEmfRun& run, uint32_t type, const QTransform& deviceToTarget)
{
    const TRecordReader& r = run.R;
    TMetafileDevice& device = run.Device;
    TDeviceState& state = device.State();
    switch (type) {
    case EMR_EOF: return false;
    case EMR_SETWINDOWEXTEX: state.WindowExt = QSizeF(r.I32(P), r.I32(P + 4)); break;
    case EMR_SETWINDOWORGEX: state.WindowOrg = QPointF(r.I32(P), r.I32(P + 4)); break;
    case EMR_SETVIEWPORTEXTEX: state.ViewportExt = QSizeF(r.I32(P), r.I32(P + 4)); break;
    case EMR_SETVIEWPORTORGEX: state.ViewportOrg = QPointF(r.I32(P), r.I32(P + 4)); break;
    case EMR_SETMAPMODE: state.MapMode = static_cast<int>(r.U32(P)); break;
    // GDI's opaque background mode and, on the next line, its winding fill mode are both 2. Other
    // values count as transparent and as even-odd.
    case EMR_SETBKMODE: state.OpaqueBackground = r.U32(P) == 2; break;
    case EMR_SETPOLYFILLMODE: state.FillRule = r.U32(P) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
    case EMR_SETTEXTALIGN: state.TextAlign = r.U32(P); break;
    case EMR_SETTEXTCOLOR: state.TextColor = r.Color(P); break;
    case EMR_SETBKCOLOR: state.BackColor = r.Color(P); break;
    case EMR_MOVETOEX: device.MoveTo(PointAt(r, P, false)); break;
    case EMR_LINETO: device.LineTo(PointAt(r, P, false)); break;
    case EMR_INTERSECTCLIPRECT: device.IntersectClipRect(RectAt(r, P)); break;
    case EMR_EXTSELECTCLIPRGN: PlayClipRegion(run, deviceToTarget); break;
    case EMR_SAVEDC: device.SaveDC(); break;
    case EMR_RESTOREDC: device.RestoreDC(r.I32(P)); break;
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: PlayWorldTransform(run, type); break;
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO: case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: PlayPoly(run, type); break;
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16: PlayPolyPoly(run, type); break;
    case EMR_RECTANGLE: case EMR_ELLIPSE: case EMR_ROUNDRECT: case EMR_ARC: case EMR_CHORD:
    case EMR_PIE: PlayShape(run, type); break;
    case EMR_BEGINPATH: device.BeginPath(); break;
    case EMR_ENDPATH: device.EndPath(); break;
    case EMR_CLOSEFIGURE: device.CloseFigure(); break;
    case EMR_ABORTPATH: device.BeginPath(); device.EndPath(); break;
    case EMR_FILLPATH: device.FillPath(true, false); break;
    case EMR_STROKEANDFILLPATH: device.FillPath(true, true); break;
    case EMR_STROKEPATH: device.FillPath(false, true); break;
    case EMR_SELECTCLIPPATH: device.SelectClipPath(); break;
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: PlayText(run, type); break;
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_STRETCHDIBITS: PlayBitmapRecord(run, type); break;
    default: PlayObjectRecord(run, type); break;
    }
    return true;
}

// The reference device's frame (rclFrame, in 0.01 mm, through the device's pixels per
// millimetre), or the bounds when the header gives no device size.
QRectF FrameInDeviceUnits(const TRecordReader& header)
{
    const QRectF frame = RectAt(header, P + 16);
    const double pixelsX = header.I32(P + 64);
    const double pixelsY = header.I32(P + 68);
    const double millimetresX = header.I32(P + 72);
    const double millimetresY = header.I32(P + 76);
    if (frame.width() > 0 && frame.height() > 0 && pixelsX > 0 && pixelsY > 0 && millimetresX > 0 &&
        millimetresY > 0) {
        // Pixels per 0.01 mm. A device with 1920 pixels over 480 mm gives 1920 / 48000 = 0.04, so
        // a frame of 10000 units, or 100 mm, is 400 pixels wide.
        const double sx = pixelsX / (millimetresX * 100);
        const double sy = pixelsY / (millimetresY * 100);
        return QRectF(frame.left() * sx, frame.top() * sy, frame.width() * sx, frame.height() * sy);
    }
    // The bounds include their last row and column, hence the added 1: from 0 to 99 is 100 units.
    // Bounds of 0, 0, -1, -1 give a width of 0, which PlayEmf turns away.
    const QRectF bounds = RectAt(header, P);
    return QRectF(bounds.left(), bounds.top(), bounds.width() + 1, bounds.height() + 1);
}

}  // namespace

// Takes the mapping from the header, then plays the records in file order. Bad data is not
// reported to the caller: a header without a usable frame draws nothing, and a malformed record
// ends the playback where it stands.
void PlayEmf(const TMetafile& metafile, QPainter& painter, const QRectF& target)
{
    const std::vector<uint8_t>& data = metafile.Data();
    const TRecordReader header(data.data(), std::min<size_t>(data.size(), LoadLE32(&data[4])));
    QRectF frame;
    try {
        frame = FrameInDeviceUnits(header);
    } catch (const TMalformedRecord&) {
        return;
    }
    if (frame.width() <= 0 || frame.height() <= 0) return;
    // The factors apply from left to right. With a frame at (100, 50) of 400 x 200 and a target at
    // (0, 0) of 800 x 400, the point (300, 150) moves to (200, 100) and is scaled to (400, 200).
    const QTransform deviceToTarget =
        QTransform::fromTranslate(-frame.left(), -frame.top()) *
        QTransform::fromScale(target.width() / frame.width(), target.height() / frame.height()) *
        QTransform::fromTranslate(target.left(), target.top());
    TMetafileDevice device(painter, deviceToTarget);
    size_t offset = 0;
    try {
        while (offset + 8 <= data.size()) {
            const uint32_t type = LoadLE32(&data[offset]);
            const uint32_t bytes = LoadLE32(&data[offset + 4]);
            // A record holds at least its own type and length, and a length of 0 would repeat the
            // same record forever. The second test keeps the record inside the data.
            if (bytes < 8 || bytes > data.size() - offset) return;
            const TRecordReader record(&data[offset], bytes);
            TEmfRun run{device, record};
            // The header is itself the record at offset 0. Its fields were read above, so it is
            // only stepped over.
            if (offset > 0 && !PlayRecord(run, type, deviceToTarget)) return;
            offset += bytes;
        }
    } catch (const TMalformedRecord&) {
    }
}
