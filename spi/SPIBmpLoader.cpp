#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Paths.h"
#include "PixelLimit.h"
#include "SPIBmp.h"
#include "MetadataEdit.h"
#include "Streams.h"
#include "Translate.h"

namespace {

// Fills in the blocks metadata lacks from more.
void AddMissingBlocks(TPictureMetadata& metadata, const TPictureMetadata& more)
{
    if (metadata.Exif.empty()) metadata.Exif = more.Exif;
    if (metadata.Xmp.empty()) metadata.Xmp = more.Xmp;
    if (metadata.Icc.empty()) metadata.Icc = more.Icc;
    if (!metadata.Resolution) metadata.Resolution = more.Resolution;
}

constexpr const char* UnrecognisedFormat = VESK_TRANSLATE_NOOP("SPIBmp", "認識できない画像形式です");
// Some files carry a 128-byte header of another system in front of the picture.
constexpr size_t ForeignHeaderBytes = 128;

// The pixels GetPictureInfo announced, checked before the module is asked to decode them; a
// module that announces nothing is checked from the header it hands back instead.
void CheckAnnouncedPixels(const TPictureInfoRec& info)
{
    if (!info.Valid) return;
    CheckPicturePixels(static_cast<uint64_t>(std::abs(static_cast<int64_t>(info.Width))),
                       static_cast<uint64_t>(std::abs(static_cast<int64_t>(info.Height))));
}

// An EXIF block keeps only its TIFF structure; a module that left JPEG's "Exif\0\0" before it is
// forgiven, anything else is no EXIF.
std::string TiffStructureOf(std::string exif)
{
    static constexpr std::string_view JpegPrefix{"Exif\0\0", 6};
    if (exif.starts_with(JpegPrefix)) exif.erase(0, JpegPrefix.size());
    static constexpr std::string_view LittleEndian{"II*\0", 4};
    static constexpr std::string_view BigEndian{"MM\0*", 4};
    if (exif.starts_with(LittleEndian) || exif.starts_with(BigEndian)) return exif;
    return {};
}

// The description of the pattern list that names the file's extension, as the collection matches
// them; else the module's first description, else its name.
std::string FormatDescription(const TSPI& module, const std::string& extension)
{
    const std::vector<std::string>& filters = module.Filters();
    const std::vector<std::string>& descriptions = module.Descriptions();
    for (size_t pair = 0; pair < filters.size() && pair < descriptions.size(); ++pair)
        if (!extension.empty() && SameText(ExtractFileExt(filters[pair]), extension))
            return descriptions[pair];
    return descriptions.empty() ? module.PluginName() : descriptions.front();
}

}  // namespace

// Extension and name hold for the duration of one named load, also when it fails.
class TInSPIAble::TNamedLoad {
public:
    TNamedLoad(TInSPIAble& loader, const std::string& fileName) : loader_(loader)
    {
        loader_.extension_ = ExtractFileExt(fileName);
        loader_.fileName_ = fileName;
    }
    ~TNamedLoad()
    {
        loader_.extension_.clear();
        loader_.fileName_.clear();
    }
    TNamedLoad(const TNamedLoad&) = delete;
    TNamedLoad& operator=(const TNamedLoad&) = delete;

private:
    TInSPIAble& loader_;
};

TInSPIAble::TInSPIAble(TGraphic& bitmap) : bitmap_(bitmap)
{
}

void TInSPIAble::LoadFromFile(const std::string& fileName)
{
    const TNamedLoad named(*this, fileName);
    FileLoader(fileName);
}

void TInSPIAble::LoadFromStreamWithName(TStream& stream, const std::string& fileName)
{
    const TNamedLoad named(*this, fileName);
    LoadFromStream(stream);
}

void TInSPIAble::LoadFromStream(TStream& stream)
{
    if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&stream)) {
        LoadData(memory->Memory(), static_cast<size_t>(memory->Size()));
        return;
    }
    TMemoryStream copy;
    copy.CopyFrom(stream, 0);
    LoadData(copy.Memory(), static_cast<size_t>(copy.Size()));
}

void TInSPIAble::LoadData(const uint8_t* data, size_t size)
{
    decodedBy_.reset();
    bitmap_.Metadata = TPictureMetadata{};
    const bool ownFormat = extension_.empty() || SameText(extension_.substr(1), DefaultExt);
    const bool loaded = ownFormat ? LoadDefault(data, size) || LoadModules(data, size)
                                  : LoadModules(data, size) || LoadDefault(data, size);
    if (!loaded) throw EInvalidGraphic(Tr("SPIBmp", UnrecognisedFormat));
    // The TIFF plug-in hands over upright pixels with the profile and XMP packet; the first
    // directory's descriptive tags and the resolution are read here.
    if (decodedBy_ && IsTiffStructure(data, size))
        AddMissingBlocks(bitmap_.Metadata, ReadTiffMetadata(data, size));
}

bool TInSPIAble::LoadDefault(const uint8_t* data, size_t size)
{
    TMemoryViewStream stream(data, static_cast<int64_t>(size));
    try {
        StreamLoader(stream);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool TInSPIAble::LoadModules(const uint8_t* data, size_t size)
{
    std::vector<TSPI*> modules;
    if (InSPI != nullptr) {
        modules.push_back(InSPI);
    } else if (TSPIs* collection = SPIsInstance()) {
        collection->FindSPIs({&TInSPI::Class}, fileName_, modules);
    }
    if (modules.empty()) return false;
    TPluginCalls& calls = PluginCallsOfThisThread();
    calls.Prepare(data, size, fileName_);
    for (TSPI* module : modules)
        if (LoadWithModule(calls, static_cast<TInSPI&>(*module), size)) return true;
    return false;
}

bool TInSPIAble::LoadWithModule(TPluginCalls& calls, TInSPI& module, size_t size)
{
    ReportProgress(psStarting, 0, false);
    bool loaded;
    try {
        loaded = Attempt(calls, module, 0);
        if (!loaded && RetryAt128 && size > ForeignHeaderBytes)
            loaded = Attempt(calls, module, ForeignHeaderBytes);
    } catch (...) {
        ReportProgress(psEnding, 100, true);
        throw;
    }
    ReportProgress(psEnding, 100, true);
    return loaded;
}

bool TInSPIAble::Attempt(TPluginCalls& calls, TInSPI& module, size_t offset)
{
    const std::optional<TPictureInfoRec> info = calls.Examine(module, offset);
    if (!info) return false;
    CheckAnnouncedPixels(*info);
    return Decode(calls, module, offset, *info);
}

bool TInSPIAble::Decode(TPluginCalls& calls, TInSPI& module, size_t offset, const TPictureInfoRec& info)
{
    progressFailure_ = nullptr;
    std::unique_ptr<TDecodedPicture> picture;
    // Without a handler nothing can stop the module, so it is given no callback: out of process
    // that spares a round trip per report.
    TProgressAnswer answer;
    if (OnProgress) answer = [this](int done, int total) { return Progressed(done, total) != 0; };
    const int result = calls.GetPicture(module, offset, answer, picture);
    RaiseProgressFailure();
    if (result != SPI_ALL_RIGHT || !picture) return false;
    bool done = false;
    OnPictureData(picture->Blocks(), info, done);
    if (!done) return false;
    decodedBy_ = TDecodingPlugin{module.FileName(), FormatDescription(module, extension_)};
    bitmap_.Metadata = ReadMetadata(calls, module, offset);
    return true;
}

// Metadata is extra: a module that has none leaves the picture as it is, and one that fails to
// give it, or takes its host down trying, loses the metadata with a warning, not the picture.
TPictureMetadata TInSPIAble::ReadMetadata(TPluginCalls& calls, TInSPI& module, size_t offset) const
{
    TPictureMetadata metadata;
    std::vector<TMetadataBlock> blocks;
    try {
        blocks = calls.GetPictureMetadata(module, offset, {SPI_METADATA_EXIF, SPI_METADATA_ICC, SPI_METADATA_XMP});
    } catch (const ESPIHostFailure& failure) {
        metadata.Warnings.push_back(Format(Tr("SPIBmp", "metadata dropped: %s"), failure.Message().c_str()));
        return metadata;
    }
    const char* const kinds[] = {"EXIF", "ICC", "XMP"};
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].Result != SPI_ALL_RIGHT && blocks[i].Result != SPI_NO_FUNCTION)
            metadata.Warnings.push_back(Format(Tr("SPIBmp", "%s data dropped: plug-in %s failed to read it (error %d)"),
                                               kinds[i], ExtractFileName(module.FileName()).c_str(), blocks[i].Result));
    const auto bytes = [&blocks](size_t i) {
        return blocks[i].Result == SPI_ALL_RIGHT ? blocks[i].Bytes : std::string();
    };
    metadata.Exif = TiffStructureOf(bytes(0));
    metadata.Icc = bytes(1);
    metadata.Xmp = bytes(2);
    return metadata;
}

void TInSPIAble::RaiseProgressFailure()
{
    if (progressFailure_) std::rethrow_exception(std::exchange(progressFailure_, nullptr));
}

void TInSPIAble::ReportProgress(TProgressStage stage, uint8_t percent, bool redraw)
{
    if (OnProgress)
        OnProgress(&bitmap_, stage, percent, redraw, Rect(0, 0, bitmap_.Width(), bitmap_.Height()),
                   std::string());
}

// Nothing may unwind into the module: EAbort becomes "stop", and any other failure is kept for
// the host to raise once the module has returned, the module being told to stop as well.
int TInSPIAble::Progressed(int done, int total) noexcept
{
    if (progressFailure_) return 1;
    try {
        ReportProgress(psRunning, ProgressPercent(done, total), false);
        return 0;
    } catch (const EAbort&) {
        return 1;
    } catch (...) {
        progressFailure_ = std::current_exception();
        return 1;
    }
}
