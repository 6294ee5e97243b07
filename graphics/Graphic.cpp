/*
 * Gives pictures their shared behaviour: class lookup and creation, file access and change
 * notices. Files pass through the derived class's LoadFromStream and SaveToStream. SetTransparent
 * and SetModified(true) both go through the virtual Changed, which raises the flag and then calls
 * OnChange.
 */
#include "Graphic.h"

#include "Exceptions.h"
#include "Streams.h"
#include "Translate.h"

const TGraphicClassInfo TGraphic::Class{"TGraphic", nullptr, nullptr};

bool TGraphicClassInfo::InheritsFrom(const TGraphicClassInfo* other) const
{
    // Classes are compared by address, not by name; a null other gives false.
    for (const TGraphicClassInfo* cls = this; cls != nullptr; cls = cls->Parent)
        if (cls == other) return true;
    return false;
}

std::unique_ptr<TGraphic> TGraphicClassInfo::Create() const
{
    if (Factory == nullptr) throw EInvalidGraphic(Format(Tr("TGraphic", "%s は抽象クラスです"), Name));
    return Factory();
}

void TGraphic::LoadFromFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGraphic::StoreToFile(const std::string& fileName)
{
    TAtomicFileStream stream(fileName);
    SaveToStream(stream);
    // An exception from SaveToStream skips this, so a half-written file is not committed.
    stream.Commit();
}

void TGraphic::LoadFromClipboardFormat(uint16_t, const std::vector<uint8_t>&, const HPALETTE&)
{
    throw EInvalidGraphic(Format(Tr("TGraphic", "%s はクリップボードから読み込めません"), ClassName()));
}

void TGraphic::SaveToClipboardFormat(uint16_t&, std::vector<uint8_t>&, HPALETTE&)
{
    throw EInvalidGraphic(Format(Tr("TGraphic", "%s はクリップボードに書き込めません"), ClassName()));
}

void TGraphic::SetPalette(HPALETTE)
{
}

void TGraphic::SetTransparent(bool value)
{
    if (value == transparent_) return;
    transparent_ = value;
    Changed(this);
}

void TGraphic::SetModified(bool value)
{
    // True calls OnChange again even when the flag is already set.
    if (value)
        Changed(this);
    else
        modified_ = false;
}

void TGraphic::Progress(TObject* sender, TProgressStage stage, uint8_t percentDone,
                        bool redrawNow, const TRect& r, const std::string& msg)
{
    if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, r, msg);
}

void TGraphic::Changed(TObject*)
{
    // Set before the call, so a handler that runs SetModified(false) leaves the flag cleared.
    modified_ = true;
    if (OnChange) OnChange(this);
}
