// The window's presets: a tool button right of the background button, whose menu saves the
// choices under a name and lists the saved presets to load. Window and command line share the
// files and their keys.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <charconv>

#include "FormScale.h"
#include "TargetWriters.h"
#include "Translate.h"
#include "UpDown.h"
#include "VeskC.h"

namespace {

// The command line's defaults, which a preset's missing keys stand for.
constexpr int DefaultQuality = 80;
// The window's percentage spinners.
constexpr int MaxWindowPercent = 100;

// What a preset sets in the window, checked whole before any control changes.
struct TWindowPreset {
    // The initial values here are what a preset without the key loads as: one with no "to" line
    // selects JPEG, whatever the window showed before.
    TTargetKind Kind = tkJpeg;
    int Quality = DefaultQuality;
    bool Progressive = false;
    bool Lossless = false;
    TMetadataChoice Metadata = TMetadataChoice::All;
    TColourChoice Colour = TColourChoice::Keep;
    TRgb Background;
    // Width and height percentages, in that order. Empty means no resizing: loading then unticks
    // the box and puts both spinners back to 100.
    std::optional<std::pair<int, int>> Resize;
    bool SubFolders = false;
    std::string NameTemplate;
    // The keys the window has no choice for, which the command line applies.
    std::string NotApplied;
};

// tkLz is answered before TargetWriterOf is asked, just as ReadWindowEntry treats the word "lz"
// apart from the writers' names.
std::string KindName(TTargetKind kind)
{
    return kind == tkLz ? "lz" : TargetWriterOf(kind).Name;
}

// Accepts a whole decimal number within low and high, both included, and nothing around it. With
// limits 0 and 100, "80" gives 80, while "80%", " 80", "+80", "101" and an empty text give
// nullopt.
std::optional<int> NumberIn(std::string_view text, int low, int high)
{
    int value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops without an error at the first character that is not a digit, so stop must
    // be compared with the end to refuse trailing text. A number too large for int sets error.
    if (text.empty() || error != std::errc() || stop != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// Splits at the first comma: "50,75" gives 50 and 75. "50" has no comma, and "50,75,10" leaves
// "75,10" as the height, which NumberIn refuses.
std::optional<std::pair<int, int>> PercentsOf(const std::string& text)
{
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto width = NumberIn(std::string_view(text).substr(0, comma), 0, MaxWindowPercent);
    const auto height = NumberIn(std::string_view(text).substr(comma + 1), 0, MaxWindowPercent);
    if (!width || !height) return std::nullopt;
    return std::pair{*width, *height};
}

// Names the preset's path, the line, the key and the value, so that the user can find the entry in
// the file.
[[noreturn]] void RaiseBadValue(const TPreset& preset, const TPresetEntry& entry)
{
    throw EPreset(Format(Tr("TVesk1", "%s:%d: the window cannot take %s=%s"), preset.Path.c_str(), entry.Line,
                         entry.Key.c_str(), entry.Value.c_str()));
}

// The overload for name templates, which adds the reason the template was refused.
[[noreturn]] void RaiseBadValue(const TPreset& preset, const TPresetEntry& entry, const ENameTemplate& refused)
{
    throw EPreset(Format(Tr("TVesk1", "%s:%d: %s=%s: %s"), preset.Path.c_str(), entry.Line, entry.Key.c_str(),
                         entry.Value.c_str(), refused.what()));
}

// Builds a comma-separated list: the first key stands alone, and a later one is preceded by ", ".
void NoteNotApplied(TWindowPreset& settings, const std::string& key)
{
    settings.NotApplied += (settings.NotApplied.empty() ? "" : ", ") + key;
}

// Reads one entry into settings; false when the value is not one the window can take. Raises
// ENameTemplate for a template that cannot be used.
bool ReadWindowEntry(const TPresetEntry& entry, TWindowPreset& settings)
{
    const std::string& value = entry.Value;
    if (entry.Key == "to") {
        const TTargetWriter* writer = TargetWriterNamed(value);
        if (value != "lz" && writer == nullptr) return false;
        // A null writer here can only mean "lz", as other unknown names were refused above.
        settings.Kind = writer != nullptr ? writer->Kind : tkLz;
    } else if (entry.Key == "quality") {
        const std::optional<int> quality = NumberIn(value, MinJpegQuality, MaxJpegQuality);
        if (!quality) return false;
        settings.Quality = *quality;
    } else if (entry.Key == "progressive") {
        // Any value other than "true" reads as off, without a refusal; "lossless" and "recursive"
        // work the same way.
        settings.Progressive = value == "true";
    } else if (entry.Key == "lossless") {
        settings.Lossless = value == "true";
    } else if (entry.Key == "metadata") {
        const std::optional<TMetadataChoice> metadata = MetadataChoiceNamed(value);
        if (!metadata) return false;
        settings.Metadata = *metadata;
    } else if (entry.Key == "colour") {
        const std::optional<TColourChoice> colour = ColourChoiceNamed(value);
        if (!colour) return false;
        settings.Colour = *colour;
    } else if (entry.Key == "background") {
        const std::optional<TRgb> background = RgbNamed(value);
        if (!background) return false;
        settings.Background = *background;
    } else if (entry.Key == "resize") {
        settings.Resize = PercentsOf(value);
        return settings.Resize.has_value();
    } else if (entry.Key == "recursive") {
        settings.SubFolders = value == "true";
    } else if (entry.Key == "name") {
        // Parse raises ENameTemplate for an unusable template, so the load fails before
        // UseNameTemplate is reached.
        settings.NameTemplate = TNameTemplate::Parse(value).Text();
    } else {
        // A key the window does not know is no error; it is collected for the message shown after
        // loading.
        NoteNotApplied(settings, entry.Key);
    }
    return true;
}

// Turns both kinds of refusal, a false result and ENameTemplate, into an EPreset that names the
// entry, which is what LoadPreset catches.
void ReadPresetEntry(const TPreset& preset, const TPresetEntry& entry, TWindowPreset& settings)
{
    try {
        if (!ReadWindowEntry(entry, settings)) RaiseBadValue(preset, entry);
    } catch (const ENameTemplate& refused) {
        RaiseBadValue(preset, entry, refused);
    }
}

}  // namespace

void TVesk1::CreatePresetButton()
{
    PresetBtn = new QToolButton(Panel3);
    PlaceDesigned(PresetBtn, 162, 2, 23, 22);
    PresetBtn->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    PresetBtn->setAutoRaise(true);
    PresetBtn->setToolTip(Tr("TVesk1", "Presets: save the choices under a name, or load saved ones"));
    PresetBtn->setPopupMode(QToolButton::InstantPopup);
    PresetBtn->setMenu(new QMenu(PresetBtn));
    // The menu is filled each time it opens, so presets saved since the last time are listed.
    connect(PresetBtn->menu(), &QMenu::aboutToShow, this, [this] { Guard([this] { FillPresetMenu(); }); });
}

void TVesk1::FillPresetMenu()
{
    QMenu* menu = PresetBtn->menu();
    // Clearing deletes the actions the menu owns, and their connections with them, so reopening
    // does not pile up entries or handlers.
    menu->clear();
    connect(menu->addAction(Tr("TVesk1", "Save as preset...")), &QAction::triggered, this,
            [this] { Guard([this] { SavePresetClick(); }); });
    menu->addSeparator();
    const std::vector<std::string> names = PresetNames();
    if (names.empty()) menu->addAction(Tr("TVesk1", "No presets saved"))->setEnabled(false);
    // Each handler keeps its own copy of the name, because names is gone by the time an entry is
    // picked.
    for (const std::string& name : names)
        connect(menu->addAction(QString::fromStdString(name)), &QAction::triggered, this,
                [this, name] { Guard([this, &name] { LoadPreset(name); }); });
}

// Writes the window's choices as the keys ReadWindowEntry understands. A choice that does not
// apply to the current target is left out, and on loading its missing key gives the default in
// TWindowPreset.
TPresetEntries TVesk1::PresetEntries() const
{
    const TTargetKind kind = ChosenTargetKind();
    TPresetEntries entries = {{"to", KindName(kind)}};
    // Whether the control is enabled decides if the quality is saved; a disabled one keeps its
    // value out of the file.
    if (CompressionQuality1->isEnabled()) entries.push_back({"quality", std::to_string(UpDown1->Position())});
    if (kind == tkJpeg) entries.push_back({"progressive", Progressive1->isChecked() ? "true" : "false"});
    if (Lossless1->isEnabled()) entries.push_back({"lossless", Lossless1->isChecked() ? "true" : "false"});
    entries.push_back({"metadata", MetadataWord(MetadataChoice())});
    entries.push_back({"colour", ColourWord(ColourChoice())});
    entries.push_back({"background", RgbText(Background())});
    // The window resizes bitmap targets only.
    if (kind == tkBitmap && AccseptBox->isChecked())
        entries.push_back({"resize", std::to_string(UpDown2->Position()) + "," + std::to_string(UpDown3->Position())});
    // Written only when ticked, since a missing key already loads as false.
    if (SubFolders1->isChecked()) entries.push_back({"recursive", "true"});
    if (nameTemplate_) entries.push_back({"name", nameTemplate_->Text()});
    return entries;
}

void TVesk1::SavePresetClick()
{
    const std::optional<std::string> name = dialogs_.AskText(Tr("TVesk1", "Preset name:"), Tr("TVesk1", "Save as preset"), "");
    if (!name) return;
    try {
        // Only EPreset becomes a message here; other exceptions pass on to the Guard around the
        // menu handler.
        WritePreset(*name, PresetEntries());
    } catch (const EPreset& error) {
        dialogs_.ShowMessage(error.what());
    }
}

// Works in two stages: all entries are read and checked into settings, and only then are the
// controls changed. A bad entry therefore leaves the window as it was, not half loaded.
void TVesk1::LoadPreset(const std::string& name)
{
    TWindowPreset settings;
    try {
        const TPreset preset = ReadPreset(name);
        for (const TPresetEntry& entry : preset.Entries)
            ReadPresetEntry(preset, entry, settings);
        const int kind = settings.Kind;
        // Kinds from MoreFormatsItem upward are chosen through the MoreFormats1 list, which may
        // lack this one; findData then gives -1. Lower kinds are not looked up there.
        if (kind >= MoreFormatsItem && MoreFormats1->findData(kind) < 0)
            throw EPreset(Format(Tr("TVesk1", "%s: the window has no target %s"), preset.Path.c_str(),
                                 KindName(settings.Kind).c_str()));
    } catch (const EPreset& error) {
        dialogs_.ShowMessage(error.what());
        return;
    }
    Lossless1->setChecked(settings.Lossless);
    ChooseTargetKind(settings.Kind);
    UpDown1->SetPosition(settings.Quality);
    Progressive1->setChecked(settings.Progressive);
    AccseptBox->setChecked(settings.Resize.has_value());
    // setChecked does not emit clicked, so the box's handler is called directly.
    AccseptBoxClick();
    UpDown2->SetPosition(settings.Resize ? settings.Resize->first : MaxWindowPercent);
    UpDown3->SetPosition(settings.Resize ? settings.Resize->second : MaxWindowPercent);
    SetMetadataChoice(settings.Metadata);
    SetColourChoice(settings.Colour);
    SetBackground(settings.Background);
    SubFolders1->setChecked(settings.SubFolders);
    UseNameTemplate(settings.NameTemplate);
    // A resize is read for any target, but the window resizes bitmaps only. With to=png and
    // resize=50,50 the spinners show 50, and "resize" joins the keys reported as not applied.
    if (settings.Resize && settings.Kind != tkBitmap) NoteNotApplied(settings, "resize");
    // By now the preset is loaded; this message tells which of its keys had no effect in the
    // window.
    if (!settings.NotApplied.empty())
        dialogs_.ShowMessage(Format(Tr("TVesk1", "Preset \"%s\" loaded. The window has no choice for these of its "
                                                 "settings, which the command line applies: %s"),
                                    name.c_str(), settings.NotApplied.c_str()));
}
