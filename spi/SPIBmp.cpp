/*
 * Connects a bitmap to a loader that tries import plug-ins as well as the bitmap's own reader.
 * Each load copies the current settings into the loader, hands it the file or stream, and then
 * takes over its record of the decoding plug-in. In between, the loader calls back through the
 * functions set in the constructor.
 */
#include "SPIBmp.h"

#include "Picture.h"

const TGraphicClassInfo TSPIBitmap::Class{"TSPIBitmap", &TBitmap::Class,
                                          CreateGraphic<TSPIBitmap>};

TSPIBitmap::TSPIBitmap() : loader_(std::make_unique<TInSPIAble>(*this))
{
    // The loader reaches the bitmap's plain readers past this class's replacements of them.
    loader_->FileLoader = [this](const std::string& fileName) { TGraphic::LoadFromFile(fileName); };
    // The qualified call avoids virtual dispatch; a plain LoadFromStream would enter the loader
    // again and recurse without end.
    loader_->StreamLoader = [this](TStream& stream) { TBitmap::LoadFromStream(stream); };
    loader_->OnPictureData = [this](const TPictureBlocks& blocks, const TPictureInfoRec& info,
                                    bool& done) { PictureData(blocks, info, done); };
}

TSPIBitmap::~TSPIBitmap() = default;

void TSPIBitmap::Assign(TPersistent* source)
{
    auto* bitmap = dynamic_cast<TSPIBitmap*>(source);
    if (bitmap != nullptr) {
        inSPI_ = bitmap->inSPI_;
        retryAt128_ = bitmap->retryAt128_;
    }
    TBitmap::Assign(source);
    // Set after the base assignment, so the old record stays if that raises; a source of another
    // class clears it but leaves the settings alone.
    decodedBy_ = bitmap != nullptr ? bitmap->decodedBy_ : std::nullopt;
}

void TSPIBitmap::PrepareLoader()
{
    loader_->InSPI = inSPI_;
    loader_->RetryAt128 = retryAt128_;
    // Reports reach the loader only while someone watches them, so that a load nobody watches
    // lets its module run without reporting.
    loader_->OnProgress = nullptr;
    if (OnProgress)
        loader_->OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percentDone,
                                     bool redrawNow, const TRect& r, const std::string& msg) {
            Progress(sender, stage, percentDone, redrawNow, r, msg);
        };
}

void TSPIBitmap::LoadFromFile(const std::string& fileName)
{
    PrepareLoader();
    // FileLoader comes back through the virtual LoadFromStream, so PrepareLoader runs a second
    // time inside this call.
    loader_->LoadFromFile(fileName);
    decodedBy_ = loader_->DecodedBy();
}

void TSPIBitmap::LoadFromStream(TStream& stream)
{
    PrepareLoader();
    loader_->LoadFromStream(stream);
    decodedBy_ = loader_->DecodedBy();
}

void TSPIBitmap::LoadFromStreamWithName(TStream& stream, const std::string& fileName)
{
    PrepareLoader();
    loader_->LoadFromStreamWithName(stream, fileName);
    decodedBy_ = loader_->DecodedBy();
}

TSPILoadFromStreamWithNameEvent TSPIBitmap::OnLoadFromStreamWithName()
{
    // The handler captures this bitmap by pointer and must not be called after its destruction.
    return [this](TStream& stream, const std::string& fileName) {
        LoadFromStreamWithName(stream, fileName);
    };
}

void SPIBmpStart()
{
    SetDefaultGraphicClass(&TSPIBitmap::Class);
}

void SPIBmpFinish()
{
    TPicture::UnregisterGraphicClass(&TSPIBitmap::Class);
}
