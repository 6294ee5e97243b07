// The window's folder trees and target names: "Include sub-folders" under the source list, a
// toolbar button that adds a folder, and one that asks the name template. A source added from a
// folder's tree keeps the sub-folder it lies in, and its target goes in the same sub-folder below
// the destination; the template names targets as the command line's --name does.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>
#include <filesystem>

#include "Controls.h"
#include "FormScale.h"
#include "OffThread.h"
#include "Paths.h"
#include "SourcePaths.h"
#include "TargetNames.h"
#include "Translate.h"
#include "UpDown.h"
#include "VeskC.h"

namespace {

// The sub-folder a source of the list carries, as the tree it was added from has it.
constexpr int SubFolderRole = Qt::UserRole;

const char* const NameTemplatePrompt = VESK_TRANSLATE_NOOP(
    "TVesk1",
    "The path of each target below the destination, made of text, \"/\" for sub-folders and the "
    "fields {name} (the source's name), {ext}, {n} or {n:4} (its place in the list), {w}, {h} (the "
    "target's size) and {date} (the day the photo was taken).\nLeave it empty to name the targets "
    "after their sources.");

QToolButton* TreeButton(QWidget* parent, int left, QStyle::StandardPixmap picture)
{
    auto* button = new QToolButton(parent);
    PlaceDesigned(button, left, 2, 23, 22);
    button->setIcon(parent->style()->standardIcon(picture));
    button->setAutoRaise(true);
    return button;
}

}  // namespace

void TVesk1::CreateTreeControls()
{
    // In the toolbar strip's free stretch, after the presets button.
    AddFolderBtn = TreeButton(Panel3, 193, QStyle::SP_DirIcon);
    AddFolderBtn->setToolTip(Tr("TVesk1", "Add a folder's pictures"));
    NameTemplateBtn = TreeButton(Panel3, 216, QStyle::SP_FileDialogDetailedView);
    NameTemplateBtn->setCheckable(true);
    UseNameTemplate("");
    // The free strip between the source list and the panel below it.
    SubFolders1 = new QCheckBox(Tr("TVesk1", "Include sub-folders"), Panel1);
    PlaceDesigned(SubFolders1, 8, 175, 150, 17);
    SubFolders1->setToolTip(Tr("TVesk1", "A folder added to the list brings the pictures of its sub-folders too, "
                                         "and the targets keep its tree below the destination"));
}

void TVesk1::AddListSource(const std::string& path, const std::string& subFolder)
{
    auto* item = new QListWidgetItem(QString::fromStdString(path));
    if (!subFolder.empty()) item->setData(SubFolderRole, QString::fromStdString(subFolder));
    SrcFilelist1->addItem(item);
}

std::vector<TVesk1::TListSource> TVesk1::ListedSources() const
{
    std::vector<TListSource> sources;
    for (int row = 0; row < SrcFilelist1->count(); ++row) {
        const QListWidgetItem* item = SrcFilelist1->item(row);
        sources.push_back({item->text().toStdString(), item->data(SubFolderRole).toString().toStdString()});
    }
    return sources;
}

void TVesk1::FileDrop1FileDrop(const std::vector<std::string>& paths)
{
    if (!SubFolders1->isChecked()) {
        for (const std::string& path : PicturesOfFolders(paths)) AddListSource(path, "");
        return;
    }
    const std::string destination = DestDir1->text().toStdString();
    std::vector<TListedSource> listed;
    // A large tree takes a while to walk: the window keeps handling its events meanwhile.
    RunOffThread([&] { listed = PictureTreesOf(paths, destination); });
    std::string unreadable;
    for (const TListedSource& source : listed) {
        if (source.Kind == TListedKind::Unreadable) unreadable += "\n" + source.Path + ": " + source.Error;
        else AddListSource(source.Path, source.SubFolder);
    }
    if (!unreadable.empty())
        dialogs_.ShowMessage(Tr("TVesk1", "These folders could not be read; their pictures were not added:") + unreadable);
}

void TVesk1::AddFolderBtnClick()
{
    TBrowseForFolderOptions options;
    options.Caption = Tr("TVesk1", "Add a folder's pictures");
    if (SrcFilelist1->count() > 0) {
        options.SelectFolder = sfManual;
        options.SelectFolderName = ExtractFilePath(SrcFilelist1->item(SrcFilelist1->count() - 1)->text().toStdString());
    }
    if (const std::optional<std::string> folder = dialogs_.BrowseForFolder(options)) FileDrop1FileDrop({*folder});
}

void TVesk1::UseNameTemplate(const std::string& text)
{
    if (text.empty()) nameTemplate_.reset();
    else nameTemplate_ = TNameTemplate::Parse(text);
    NameTemplateBtn->setChecked(nameTemplate_.has_value());
    const std::string tip = nameTemplate_ ? Format(Tr("TVesk1", "Target names: %s"), text.c_str())
                                          : Tr("TVesk1", "Target names: the sources' own. Click to name them by a template");
    NameTemplateBtn->setToolTip(QString::fromStdString(tip));
}

std::string TVesk1::NameTemplateText() const
{
    return nameTemplate_ ? nameTemplate_->Text() : "";
}

void TVesk1::NameTemplateBtnClick()
{
    // The button shows whether a template is in use, not the click.
    NameTemplateBtn->setChecked(nameTemplate_.has_value());
    const std::optional<std::string> text =
        dialogs_.AskText(Tr("TVesk1", NameTemplatePrompt), Tr("TVesk1", "Name template"), NameTemplateText());
    if (!text) return;
    try {
        UseNameTemplate(*text);
    } catch (const ENameTemplate& refused) {
        dialogs_.ShowMessage(Format(Tr("TVesk1", "The name template \"%s\" cannot be used: %s"), text->c_str(),
                                    refused.what()));
    }
}

std::string TVesk1::RunTargetOf(int index, TTargetKind kind)
{
    const TListSource& source = runSources_.at(static_cast<size_t>(index));
    const std::string destination = DestDir1->text().toStdString();
    const std::string folder = source.SubFolder.empty() ? destination : JoinedPath(destination, source.SubFolder);
    const std::string plainTarget = ::TargetPathOf(folder, source.Path, TargetExtensionOf(kind, source.Path));
    if (!nameTemplate_) return plainTarget;
    // A copy: the template may be changed while the window handles its events.
    const TNameTemplate name = *nameTemplate_;
    const TConversionRequest request = SizedRequestFor(source.Path, plainTarget, kind);
    const uint64_t counter = static_cast<uint64_t>(index) + 1;
    TNameValues values;
    // The size or the date may need the picture read whole: the window keeps handling its events.
    if (name.UsesSize() || name.UsesDate())
        RunOffThread([&] { values = NameValuesOf(name, request, counter); });
    else
        values = NameValuesOf(name, request, counter);
    return TemplateTarget(folder, name, values);
}

TConversionRequest TVesk1::SizedRequestFor(const std::string& source, const std::string& target, TTargetKind kind) const
{
    TConversionRequest request = RequestFor(source, target, kind);
    // The window resizes bitmap targets only.
    if (kind == tkBitmap && AccseptBox->isChecked())
        request.Resize = PercentResize(UpDown2->Position(), UpDown3->Position());
    return request;
}

std::optional<std::string> TVesk1::MakeSubFoldersOf(const std::string& target) const
{
    std::error_code error;
    if (!std::filesystem::is_directory(DestDir1->text().toStdString(), error)) return std::nullopt;
    return MakeTargetFolder(target);
}
