// Windows metafile playback: records of 16-bit words, logical units mapped through the window
// onto the target rectangle.
#include <QString>

#include "ByteOrder.h"
#include "MetafileDevice.h"

namespace {

// PlayWmf reads this code from the 16-bit word at offset 4 of each record and PlayRecord
// dispatches on it. A code not listed here reaches the default case of PlayObjectRecord and is
// skipped.
enum : uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_CREATEPALETTE = 0x00F7,
    META_SETBKMODE = 0x0102,
    META_SETPOLYFILLMODE = 0x0106,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_ROUNDRECT = 0x061C,
    META_PATBLT = 0x061D,
    META_CREATEREGION = 0x06FF,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_DIBBITBLT = 0x0940,
    META_EXTTEXTOUT = 0x0A32,
    META_DIBSTRETCHBLT = 0x0B41,
    META_STRETCHDIB = 0x0F43,
};

// Six bytes precede the parameters: the 32-bit record size and the 16-bit function code. Scalar
// parameters are stored last argument first, so y comes before x and height before width in the
// reads below.
constexpr size_t P = 6;  // where a record's parameters start

// One playback: the device context and the record being played.
struct TWmfRun {
    // The device lives for the whole playback, while the reader covers a single record, so PlayWmf
    // builds a new run for each record.
    TMetafileDevice& Device;
    const TRecordReader& R;
};

// Point arrays store x before y, unlike the single coordinates among a record's parameters.
QPointF PointAt(const TRecordReader& r, size_t offset)
{
    return QPointF(r.I16(offset), r.I16(offset + 2));
}

// A rectangle stored bottom, right, top, left.
QRectF ReversedRect(const TRecordReader& r, size_t offset)
{
    // The result may have a negative width or height when the corners are stored the other way
    // round; callers that need an upright rectangle normalize it.
    const double bottom = r.I16(offset);
    const double right = r.I16(offset + 2);
    const double top = r.I16(offset + 4);
    const double left = r.I16(offset + 6);
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QPolygonF PointsAt(const TRecordReader& r, size_t offset, size_t count)
{
    // Checks the whole array at once, so a count larger than the record raises TMalformedRecord
    // before memory is reserved for it.
    r.At(offset, count * 4);
    QPolygonF points;
    points.reserve(static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) points << PointAt(r, offset + 4 * i);
    return points;
}

// Text in the records is in the file's ANSI code page; Latin-1 keeps every byte visible.
QString AnsiText(const TRecordReader& r, size_t offset, size_t count)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(r.At(offset, count)),
                               static_cast<qsizetype>(count));
}

// All polygons go into one path, so that the fill rule works across them: under the odd-even rule,
// a polygon inside another cuts a hole.
void PlayPolyPolygon(TWmfRun& run)
{
    const size_t polygons = run.R.U16(P);
    // The points follow the complete table of counts. With two polygons of 3 and 4 points, the
    // table starts at 8, the first points at 12 and the second polygon's at 24.
    size_t offset = P + 2 + 2 * polygons;
    QPainterPath path;
    for (size_t i = 0; i < polygons; ++i) {
        const size_t count = run.R.U16(P + 2 + 2 * i);
        QPolygonF polygon = PointsAt(run.R, offset, count);
        // Repeating the first point closes the outline. For a count of zero, value(0) yields the
        // point (0, 0) instead of reading out of range.
        polygon << polygon.value(0);
        path.addPolygon(polygon);
        offset += 4 * count;
    }
    run.Device.DrawShape(path, true, true);
}

// Reads the LOGFONT fields at fixed offsets; the words at P + 2 and P + 6, width and orientation,
// are not used.
void PlayCreateFont(TWmfRun& run)
{
    const TRecordReader& r = run.R;
    // The subtraction on the next line is unsigned, so it relies on the record reaching at least
    // to P + 18.
    const uint8_t* face = r.At(P + 18, 0);
    // The face name ends at its first zero byte, after 32 bytes or at the end of the record,
    // whichever comes first, so a name without a terminator is accepted.
    const size_t faceBytes = std::min<size_t>(32, r.Size() - (P + 18));
    size_t length = 0;
    while (length < faceBytes && face[length] != 0) ++length;
    run.Device.AddObject(MakeFont(r.I16(P), r.I16(P + 4), r.I16(P + 8), r.At(P + 10, 1)[0] != 0,
                                  r.At(P + 11, 1)[0] != 0, r.At(P + 12, 1)[0] != 0,
                                  QString::fromLatin1(reinterpret_cast<const char*>(face),
                                                      static_cast<qsizetype>(length))));
}

void PlayExtTextOut(TWmfRun& run)
{
    enum : uint16_t { ETO_OPAQUE = 2, ETO_CLIPPED = 4 };
    const TRecordReader& r = run.R;
    const QPointF reference(r.I16(P + 2), r.I16(P));
    const size_t count = r.U16(P + 4);
    const uint16_t options = r.U16(P + 6);
    // Either option bit means that a rectangle of four words stands before the text, which then
    // starts at 22 instead of 14.
    const size_t text = P + 8 + ((options & (ETO_OPAQUE | ETO_CLIPPED)) ? 8 : 0);
    run.Device.TextOut(reference, AnsiText(r, text, count));
}

// Fills a rectangle for the raster operations that need no source bitmap. PATCOPY uses the
// selected brush, the other two put black or white in its place for this one fill, and any other
// operation draws nothing.
void PlayBlock(TWmfRun& run, uint32_t rop, const QRectF& target)
{
    enum : uint32_t { BLACKNESS = 0x00000042, PATCOPY = 0x00F00021, WHITENESS = 0x00FF0062 };
    TDeviceState saved = run.Device.State();
    if (rop == BLACKNESS) run.Device.State().Brush = QBrush(Qt::black);
    if (rop == WHITENESS) run.Device.State().Brush = QBrush(Qt::white);
    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY) {
        QPainterPath path;
        path.addRect(target);
        run.Device.DrawShape(path, true, false);
    }
    // The selected brush must come back, or later shapes would be filled with the temporary black
    // or white.
    run.Device.State().Brush = saved.Brush;
}

// StretchDIB and DIBStretchBlt count the source from the bottom row, DIBBitBlt from the top.
void DrawDib(TWmfRun& run, const QRectF& target, const QRectF& source, size_t dibOffset,
             bool sourceFromBottom)
{
    const QImage image = DibToImage(run.R.At(dibOffset, 0), run.R.Size() - dibOffset);
    // In an image of 100 rows, a source 20 rows high at y 10 from the bottom starts at row 70 from
    // the top. The image has to be decoded first, because its height is needed for this.
    run.Device.DrawImage(target, image, sourceFromBottom ? SourceFromTop(source, image.height()) : source);
}

// The three record types share the leading raster operation but differ in what follows. For the
// two blit types the record size alone tells whether a bitmap is present.
void PlayBitmapRecord(TWmfRun& run, uint16_t function)
{
    const TRecordReader& r = run.R;
    const uint32_t rop = r.U32(P);
    if (function == META_STRETCHDIB) {
        const QRectF source(r.I16(P + 12), r.I16(P + 10), r.I16(P + 8), r.I16(P + 6));
        const QRectF target(r.I16(P + 20), r.I16(P + 18), r.I16(P + 16), r.I16(P + 14));
        DrawDib(run, target, source, P + 22, true);
        return;
    }
    if (function == META_DIBSTRETCHBLT) {
        // The form without a bitmap has a reserved word before the target.
        if (r.Size() == 28) {
            // 28 bytes are the 6 before the parameters, the 4 of the raster operation and nine
            // words. The reserved word moves the target one word further than in the form with a
            // bitmap below.
            PlayBlock(run, rop, QRectF(r.I16(P + 20), r.I16(P + 18), r.I16(P + 16), r.I16(P + 14)));
            return;
        }
        const QRectF source(r.I16(P + 10), r.I16(P + 8), r.I16(P + 6), r.I16(P + 4));
        const QRectF target(r.I16(P + 18), r.I16(P + 16), r.I16(P + 14), r.I16(P + 12));
        DrawDib(run, target, source, P + 20, true);
        return;
    }
    // The same reserved word exists here: 6 bytes, 4 for the raster operation and seven words make
    // 24, and the target starts at P + 10 instead of P + 8.
    if (r.Size() == 24) {
        PlayBlock(run, rop, QRectF(r.I16(P + 16), r.I16(P + 14), r.I16(P + 12), r.I16(P + 10)));
        return;
    }
    const QRectF target(r.I16(P + 14), r.I16(P + 12), r.I16(P + 10), r.I16(P + 8));
    // This record stores no source size, so the source takes the target's width and height.
    const QRectF source(r.I16(P + 6), r.I16(P + 4), target.width(), target.height());
    DrawDib(run, target, source, P + 16, false);
}

void PlayShape(TWmfRun& run, uint16_t function)
{
    const TRecordReader& r = run.R;
    QPainterPath path;
    switch (function) {
    case META_RECTANGLE: path.addRect(ReversedRect(r, P).normalized()); break;
    case META_ELLIPSE: path.addEllipse(ReversedRect(r, P).normalized()); break;
    case META_ROUNDRECT:
        // The record holds the full width and height of the corner ellipse, while Qt wants radii:
        // a stored width of 20 gives a radius of 10.
        path.addRoundedRect(ReversedRect(r, P + 4).normalized(), r.I16(P + 2) / 2.0,
                            r.I16(P) / 2.0);
        break;
    default: {
        // PlayRecord sends only arcs, pies and chords here besides the shapes above. The end point
        // is stored before the start point, and the box follows both.
        const QPointF end(r.I16(P + 2), r.I16(P));
        const QPointF start(r.I16(P + 6), r.I16(P + 4));
        const TArcKind kind = function == META_ARC   ? TArcKind::Arc
                              : function == META_PIE ? TArcKind::Pie
                                                     : TArcKind::Chord;
        run.Device.DrawShape(ArcPath(ReversedRect(r, P + 8), start, end, kind),
                             kind != TArcKind::Arc, true);
        return;
    }
    }
    run.Device.DrawShape(path, true, true);
}

// Objects are referred to by slot number, and each new one takes the lowest free slot. Every
// creation record handled here must therefore add something, even if it never affects the drawing:
// after a pen in slot 0 and a palette in slot 1, a brush belongs in slot 2, and dropping the
// palette would make later selections pick wrong objects.
void PlayObjectRecord(TWmfRun& run, uint16_t function)
{
    const TRecordReader& r = run.R;
    switch (function) {
    case META_CREATEPENINDIRECT:
        run.Device.AddObject(TLogPen{MakePen(r.U16(P), r.I16(P + 2), r.Color(P + 6))});
        break;
    case META_CREATEBRUSHINDIRECT:
        run.Device.AddObject(TLogBrush{MakeBrush(r.U16(P), r.Color(P + 2), r.U16(P + 6))});
        break;
    case META_DIBCREATEPATTERNBRUSH:
        run.Device.AddObject(TLogBrush{MakePatternBrush(r.At(P + 4, 0), r.Size() - (P + 4))});
        break;
    // A plain gray brush fills the slot here; the record's bitmap is not read.
    case META_CREATEPATTERNBRUSH: run.Device.AddObject(TLogBrush{QBrush(Qt::gray)}); break;
    case META_CREATEFONTINDIRECT: PlayCreateFont(run); break;
    case META_CREATEPALETTE:
    case META_CREATEREGION: run.Device.AddObject(TOtherObject{}); break;
    case META_SELECTOBJECT: run.Device.SelectObject(r.U16(P)); break;
    case META_DELETEOBJECT: run.Device.DeleteObject(r.U16(P)); break;
    default: break;
    }
}

// Plays one record; false at the end record.
bool PlayRecord(TWmfRun& run, uint16_t function)
{
    const TRecordReader& r = run.R;
    TMetafileDevice& device = run.Device;
    TDeviceState& state = device.State();
    switch (function) {
    case META_EOF: return false;
    case META_SETWINDOWORG: state.WindowOrg = QPointF(r.I16(P + 2), r.I16(P)); break;
    case META_SETWINDOWEXT: state.WindowExt = QSizeF(r.I16(P + 2), r.I16(P)); break;
    case META_SETBKCOLOR: state.BackColor = r.Color(P); break;
    // Mode 2 is OPAQUE; any other value leaves the background transparent.
    case META_SETBKMODE: state.OpaqueBackground = r.U16(P) == 2; break;
    case META_SETTEXTCOLOR: state.TextColor = r.Color(P); break;
    case META_SETTEXTALIGN: state.TextAlign = r.U16(P); break;
    case META_SETPOLYFILLMODE:
        state.FillRule = r.U16(P) == 2 ? Qt::WindingFill : Qt::OddEvenFill;
        break;
    case META_SAVEDC: device.SaveDC(); break;
    // The signed read matters, as negative values count back from the current level: -1 returns to
    // the latest saved state.
    case META_RESTOREDC: device.RestoreDC(r.I16(P)); break;
    case META_INTERSECTCLIPRECT: device.IntersectClipRect(ReversedRect(r, P)); break;
    case META_MOVETO: device.MoveTo(QPointF(r.I16(P + 2), r.I16(P))); break;
    case META_LINETO: device.LineTo(QPointF(r.I16(P + 2), r.I16(P))); break;
    case META_POLYLINE:
    case META_POLYGON: {
        QPainterPath path;
        QPolygonF points = PointsAt(r, P + 2, r.U16(P));
        // Only the polygon is closed and filled; the polyline stays open and is just stroked.
        if (function == META_POLYGON) points << points.value(0);
        path.addPolygon(points);
        device.DrawShape(path, function == META_POLYGON, true);
        break;
    }
    case META_POLYPOLYGON: PlayPolyPolygon(run); break;
    case META_RECTANGLE:
    case META_ELLIPSE:
    case META_ROUNDRECT:
    case META_ARC:
    case META_PIE:
    case META_CHORD: PlayShape(run, function); break;
    case META_TEXTOUT: {
        const size_t count = r.U16(P);
        // The text is padded to a whole number of words, and the reference point follows it. Five
        // characters occupy 6 bytes, so y is at 14 and x at 16.
        const size_t after = P + 2 + ((count + 1) & ~size_t{1});
        device.TextOut(QPointF(r.I16(after + 2), r.I16(after)), AnsiText(r, P + 2, count));
        break;
    }
    case META_EXTTEXTOUT: PlayExtTextOut(run); break;
    case META_PATBLT:
        PlayBlock(run, r.U32(P), QRectF(r.I16(P + 10), r.I16(P + 8), r.I16(P + 6), r.I16(P + 4)));
        break;
    case META_DIBBITBLT:
    case META_DIBSTRETCHBLT:
    case META_STRETCHDIB: PlayBitmapRecord(run, function); break;
    default: PlayObjectRecord(run, function); break;
    }
    return true;
}

}  // namespace

void PlayWmf(const TMetafile& metafile, QPainter& painter, const QRectF& target)
{
    const std::vector<uint8_t>& data = metafile.Data();
    // The device transform is the identity because the viewport set below is already the target
    // rectangle. With a window of 1000 units from 0 and a target 200 wide at x 10, logical x 500
    // lands at 110.
    TMetafileDevice device(painter, QTransform());
    TDeviceState& state = device.State();
    // The target plays the part of the viewport; the records choose the window.
    state.MapMode = MM_ANISOTROPIC;
    state.ViewportOrg = target.topLeft();
    state.ViewportExt = target.size();
    if (metafile.Kind() == TMetafileKind::PlaceableWmf) {
        const TRecordReader header(data.data(), data.size());
        // The placeable header gives its bounding box as left, top, right, bottom. It is only the
        // initial window: records that set the window origin or extent replace it.
        const QRectF box(QPointF(header.I16(6), header.I16(8)), QPointF(header.I16(10), header.I16(12)));
        state.WindowOrg = box.topLeft();
        state.WindowExt = box.size();
    } else {
        // At least 1 in each direction, since the mapping divides by the window extent.
        state.WindowExt = QSizeF(std::max(1, metafile.Width()), std::max(1, metafile.Height()));
    }
    size_t offset = metafile.RecordsOffset();
    // A malformed record ends the playback without an error for the caller, and what earlier
    // records painted stays.
    try {
        while (offset + 6 <= data.size()) {
            // The size is counted in 16-bit words. Doubling it in 64 bits keeps a huge value from
            // wrapping: 0x80000003 words would otherwise look like 6 bytes.
            const uint64_t bytes = uint64_t{LoadLE32(&data[offset])} * 2;
            // A size below 6 could not hold the record's own size and function, and a size of zero
            // would keep the loop at the same offset forever. Comparing with the bytes left keeps
            // the record inside the data.
            if (bytes < 6 || bytes > data.size() - offset) return;
            const TRecordReader record(&data[offset], static_cast<size_t>(bytes));
            TWmfRun run{device, record};
            if (!PlayRecord(run, LoadLE16(&data[offset + 4]))) return;
            offset += static_cast<size_t>(bytes);
        }
    } catch (const TMalformedRecord&) {
    }
}
