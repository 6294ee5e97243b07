// The window's metadata choice: a tool button in the toolbar strip's free stretch, whose menu
// offers what targets keep of their sources' metadata. The window always turns pictures upright.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "FormScale.h"
#include "Translate.h"
#include "VeskC.h"

namespace {

// One constant table supplies the metadata menu's captions, the words that presets store and the
// choices themselves. The menu gets one checkable action for each row, in row order, and reading
// or setting the choice pairs action i with row i. The check marks are the only state kept here,
// so the menu has to be created before a choice is set.
struct TMetadataItem {
    TMetadataChoice Choice;
    const char* Word;
    const char* Caption;
};

// A new choice needs a row here before MetadataWord can be asked for it, since that lookup does
// not test for a miss. The row's place also decides its place in the menu.
constexpr TMetadataItem MetadataItems[] = {
    {TMetadataChoice::All, "all", VESK_TRANSLATE_NOOP("TVesk1", "Keep all metadata")},
    {TMetadataChoice::NoLocation, "no-location", VESK_TRANSLATE_NOOP("TVesk1", "Keep metadata without location")},
    {TMetadataChoice::None, "none", VESK_TRANSLATE_NOOP("TVesk1", "Keep no metadata")},
};

}  // namespace

const char* MetadataWord(TMetadataChoice choice)
{
    return std::ranges::find(MetadataItems, choice, &TMetadataItem::Choice)->Word;
}

std::optional<TMetadataChoice> MetadataChoiceNamed(std::string_view word)
{
    // An exact, case-sensitive match on the characters; a word without a row gives nullopt, which
    // makes the preset reader refuse the value.
    const auto found = std::ranges::find(MetadataItems, word, &TMetadataItem::Word);
    if (found == std::end(MetadataItems)) return std::nullopt;
    return found->Choice;
}

void TVesk1::CreateMetadataButton()
{
    MetadataBtn = new QToolButton(Panel3);
    PlaceDesigned(MetadataBtn, 93, 2, 23, 22);
    MetadataBtn->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    MetadataBtn->setAutoRaise(true);
    MetadataBtn->setToolTip(Tr("TVesk1", "What the targets keep of the photos' metadata"));
    MetadataBtn->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(MetadataBtn);
    // The exclusive group keeps one action checked at a time, and the menu as its parent deletes
    // it.
    auto* group = new QActionGroup(menu);
    for (const TMetadataItem& item : MetadataItems) {
        QAction* action = menu->addAction(Tr("TVesk1", item.Caption));
        action->setCheckable(true);
        action->setChecked(item.Choice == TMetadataChoice::All);
        group->addAction(action);
        // Appended in row order, which the index pairing in MetadataChoice and SetMetadataChoice
        // relies on.
        MetadataActions.push_back(action);
    }
    MetadataBtn->setMenu(menu);
}

TMetadataChoice TVesk1::MetadataChoice() const
{
    for (size_t i = 0; i < MetadataActions.size(); ++i)
        if (MetadataActions[i]->isChecked()) return MetadataItems[i].Choice;
    // With no action checked, or none created yet, the answer is the same choice the menu starts
    // with.
    return TMetadataChoice::All;
}

void TVesk1::SetMetadataChoice(TMetadataChoice choice)
{
    for (size_t i = 0; i < MetadataActions.size(); ++i)
        MetadataActions[i]->setChecked(MetadataItems[i].Choice == choice);
}
