// The targets beyond the window's four designed choices: a fifth item of " Convert Format ", level
// with the group's last item just right of it, whose list names them in the order the command line
// lists them.
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>

#include "FormScale.h"
#include "TargetWriters.h"
#include "Translate.h"
#include "VeskC.h"

void TVesk1::CreateMoreTargets()
{
    // Outside the group box, the five items are made exclusive by a button group of their own.
    auto* items = new QButtonGroup(this);
    for (QRadioButton* designed : SavePicFormatItems) items->addButton(designed);
    auto* item = new QRadioButton(Panel1);
    PlaceDesigned(item, 372, 284, 18, 16);
    item->setAccessibleName(Tr("TVesk1", "More formats"));
    items->addButton(item);
    SavePicFormatItems.push_back(item);

    MoreFormats1 = new QComboBox(Panel1);
    PlaceDesigned(MoreFormats1, 390, 283, 93, 18);
    MoreFormats1->setToolTip(Tr("TVesk1", "More formats"));
    for (const TTargetWriter* writer : TargetWriters())
        if (writer->Caption != nullptr) MoreFormats1->addItem(writer->Caption, static_cast<int>(writer->Kind));
}

TTargetKind TVesk1::ChosenTargetKind() const
{
    const int item = SavePicFormatIndex();
    return item == MoreFormatsItem ? static_cast<TTargetKind>(MoreFormats1->currentData().toInt())
                                   : static_cast<TTargetKind>(item);
}

bool TVesk1::ChooseTargetKind(int kind)
{
    if (kind >= tkJpeg && kind < MoreFormatsItem) {
        SetSavePicFormatIndex(kind);
        return true;
    }
    const int listed = MoreFormats1->findData(kind);
    if (listed < 0) return false;
    MoreFormats1->setCurrentIndex(listed);
    SetSavePicFormatIndex(MoreFormatsItem);
    return true;
}
