#include "FormScale.h"

#include <QFontMetrics>
#include <QLabel>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr const char* DesignedGeometryProperty = "veskDesignedGeometry";

// designed * numerator / denominator, rounded to the nearest pixel and kept within int: a font
// of absurd size must not wrap a geometry around.
int ScaleRounded(int designed, int numerator, int denominator)
{
    const int64_t product = int64_t{designed} * numerator;
    const int64_t half = denominator / 2;
    const int64_t scaled = (product >= 0 ? product + half : product - half) / denominator;
    return static_cast<int>(std::clamp<int64_t>(scaled, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

int LetterAdvance(const QFontMetrics& metrics)
{
    return metrics.horizontalAdvance(
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

}  // namespace

TFormScale::TFormScale(const QFont& font)
{
    const QFontMetrics metrics(font);
    // A font without letters or height would collapse every control; keep the design then.
    letterAdvance_ = std::max(1, LetterAdvance(metrics));
    fontHeight_ = std::max(1, metrics.height());
}

int TFormScale::X(int designed) const
{
    return ScaleRounded(designed, letterAdvance_, DesignLetterAdvance);
}

int TFormScale::Y(int designed) const
{
    return ScaleRounded(designed, fontHeight_, DesignFontHeight);
}

QRect TFormScale::Rect(int left, int top, int width, int height) const
{
    // Scaling the edges rather than the width keeps controls that touch in the design touching.
    const QPoint topLeft = Point(left, top);
    const QPoint bottomRight = Point(left + width, top + height);
    return QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
}

QSize TFormScale::Size(int width, int height) const
{
    return QSize(X(width), Y(height));
}

QPoint TFormScale::Point(int left, int top) const
{
    return QPoint(X(left), Y(top));
}

void TFormScale::Place(QWidget* control, int left, int top, int width, int height) const
{
    control->setProperty(DesignedGeometryProperty, QRect(left, top, width, height));
    control->setGeometry(Rect(left, top, width, height));
}

void PlaceDesigned(QWidget* control, int left, int top, int width, int height)
{
    TFormScale(control->window()->font()).Place(control, left, top, width, height);
}

void PlaceDesigned(QLabel* label, int left, int top)
{
    const TFormScale scale(label->window()->font());
    label->move(scale.Point(left, top));
    label->adjustSize();
    // The designed size of a label is its caption's, in the design font's pixels.
    const QSize designed(static_cast<int>(label->width() / scale.WidthRatio() + 0.5),
                         static_cast<int>(label->height() / scale.HeightRatio() + 0.5));
    label->setProperty(DesignedGeometryProperty, QRect(QPoint(left, top), designed));
}

QRect DesignedGeometry(const QWidget* control)
{
    return control->property(DesignedGeometryProperty).toRect();
}
