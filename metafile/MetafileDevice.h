// The device context that metafile playback keeps while it paints with QPainter: the object
// table, the selected objects, the mapping from logical units to the target, the current
// position, the path being recorded and the saved states. One per playback.
#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <cstdint>
#include <stdexcept>
#include <variant>
#include <vector>

#include "Metafile.h"

// A record that does not hold what its type needs: playback ends there.
struct TMalformedRecord : std::runtime_error {
    TMalformedRecord() : std::runtime_error("malformed metafile record") {}
};

// Little-endian reads bounded by one record; reading past it raises TMalformedRecord.
class TRecordReader {
public:
    TRecordReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Size() const { return size_; }
    const uint8_t* At(size_t offset, size_t length) const;
    uint16_t U16(size_t offset) const;
    int16_t I16(size_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(size_t offset) const;
    int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
    float F32(size_t offset) const;
    // A COLORREF: red in the low byte.
    QColor Color(size_t offset) const;

private:
    const uint8_t* data_;
    size_t size_;
};

struct TLogPen {
    QPen Pen;
};
struct TLogBrush {
    QBrush Brush;
};
struct TLogFont {
    QFont Font;
    int Height = 0;         // logical units; negative: character height, positive: cell height
    int EscapementTenths = 0;
};
// Objects that take a slot in the table but do not change the drawing: palettes, regions.
struct TOtherObject {};
using TGdiObject = std::variant<std::monostate, TLogPen, TLogBrush, TLogFont, TOtherObject>;

enum TMapMode { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS,
                MM_ISOTROPIC, MM_ANISOTROPIC };

// What SaveDC keeps.
struct TDeviceState {
    QPen Pen{Qt::black, 0};
    QBrush Brush{Qt::white};
    TLogFont Font;
    QColor TextColor{Qt::black};
    QColor BackColor{Qt::white};
    bool OpaqueBackground = true;
    uint32_t TextAlign = 0;
    Qt::FillRule FillRule = Qt::OddEvenFill;
    int MapMode = MM_TEXT;
    QPointF WindowOrg{0, 0};
    QSizeF WindowExt{1, 1};
    QPointF ViewportOrg{0, 0};
    QSizeF ViewportExt{1, 1};
    QTransform World;
    QPointF Position{0, 0};
    bool Clipped = false;
    QPainterPath Clip;  // in target pixels
};

class TMetafileDevice {
public:
    // deviceToTarget maps the metafile's device units onto the target rectangle, in the
    // coordinates of the painter's current transform.
    TMetafileDevice(QPainter& painter, const QTransform& deviceToTarget);

    TDeviceState& State() { return state_; }
    QTransform LogicalToTarget() const;
    double LogicalToTargetScale() const;

    // The object table: WMF fills the lowest free slot, EMF names the slot.
    void AddObject(TGdiObject object);
    void SetObject(uint32_t index, TGdiObject object);
    void SelectObject(uint32_t index);
    void SelectStockObject(uint32_t stock);
    void DeleteObject(uint32_t index);

    void SaveDC();
    // relative < 0: that many levels back; otherwise the absolute level.
    void RestoreDC(int level);

    // Shapes in logical units: stroked with the pen, filled with the brush when closed. Inside a
    // path bracket they are recorded instead.
    void DrawShape(const QPainterPath& path, bool fill, bool stroke);
    void MoveTo(QPointF point);
    void LineTo(QPointF point);

    void BeginPath();
    void EndPath() { inPath_ = false; }
    void CloseFigure() { path_.closeSubpath(); }
    void FillPath(bool fill, bool stroke);
    void SelectClipPath();

    void IntersectClipRect(const QRectF& logical);
    // Replaces the clip by, or intersects it with, an area given in target pixels.
    void CombineClip(const QPainterPath& target, bool replace);
    void ResetClip();

    void TextOut(QPointF reference, const QString& text);
    // Draws the source rectangle of image (rows from the top) into a logical rectangle.
    void DrawImage(const QRectF& target, const QImage& image, const QRectF& source);

private:
    QPen TargetPen() const;
    void ApplyClip();

    QPainter& painter_;
    QTransform deviceToTarget_;
    TDeviceState state_;
    std::vector<TDeviceState> saved_;
    std::vector<TGdiObject> objects_;
    bool inPath_ = false;
    QPainterPath path_;
};

// Pens and brushes from their logical descriptions. style holds the pen style, end cap and join
// bits; width is in logical units (0: one pixel).
QPen MakePen(uint32_t style, double width, const QColor& color);
QBrush MakeBrush(uint32_t style, const QColor& color, uint32_t hatch);
QBrush MakePatternBrush(const uint8_t* dib, size_t size);
// A font from LOGFONT fields; the face is looked up among the installed fonts.
TLogFont MakeFont(int height, int escapement, int weight, bool italic, bool underline,
                  bool strikeOut, const QString& face);

enum class TArcKind { Arc, Chord, Pie };
// The elliptic arc of box running counter-clockwise from the ray towards start to the ray
// towards end, open, closed by its chord, or closed through the centre.
QPainterPath ArcPath(const QRectF& box, QPointF start, QPointF end, TArcKind kind);

// A packed DIB as a QImage; a null image for anything that is not a sound DIB.
QImage DibToImage(const uint8_t* dib, size_t size);
// A DIB source rectangle whose y counts from the bottom row, counted from the top instead.
QRectF SourceFromTop(const QRectF& source, int imageHeight);

void PlayWmf(const TMetafile& metafile, QPainter& painter, const QRectF& target);
void PlayEmf(const TMetafile& metafile, QPainter& painter, const QRectF& target);
