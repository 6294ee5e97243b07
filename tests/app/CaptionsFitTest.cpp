// Every caption of the window, the overwrite prompt and the progress form fits its control, at
// the device pixel ratio the run was started with (QT_SCALE_FACTOR) and with a larger desktop
// font, and the scaled controls keep apart where the design kept them apart.
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <string>

#include "AppFixture.h"
#include "CaptionFit.h"
#include "FormScale.h"
#include "MsgBox.h"
#include "ProgressBar.h"

namespace {

std::string Name(const QWidget* control)
{
    const QString caption = control->property("text").toString();
    return std::string(control->metaObject()->className()) + " \"" +
           (caption.isEmpty() ? control->property("title").toString() : caption).toStdString() + "\"";
}

std::string Describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The caption as drawn: "&&" shows one ampersand, a single one only underlines the next letter.
QString Shown(const QString& caption)
{
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

// What a caption takes besides its text: the check mark or radio dot with its gap, or the icon.
int IndicatorWidth(const QWidget* control)
{
    const QStyle* style = control->style();
    if (qobject_cast<const QCheckBox*>(control) != nullptr)
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, control) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, control);
    if (qobject_cast<const QRadioButton*>(control) != nullptr)
        return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, control) +
               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, control);
    if (const auto* button = qobject_cast<const QPushButton*>(control))
        return button->icon().isNull() ? 0 : button->iconSize().width();
    return 0;
}

void ExpectCaptionFits(const QWidget* control)
{
    const QString caption = control->property("text").toString();
    const bool captioned = qobject_cast<const QLabel*>(control) != nullptr ||
                           qobject_cast<const QAbstractButton*>(control) != nullptr;
    if (caption.isEmpty() || !captioned) return;
    const int needed = control->fontMetrics().horizontalAdvance(Shown(caption)) + IndicatorWidth(control);
    EXPECT_LE(needed, control->width()) << Name(control) << ": caption needs " << needed << " px, control is "
                                        << control->width() << " px wide";
}

void ExpectTitleClearsItems(const QGroupBox* box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect title =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const int titleEnd = title.left() + box->fontMetrics().horizontalAdvance(box->title());
    EXPECT_LE(titleEnd, box->width()) << Name(box) << ": the title ends at " << titleEnd;
    EXPECT_TRUE(box->rect().contains(title))
        << Name(box) << ": title at " << Describe(title) << " in a box of " << Describe(box->rect());
    for (const QWidget* item : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_GT(item->y(), title.bottom()) << Name(item) << " at " << Describe(item->geometry())
                                             << " overlaps the title at " << Describe(title);
}

void ExpectInsideParent(const QWidget* control)
{
    const QWidget* parent = control->parentWidget();
    EXPECT_TRUE(parent->rect().contains(control->geometry()))
        << Name(control) << " at " << Describe(control->geometry()) << " leaves its parent "
        << Name(parent) << " of " << Describe(parent->rect());
}

// Siblings the design kept apart stay apart.
void ExpectApartAsDesigned(const QWidget* parent)
{
    const QList<QWidget*> children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < children.size(); ++i)
        for (qsizetype j = i + 1; j < children.size(); ++j) {
            const QWidget* a = children[i];
            const QWidget* b = children[j];
            const QRect designedA = DesignedGeometry(a);
            const QRect designedB = DesignedGeometry(b);
            if (designedA.isEmpty() || designedB.isEmpty() || designedA.intersects(designedB)) continue;
            EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                << Name(a) << " at " << Describe(a->geometry()) << " overlaps " << Name(b) << " at "
                << Describe(b->geometry());
        }
}

void ExpectEveryCaptionFits(const QWidget* form)
{
    SCOPED_TRACE(form->metaObject()->className());
    ExpectApartAsDesigned(form);
    for (const QWidget* control : form->findChildren<QWidget*>()) {
        if (control->isWindow() || control->window() != form) continue;
        ExpectCaptionFits(control);
        if (!DesignedGeometry(control).isEmpty()) ExpectInsideParent(control);
        ExpectApartAsDesigned(control);
        if (const auto* box = qobject_cast<const QGroupBox*>(control)) ExpectTitleClearsItems(box);
    }
}

void ExpectEveryFormFits(TVesk1& window)
{
    // The client area takes the window's size when the window lays itself out.
    window.layout()->activate();
    const QWidget* forms[] = {&window, window.MessageBox, window.ProgressForm};
    for (const QWidget* form : forms) ExpectEveryCaptionFits(form);
}

// The application font for the life of one test.
class TApplicationFont {
public:
    explicit TApplicationFont(int pixelSize) : saved_(QApplication::font())
    {
        QFont font = saved_;
        font.setPixelSize(pixelSize);
        QApplication::setFont(font);
    }
    ~TApplicationFont() { QApplication::setFont(saved_); }

private:
    QFont saved_;
};

}  // namespace

TEST_F(AppTest, EveryCaptionFitsItsControl)
{
    const QFontInfo font(window->font());
    EXPECT_TRUE(font.family().contains("CJK")) << "have " << font.family().toStdString()
                                               << ", want the CJK font the window falls back to";
    ExpectEveryFormFits(*window);
}

// The window is sized in logical pixels, which Qt maps to the screen: at a device pixel ratio of
// 2 the metrics must not scale the design a second time.
TEST_F(AppTest, TheWindowFitsTheScreensItWasDesignedFor)
{
    const TFormScale scale(window->font());
    EXPECT_EQ(window->size(), scale.Size(641, 353));
    EXPECT_LT(scale.WidthRatio(), 2.0) << "the letter widths are not in logical pixels";
    EXPECT_LT(scale.HeightRatio(), 2.0) << "the font height is not in logical pixels";
    const qreal ratio = window->devicePixelRatioF();
    // Room for a window frame and title bar around the client area.
    const QSize frame(8, 36);
    const QSize screen = ratio <= 1.0 ? QSize(1024, 768) : QSize(1920, 1080);
    const QSize onScreen = (window->size() + frame) * ratio;
    EXPECT_TRUE(onScreen.width() <= screen.width() && onScreen.height() <= screen.height())
        << "have " << onScreen.width() << "x" << onScreen.height() << " device pixels at ratio " << ratio
        << ", want within " << screen.width() << "x" << screen.height();
}

TEST_F(AppTest, EveryCaptionFitsWithALargerDesktopFont)
{
    const TFormScale designFont(window->font());
    const TApplicationFont larger(16);
    window.reset();
    window = std::make_unique<TVesk1>(dialogs);
    EXPECT_EQ(QFontInfo(window->font()).pixelSize(), 16);
    EXPECT_EQ(QFontInfo(window->MessageBox->font()).pixelSize(), 16);
    EXPECT_GT(window->width(), designFont.X(641));
    EXPECT_GT(window->height(), designFont.Y(353));
    ExpectEveryFormFits(*window);
}

// A check box too narrow for its caption widens as far as its parent and the neighbours the design
// kept apart from it allow.
TEST(CaptionFit, WidensWithinItsParentAndShortOfItsNeighbours)
{
    struct Row {
        const char* name;
        int parentWidth;
        bool neighbour;
        bool neighbourOverlappedInDesign;
    };
    const Row rows[] = {
        {"room to grow", 600, false, false},
        {"stops at a neighbour designed apart", 600, true, false},
        {"passes a neighbour it overlapped in the design", 600, true, true},
        {"stops at the parent's edge", 90, false, false},
    };
    for (const Row& row : rows) {
        QWidget form;
        form.resize(row.parentWidth, 100);
        const TFormScale scale(form.font());
        auto* box = new QCheckBox("A caption much longer than its box", &form);
        scale.Place(box, 10, 10, 30, 17);
        QWidget* neighbour = nullptr;
        if (row.neighbour) {
            neighbour = new QWidget(&form);
            scale.Place(neighbour, row.neighbourOverlappedInDesign ? 39 : 60, 12, 40, 20);
        }
        const int wanted = CaptionWidth(box);
        ASSERT_GT(wanted, scale.X(90)) << row.name << ": the caption should not fit any limit of this table";
        FitCaptions(&form);
        const int limit = neighbour != nullptr && !row.neighbourOverlappedInDesign ? neighbour->x()
                          : row.parentWidth < wanted                               ? row.parentWidth
                                                                                   : box->x() + wanted;
        EXPECT_EQ(box->geometry().right() + 1, limit) << row.name;
    }
}

// The items of a group box move below its title together, and the box grows to keep them.
TEST(CaptionFit, MovesGroupItemsBelowTheTitle)
{
    QWidget form;
    form.resize(400, 300);
    const TFormScale scale(form.font());
    auto* group = new QGroupBox(" Convert Format ", &form);
    scale.Place(group, 10, 10, 200, 60);
    QRadioButton* items[] = {new QRadioButton("One", group), new QRadioButton("Two", group)};
    scale.Place(items[0], 8, 0, 80, 30);
    scale.Place(items[1], 8, 30, 80, 30);
    const int gap = items[1]->y() - items[0]->y();
    FitCaptions(&form);
    ExpectTitleClearsItems(group);
    EXPECT_EQ(items[1]->y() - items[0]->y(), gap) << "the items keep their distance";
    EXPECT_LE(items[1]->geometry().bottom(), group->contentsRect().bottom())
        << "the last item at " << Describe(items[1]->geometry()) << " passes the box's inside "
        << Describe(group->contentsRect());
}
