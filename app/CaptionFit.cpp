#include "CaptionFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <limits>

#include "FormScale.h"

namespace {

int PushButtonWidth(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    int width = text.width();
    int height = text.height();
    if (!button->icon().isNull()) {
        // The gap the button leaves between its icon and its text.
        width += button->iconSize().width() + 4;
        height = std::max(height, button->iconSize().height());
    }
    // Without the text the style adds only its frame and margins, not the least width it gives
    // every captioned button.
    const QStyle* style = button->style();
    return style->sizeFromContents(QStyle::CT_PushButton, &option, QSize(width, height), button).width();
}

int GroupBoxWidth(const QGroupBox* box)
{
    int width = box->minimumSizeHint().width();
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect label =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // The title keeps the same room on its right as the style gives it on its left.
    if (!box->title().isEmpty()) width = std::max(width, label.right() + 1 + label.left());
    return width;
}

// How far control may reach to the right: its parent's inside, and the left edge of every sibling
// to its right, on its rows, that the design kept apart from it.
int RightLimit(const QWidget* control, const QRect& wanted)
{
    const QWidget* parent = control->parentWidget();
    int limit = parent->contentsRect().right() + 1;
    const QRect designed = DesignedGeometry(control);
    for (const QObject* child : parent->children()) {
        const auto* sibling = qobject_cast<const QWidget*>(child);
        if (sibling == nullptr || sibling == control || sibling->isWindow()) continue;
        const QRect place = sibling->geometry();
        const bool sameRows = place.top() <= wanted.bottom() && wanted.top() <= place.bottom();
        const bool toTheRight = place.left() >= control->geometry().right();
        const QRect siblingDesigned = DesignedGeometry(sibling);
        const bool designedApart =
            designed.isEmpty() || siblingDesigned.isEmpty() || !designed.intersects(siblingDesigned);
        if (sameRows && toTheRight && designedApart) limit = std::min(limit, place.left());
    }
    return limit;
}

void Widen(QWidget* control, int needed)
{
    if (control->width() >= needed || control->parentWidget() == nullptr) return;
    QRect wanted = control->geometry();
    wanted.setWidth(needed);
    const int room = RightLimit(control, wanted) - wanted.left();
    control->resize(std::max(control->width(), std::min(needed, room)), control->height());
}

// Moves the box's items down by the same distance, so the first clears the title.
void ClearTitle(QGroupBox* box)
{
    const QList<QWidget*> items = box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (items.isEmpty()) return;
    int top = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::min();
    for (const QWidget* item : items) {
        top = std::min(top, item->y());
        bottom = std::max(bottom, item->geometry().bottom());
    }
    const int shift = std::max(0, box->contentsRect().top() - top);
    if (shift == 0) return;
    for (QWidget* item : items) item->move(item->x(), item->y() + shift);
    const int overflow = bottom + shift - box->contentsRect().bottom();
    if (overflow > 0) box->resize(box->width(), box->height() + overflow);
}

// A group box must also hold its items' captions: the widest item's right edge plus the box's
// right margin.
int GroupBoxItemsWidth(const QGroupBox* box)
{
    int width = 0;
    const int rightMargin = box->width() - (box->contentsRect().right() + 1);
    for (const QWidget* item : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (const int caption = CaptionWidth(item); caption > 0)
            width = std::max(width, item->x() + caption + rightMargin);
    return width;
}

}  // namespace

int CaptionWidth(const QWidget* control)
{
    if (const auto* box = qobject_cast<const QGroupBox*>(control)) return GroupBoxWidth(box);
    if (const auto* button = qobject_cast<const QPushButton*>(control))
        return button->text().isEmpty() ? 0 : PushButtonWidth(button);
    const bool indicated = qobject_cast<const QCheckBox*>(control) != nullptr ||
                           qobject_cast<const QRadioButton*>(control) != nullptr;
    if (indicated)
        return static_cast<const QAbstractButton*>(control)->text().isEmpty() ? 0 : control->sizeHint().width();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text().isEmpty() || label->wordWrap() ? 0 : label->sizeHint().width();
    return 0;
}

void FitCaptions(QWidget* form)
{
    // Parents first: a group box grows before its items take the room it gained.
    std::deque<QWidget*> pending{form};
    while (!pending.empty()) {
        QWidget* control = pending.front();
        pending.pop_front();
        if (auto* box = qobject_cast<QGroupBox*>(control)) {
            ClearTitle(box);
            Widen(box, std::max(CaptionWidth(box), GroupBoxItemsWidth(box)));
        } else if (control != form) {
            Widen(control, CaptionWidth(control));
        }
        for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow()) pending.push_back(child);
    }
}
