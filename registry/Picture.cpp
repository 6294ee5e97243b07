/*
 * Holds one graphic and passes its events on. Loading, copying and taking over all end in Install,
 * which swaps the graphic, ties its events to this holder and reports one change. LoadFromFile and
 * SetGraphic fill a separate graphic first, so an exception on the way leaves the held one as it
 * was.
 */
#include "Picture.h"

#include "ContentFormat.h"
#include "Exceptions.h"
#include "FileFormats.h"
#include "Paths.h"
#include "Translate.h"

TPicture::~TPicture() = default;

void TPicture::RegisterFormat(const std::string& extension, const std::string& description,
                              TGraphicClass graphicClass)
{
    FormatRegistry().Add(extension, description, graphicClass);
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass)
{
    FormatRegistry().RemoveFormats(graphicClass);
}

// The handler captures this holder's address, so a graphic that moves to another holder must be
// connected again, as Install does for TakeGraphicFrom.
void TPicture::Connect(TGraphic& graphic)
{
    graphic.OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percentDone,
                                bool redrawNow, const TRect& r, const std::string& msg) {
        Progress(sender, stage, percentDone, redrawNow, r, msg);
    };
}

void TPicture::Install(std::unique_ptr<TGraphic> graphic)
{
    graphic_ = std::move(graphic);
    if (graphic_) {
        Connect(*graphic_);
        // Set only once the graphic is held, so changes made while it is read or copied raise no
        // notice of their own; the single Changed below stands for them.
        graphic_->OnChange = [this](TObject*) { Changed(); };
    }
    Changed();
}

namespace {

// A file that failed to load as its extension says, yet starts as another format a reader of
// ours handles, was misnamed: saying so helps more than the reader's own complaint.
void RaiseWhenContentIsAnotherFormat(const std::string& fileName, const std::string& extension)
{
    // Returning without a throw means there is nothing better to say. A file x.jpg that starts as
    // a PNG gets past the loop, since "jpg" is not among PNG's extensions, and raises the message
    // that suggests .png.
    const std::optional<TContentFormat> content = ContentFormatOfFile(fileName);
    if (!content) return;
    const std::string named = AnsiLowerCase(extension);
    for (const std::string& usual : content->Extensions)
        if (usual == named) return;
    // Advice to rename helps only if the suggested extension has a reader.
    if (FormatRegistry().ClassOfExtension(content->Extensions.front()) == nullptr) return;
    throw EInvalidGraphic(Format(Tr("TPicture", "the file holds a %s picture, not the format its extension .%s names; name it .%s"),
                                 content->Name.c_str(), extension.c_str(), content->Extensions.front().c_str()));
}

}  // namespace

void TPicture::LoadFromFile(const std::string& fileName)
{
    std::string extension = ExtractFileExt(fileName);
    // Registry entries have no dot. A file without an extension is looked up as "", which an entry
    // registered with an empty extension can answer.
    if (!extension.empty()) extension.erase(0, 1);
    const TGraphicClass graphicClass = FormatRegistry().ClassOfExtension(extension);
    if (graphicClass == nullptr)
        throw EInvalidGraphic(Format(Tr("TPicture", "拡張子 .%s の画像形式は処理できません"), extension.c_str()));
    std::unique_ptr<TGraphic> loaded = graphicClass->Create();
    loaded->AutoOrient = AutoOrient;
    // A picture nobody watches loads without reports, which spares readers the work of them.
    if (OnProgress) Connect(*loaded);
    try {
        loaded->LoadFromFile(fileName);
    } catch (const Exception&) {
        RaiseWhenContentIsAnotherFormat(fileName, extension);
        // Reached when the content check stayed silent; the bare throw passes on the reader's own
        // exception with its type intact.
        throw;
    }
    Install(std::move(loaded));
}

void TPicture::StoreToFile(const std::string& fileName)
{
    if (graphic_) graphic_->StoreToFile(fileName);
}

void TPicture::SetGraphic(TGraphic* graphic)
{
    if (graphic == graphic_.get()) return;
    std::unique_ptr<TGraphic> copy;
    if (graphic != nullptr) {
        copy = graphic->ClassType()->Create();
        copy->Assign(graphic);
    }
    Install(std::move(copy));
}

void TPicture::TakeGraphicFrom(TPicture& source)
{
    // Taking from itself would keep the picture but report two changes.
    if (&source == this) return;
    // The move empties source before Install reports, so the handlers of both holders see the
    // final state.
    Install(std::move(source.graphic_));
    source.Changed();
}

void TPicture::Assign(TPersistent* source)
{
    if (source == nullptr) {
        SetGraphic(nullptr);
    } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
        SetGraphic(picture->Graphic());
    } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(source);
    }
}

void TPicture::Progress(TObject* sender, TProgressStage stage, uint8_t percentDone,
                        bool redrawNow, const TRect& r, const std::string& msg)
{
    if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, r, msg);
}

void TPicture::Changed()
{
    if (OnChange) OnChange(this);
}
