#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
// Data a module is asked about at once: IsSupported may read this much.
constexpr size_t SupportCheckBytes = SPI_SUPPORT_CHECK_BYTES;
// Some files carry a 128-byte header of another system in front of the picture.
constexpr size_t ForeignHeaderBytes = 128;

// A local-memory block a module handed over: locked while this lives, then unlocked and freed.
class TLocalBlock {
public:
    explicit TLocalBlock(HLOCAL handle)
        : handle_(handle), data_(static_cast<const uint8_t*>(LocalLock(handle)))
    {
    }
    ~TLocalBlock()
    {
        if (data_ != nullptr) LocalUnlock(handle_);
        LocalFree(handle_);
    }
    TLocalBlock(const TLocalBlock&) = delete;
    TLocalBlock& operator=(const TLocalBlock&) = delete;

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return data_ != nullptr ? LocalSize(handle_) : 0; }

private:
    HLOCAL handle_;
    const uint8_t* data_;
};

// A plug-in built without the record's packing lays it out in 32 bytes, padding before the text
// handle, and may write all of them. The record is read from a larger buffer so that such a write
// stays inside it; the bytes past the packed record are a guard whose change shows the layout is
// not ours, and then nothing in the record can be trusted, the handle least of all.
class TPictureInfoBuffer {
public:
    TPictureInfoBuffer() { std::memset(bytes_ + sizeof(SpiPictureInfo), GuardByte, GuardBytes); }

    SpiPictureInfo* Record() { return reinterpret_cast<SpiPictureInfo*>(bytes_); }
    bool GuardIntact() const
    {
        for (size_t i = sizeof(SpiPictureInfo); i < sizeof bytes_; ++i)
            if (bytes_[i] != GuardByte) return false;
        return true;
    }
    SpiPictureInfo Copy() const
    {
        SpiPictureInfo record;
        std::memcpy(&record, bytes_, sizeof record);
        return record;
    }

private:
    static constexpr size_t GuardBytes = 34;
    static constexpr uint8_t GuardByte = 0xA5;
    alignas(std::max_align_t) uint8_t bytes_[sizeof(SpiPictureInfo) + GuardBytes] = {};
};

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

// Modules need not be re-entrant: pictures loading on several threads call them one at a time.
std::mutex moduleCallLock;

// A module that counts from 0 to total reports 1 to 99 percent.
uint8_t ProgressPercent(int done, int total)
{
    const double quotient = total == 0 ? -1.0 : std::round(done * 98.0 / total);
    return static_cast<uint8_t>(std::clamp(quotient + 1.0, 0.0, 100.0));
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
    if (InSPI != nullptr) return LoadWithModule(*InSPI, data, size);
    TSPIs* collection = SPIsInstance();
    if (collection == nullptr) return false;
    std::vector<TSPI*> modules;
    collection->FindSPIs({&TInSPI::Class}, fileName_, modules);
    for (TSPI* module : modules)
        if (LoadWithModule(static_cast<TInSPI&>(*module), data, size)) return true;
    return false;
}

bool TInSPIAble::LoadWithModule(TInSPI& module, const uint8_t* data, size_t size)
{
    ReportProgress(psStarting, 0, false);
    bool loaded;
    try {
        loaded = Attempt(module, data, size);
        if (!loaded && RetryAt128 && size > ForeignHeaderBytes)
            loaded = Attempt(module, data + ForeignHeaderBytes, size - ForeignHeaderBytes);
    } catch (...) {
        ReportProgress(psEnding, 100, true);
        throw;
    }
    ReportProgress(psEnding, 100, true);
    return loaded;
}

bool TInSPIAble::Attempt(TInSPI& module, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> padded;
    if (size < SupportCheckBytes) {
        padded.assign(SupportCheckBytes, 0);
        if (size != 0) std::memcpy(padded.data(), data, size);
        data = padded.data();
    }
    const char* bytes = reinterpret_cast<const char*>(data);
    const auto length = static_cast<intptr_t>(size);
    TPictureInfoRec info;
    {
        const std::lock_guard lock(moduleCallLock);
        if (module.IsSupported(fileName_.c_str(), reinterpret_cast<uintptr_t>(bytes)) == 0)
            return false;
        info = ReadPictureInfo(module, bytes, length);
    }
    CheckAnnouncedPixels(info);
    return Decode(module, bytes, length, info);
}

bool TInSPIAble::Decode(TInSPI& module, const char* data, intptr_t length,
                        const TPictureInfoRec& info)
{
    HLOCAL infoHandle = nullptr;
    HLOCAL bitsHandle = nullptr;
    progressFailure_ = nullptr;
    const int result = [&] {
        const std::lock_guard lock(moduleCallLock);
        return module.GetPicture(data, length, SPI_INPUT_MEMORY, &infoHandle, &bitsHandle,
                                 ProgressCallback, reinterpret_cast<intptr_t>(this));
    }();
    if (result != SPI_ALL_RIGHT) {
        RaiseProgressFailure();
        return false;
    }
    // One block handed over as both would be freed twice; as pixels it counts as missing.
    if (bitsHandle == infoHandle) bitsHandle = nullptr;
    const TLocalBlock bits(bitsHandle);
    const TLocalBlock infoBlock(infoHandle);
    RaiseProgressFailure();
    bool done = false;
    OnPictureData({infoBlock.Data(), infoBlock.Size(), bits.Data(), bits.Size()}, info, done);
    if (!done) return false;
    decodedBy_ = TDecodingPlugin{module.FileName(), FormatDescription(module, extension_)};
    bitmap_.Metadata = ReadMetadata(module, data, length);
    return true;
}

TPictureMetadata TInSPIAble::ReadMetadata(TInSPI& module, const char* data, intptr_t length) const
{
    TPictureMetadata metadata;
    const std::lock_guard lock(moduleCallLock);
    metadata.Exif = TiffStructureOf(ReadMetadataBlock(module, data, length, SPI_METADATA_EXIF));
    metadata.Icc = ReadMetadataBlock(module, data, length, SPI_METADATA_ICC);
    metadata.Xmp = ReadMetadataBlock(module, data, length, SPI_METADATA_XMP);
    return metadata;
}

// Metadata is extra: a module that has none, or fails to give it, leaves the picture as it is.
std::string TInSPIAble::ReadMetadataBlock(TInSPI& module, const char* data, intptr_t length,
                                          int kind) const
{
    HLOCAL handle = nullptr;
    if (module.GetPictureMetadata(data, length, SPI_INPUT_MEMORY, kind, &handle) != SPI_ALL_RIGHT)
        return {};
    const TLocalBlock block(handle);
    if (block.Data() == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(block.Data()), block.Size());
}

void TInSPIAble::RaiseProgressFailure()
{
    if (progressFailure_) std::rethrow_exception(std::exchange(progressFailure_, nullptr));
}

TPictureInfoRec TInSPIAble::ReadPictureInfo(TInSPI& module, const char* data,
                                            intptr_t length) const
{
    TPictureInfoRec info;
    TPictureInfoBuffer buffer;
    if (module.GetPictureInfo(data, length, SPI_INPUT_MEMORY, buffer.Record()) != SPI_ALL_RIGHT ||
        !buffer.GuardIntact())
        return info;
    const SpiPictureInfo record = buffer.Copy();
    info.Left = record.left;
    info.Top = record.top;
    info.Width = record.width;
    info.Height = record.height;
    info.XDensity = record.x_density;
    info.YDensity = record.y_density;
    info.ColorDepth = record.colorDepth;
    if (record.hInfo != nullptr) {
        const TLocalBlock text(record.hInfo);
        const char* chars = reinterpret_cast<const char*>(text.Data());
        if (chars != nullptr) info.Info.assign(chars, ::strnlen(chars, text.Size()));
    }
    info.Valid = true;
    return info;
}

void TInSPIAble::ReportProgress(TProgressStage stage, uint8_t percent, bool redraw)
{
    if (OnProgress)
        OnProgress(&bitmap_, stage, percent, redraw, Rect(0, 0, bitmap_.Width(), bitmap_.Height()),
                   std::string());
}

int TInSPIAble::ProgressCallback(int done, int total, intptr_t hostValue) noexcept
{
    if (hostValue == 0) return 0;
    return reinterpret_cast<TInSPIAble*>(hostValue)->Progressed(done, total);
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
