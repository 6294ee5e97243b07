// The forms are designed in pixels of the design font, the Japanese proportional Gothic at 12 px
// on a 96 dpi screen. Like the class library's form designer, a form scales its designed geometry
// to the font it actually runs with: lefts and widths by the ratio of average letter widths, tops
// and heights by the ratio of font heights.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

class QLabel;
class QWidget;

// The design font's metrics. The advances of a-z and A-Z in that face (its published widths in
// thousandths of an em, each rounded to whole pixels at 12 px as the screen renders them) add up
// to 338 pixels, 6.5 on average; its ascent and descent together make exactly one em, 12 pixels.
constexpr int DesignLetterAdvance = 338;
constexpr int DesignLetterCount = 52;
constexpr int DesignFontHeight = 12;

class TFormScale {
public:
    // Measures font against the design font. Device pixel ratios need nothing here: the metrics
    // are in logical pixels, which Qt itself maps to the screen.
    explicit TFormScale(const QFont& font);

    // A designed left or width.
    int X(int designed) const;
    // A designed top or height.
    int Y(int designed) const;
    QRect Rect(int left, int top, int width, int height) const;
    QSize Size(int width, int height) const;
    QPoint Point(int left, int top) const;

    // Gives control its scaled place and remembers the designed one, so that fitting captions can
    // tell the neighbours it was designed apart from.
    void Place(QWidget* control, int left, int top, int width, int height) const;

    double WidthRatio() const { return static_cast<double>(letterAdvance_) / DesignLetterAdvance; }
    double HeightRatio() const { return static_cast<double>(fontHeight_) / DesignFontHeight; }

private:
    int letterAdvance_;
    int fontHeight_;
};

// Places control at its designed place, scaled to the font of the form it is on.
void PlaceDesigned(QWidget* control, int left, int top, int width, int height);
// Places a label that sizes itself to its caption, as the design's labels do, at its designed
// top-left corner.
void PlaceDesigned(QLabel* label, int left, int top);

// The place a control was designed at, or an empty rectangle when it was placed by other means.
QRect DesignedGeometry(const QWidget* control);
