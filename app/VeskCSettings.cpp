// The window's choices kept between sessions: saved as they are made and when the window
// closes, restored when it is created. A value that is missing or unreadable leaves its control
// as designed.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSettings>
#include <QToolButton>

#include "UpDown.h"
#include "VeskC.h"

namespace {

// SaveSettings and RestoreSettings meet only through these names, so a changed one leaves the
// value already in a user's file unread.
constexpr const char* DestinationKey = "Destination";
constexpr const char* TargetKindKey = "TargetKind";
constexpr const char* QualityKey = "JpegQuality";
constexpr const char* ProgressiveKey = "JpegProgressive";
constexpr const char* LosslessKey = "Lossless";
constexpr const char* ErrorNonstopKey = "ErrorNonstop";
constexpr const char* ExistIgnoreKey = "ExistIgnore";
constexpr const char* AcceptChangeKey = "AcceptChange";
constexpr const char* WidthKey = "WidthPercent";
constexpr const char* HeightKey = "HeightPercent";
constexpr const char* MetadataKey = "Metadata";
constexpr const char* ColourKey = "Colour";
constexpr const char* BackgroundKey = "Background";
constexpr const char* SubFoldersKey = "IncludeSubFolders";
constexpr const char* NameTemplateKey = "NameTemplate";
constexpr const char* OpenFolderKey = "OpenFolder";

// One file per user: ~/.config/veskconv/veskconv.conf (or under XDG_CONFIG_HOME).
QSettings WindowSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "veskconv", "veskconv");
}

// Only the words QSettings writes count: an edited file with other text keeps the designed tick.
void RestoreTick(const QSettings& settings, const char* key, QCheckBox* box)
{
    const QString text = settings.value(key).toString();
    if (text == "true" || text == "false") box->setChecked(text == "true");
}

// Text that is no whole int, such as "12%" or the empty text of an absent key, leaves the spinner
// alone. The number's range is not checked here.
void RestoreNumber(const QSettings& settings, const char* key, TUpDown* spinner)
{
    bool valid = false;
    const int number = settings.value(key).toString().toInt(&valid);
    if (valid) spinner->SetPosition(number);
}

}  // namespace

// Every call writes the whole set, whichever control changed.
void TVesk1::SaveSettings() const
{
    QSettings settings = WindowSettings();
    settings.setValue(DestinationKey, DestDir1->text());
    // Stored as the kind's number, so renumbering TTargetKind would change what existing files
    // select.
    settings.setValue(TargetKindKey, static_cast<int>(ChosenTargetKind()));
    settings.setValue(QualityKey, UpDown1->Position());
    settings.setValue(ProgressiveKey, Progressive1->isChecked());
    settings.setValue(LosslessKey, Lossless1->isChecked());
    settings.setValue(ErrorNonstopKey, ErrNonStop->isChecked());
    settings.setValue(ExistIgnoreKey, ExistIgnore->isChecked());
    settings.setValue(AcceptChangeKey, AccseptBox->isChecked());
    settings.setValue(WidthKey, UpDown2->Position());
    settings.setValue(HeightKey, UpDown3->Position());
    settings.setValue(MetadataKey, MetadataWord(MetadataChoice()));
    settings.setValue(ColourKey, ColourWord(ColourChoice()));
    settings.setValue(BackgroundKey, QString::fromStdString(RgbText(Background())));
    settings.setValue(SubFoldersKey, SubFolders1->isChecked());
    // Empty when no template is in use, which UseNameTemplate takes back as none.
    settings.setValue(NameTemplateKey, QString::fromStdString(NameTemplateText()));
    settings.setValue(OpenFolderKey, QString::fromStdString(openFolder_));
}

// The controls must exist already, and SaveSettingsOnChange must not have run yet: the first
// restored field would then save the designed values of the others over stored ones not yet read.
void TVesk1::RestoreSettings()
{
    const QSettings settings = WindowSettings();
    // An absent key keeps the designed text, while a destination stored as empty empties the
    // field.
    if (settings.contains(DestinationKey)) DestDir1->setText(settings.value(DestinationKey).toString());
    bool valid = false;
    const int kind = settings.value(TargetKindKey).toString().toInt(&valid);
    RestoreTick(settings, LosslessKey, Lossless1);
    // Without the check an absent key would be passed on as kind 0. A number that is neither a
    // designed item nor in the MoreFormats1 list, such as -1, changes nothing, as ChooseTargetKind
    // then only returns false.
    if (valid) ChooseTargetKind(kind);
    RestoreNumber(settings, QualityKey, UpDown1);
    RestoreTick(settings, ProgressiveKey, Progressive1);
    RestoreTick(settings, ErrorNonstopKey, ErrNonStop);
    RestoreTick(settings, ExistIgnoreKey, ExistIgnore);
    RestoreTick(settings, AcceptChangeKey, AccseptBox);
    // Setting a tick from code emits no clicked signal, so this call applies what follows from it,
    // stored or not.
    AccseptBoxClick();
    RestoreNumber(settings, WidthKey, UpDown2);
    RestoreNumber(settings, HeightKey, UpDown3);
    // An unknown word yields no value, and the current choice stays.
    if (const auto metadata = MetadataChoiceNamed(settings.value(MetadataKey).toString().toStdString()))
        SetMetadataChoice(*metadata);
    if (const auto colour = ColourChoiceNamed(settings.value(ColourKey).toString().toStdString()))
        SetColourChoice(*colour);
    if (const std::optional<TRgb> background = RgbNamed(settings.value(BackgroundKey).toString().toStdString()))
        SetBackground(*background);
    RestoreTick(settings, SubFoldersKey, SubFolders1);
    // Unlike the controls, this is assigned even when the key is absent, and is then empty.
    openFolder_ = settings.value(OpenFolderKey).toString().toStdString();
    try {
        // Parse throws before nameTemplate_ is assigned, so a refused text leaves the template as
        // it was.
        UseNameTemplate(settings.value(NameTemplateKey).toString().toStdString());
    } catch (const ENameTemplate&) {
        // An edited file's template that cannot be used names the targets after their sources.
    }
}

// Call this once all controls and menus are built, since findChildren sees only those that exist
// by then. Qt runs slots in the order they were connected, so handlers that must act before the
// save have to be connected earlier.
void TVesk1::SaveSettingsOnChange()
{
    const auto save = [this] { SaveSettings(); };
    for (QLineEdit* edit : {DestDir1, CompressionQuality1, WidthAcc, HeightAcc})
        connect(edit, &QLineEdit::textChanged, this, save);
    // Tool and push buttons are passed over. Moving between two exclusive radio buttons toggles
    // both, so it saves twice, the last time with the final state.
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        if (qobject_cast<QCheckBox*>(button) != nullptr || qobject_cast<QRadioButton*>(button) != nullptr)
            connect(button, &QAbstractButton::toggled, this, save);
    connect(MoreFormats1, &QComboBox::currentIndexChanged, this, save);
    // The metadata, colour and preset menus, and the name template, once their own handlers ran.
    for (QMenu* menu : findChildren<QMenu*>()) connect(menu, &QMenu::triggered, this, save);
    connect(NameTemplateBtn, &QToolButton::clicked, this, save);
}
