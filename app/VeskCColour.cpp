// The window's colour choices, beside the metadata choice in the toolbar strip: what becomes of
// the sources' colour profiles, and the background that targets without transparency show where a
// picture is transparent.
#include <QAction>
#include <QActionGroup>
#include <QColorDialog>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "FormScale.h"
#include "Translate.h"
#include "VeskC.h"

namespace {

// The toolbar strip's two colour menus are built from the constant tables here, and the choices
// made in them are read back and set again. The conversion choice lives in the check marks of its
// menu: one action is added for each table row, in row order, so that action i stands for row i in
// both directions. The same rows translate a choice to and from the word that presets use. The
// background has no check marks; its state is background_, which changes together with the swatch
// on the button. The buttons have to be created before a choice or background is set.
struct TColourItem {
    TColourChoice Choice;
    // The spelling presets store, kept apart from the caption so that it does not vary with the
    // window's language. Changing it would make presets that hold the old word unreadable to the
    // window.
    const char* Word;
    const char* Caption;
};

// Row order is menu order, and each choice passed to ColourWord needs a row here.
constexpr TColourItem ColourItems[] = {
    {TColourChoice::Keep, "keep", VESK_TRANSLATE_NOOP("TVesk1", "Keep colour profiles (convert to sRGB where the target holds none)")},
    {TColourChoice::Srgb, "srgb", VESK_TRANSLATE_NOOP("TVesk1", "Convert colours to sRGB, without profiles")},
};

struct TBackgroundItem {
    TRgb Colour;
    const char* Caption;
};

constexpr TBackgroundItem BackgroundItems[] = {
    {{255, 255, 255}, VESK_TRANSLATE_NOOP("TVesk1", "White background")},
    {{0, 0, 0}, VESK_TRANSLATE_NOOP("TVesk1", "Black background")},
    {{128, 128, 128}, VESK_TRANSLATE_NOOP("TVesk1", "Grey background")},
};

QToolButton* MenuButton(QWidget* parent, int left, const QString& hint)
{
    auto* button = new QToolButton(parent);
    PlaceDesigned(button, left, 2, 23, 22);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership; the button as parent deletes the menu with itself.
    button->setMenu(new QMenu(button));
    return button;
}

// A square of the colour with a dark frame, so that white shows on a light toolbar.
QIcon SwatchOf(TRgb colour)
{
    QPixmap swatch(16, 16);
    swatch.fill(QColor(colour.Red, colour.Green, colour.Blue));
    QPainter painter(&swatch);
    painter.setPen(Qt::darkGray);
    // A one-pixel pen draws this rectangle over pixels 0 to 15, the outermost ones of the 16-pixel
    // square; a width of 16 would push the right and bottom edges outside.
    painter.drawRect(0, 0, 15, 15);
    return QIcon(swatch);
}

}  // namespace

// The search result is dereferenced without a test for the end, so the choice must have a row in
// ColourItems.
const char* ColourWord(TColourChoice choice)
{
    return std::ranges::find(ColourItems, choice, &TColourItem::Choice)->Word;
}

std::optional<TColourChoice> ColourChoiceNamed(std::string_view word)
{
    // Comparing with a string_view compares characters, not pointers. The match is exact: "srgb"
    // is found, "sRGB" is not.
    const auto found = std::ranges::find(ColourItems, word, &TColourItem::Word);
    if (found == std::end(ColourItems)) return std::nullopt;
    return found->Choice;
}

void TVesk1::CreateColourButtons()
{
    ColourBtn = MenuButton(Panel3, 116, Tr("TVesk1", "What becomes of the pictures' colour profiles"));
    ColourBtn->setIcon(style()->standardIcon(QStyle::SP_DesktopIcon));
    // An action group is exclusive by default, so checking one choice unchecks the other.
    auto* colourGroup = new QActionGroup(ColourBtn->menu());
    for (const TColourItem& item : ColourItems) {
        QAction* action = ColourBtn->menu()->addAction(Tr("TVesk1", item.Caption));
        action->setCheckable(true);
        action->setChecked(item.Choice == TColourChoice::Keep);
        colourGroup->addAction(action);
        ColourActions.push_back(action);
    }

    BackgroundBtn = MenuButton(Panel3, 139, Tr("TVesk1", "What JPEG and BMP targets show where a picture is transparent"));
    for (const TBackgroundItem& item : BackgroundItems) {
        QAction* action = BackgroundBtn->menu()->addAction(SwatchOf(item.Colour), Tr("TVesk1", item.Caption));
        // The colour is copied into the handler, which runs long after the loop has ended.
        connect(action, &QAction::triggered, this, [this, colour = item.Colour] { SetBackground(colour); });
    }
    QAction* other = BackgroundBtn->menu()->addAction(Tr("TVesk1", "Other background colour..."));
    connect(other, &QAction::triggered, this, [this] {
        const TRgb current = Background();
        const QColor chosen = QColorDialog::getColor(QColor(current.Red, current.Green, current.Blue), this);
        // A cancelled dialog returns an invalid colour, and the background stays as it was.
        if (chosen.isValid())
            SetBackground({static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                           static_cast<uint8_t>(chosen.blue())});
    });
    SetBackground(TRgb{});
}

TColourChoice TVesk1::ColourChoice() const
{
    for (size_t i = 0; i < ColourActions.size(); ++i)
        if (ColourActions[i]->isChecked()) return ColourItems[i].Choice;
    // Reached when no action is checked, as before the buttons exist; it agrees with the action
    // checked at creation.
    return TColourChoice::Keep;
}

void TVesk1::SetColourChoice(TColourChoice choice)
{
    for (size_t i = 0; i < ColourActions.size(); ++i) ColourActions[i]->setChecked(ColourItems[i].Choice == choice);
}

void TVesk1::SetBackground(TRgb colour)
{
    background_ = colour;
    BackgroundBtn->setIcon(SwatchOf(colour));
}
