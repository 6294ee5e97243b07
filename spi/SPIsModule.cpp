/*
 * Loads one plug-in library, learns what it says of itself and passes later calls on to it. Open
 * either loads the library into this process or has it described by a discovery host or a
 * description kept earlier. Either way the exported names are known first, then CheckAPI runs,
 * then the version, name and format pairs are stored. LoadSPI goes through this twice, first with
 * the plain class to learn the kind, then with the class of that kind.
 */
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <iterator>

#include "PluginCalls.h"
#include "PluginDescriptions.h"
#include "PluginDiscovery.h"
#include "PluginHostProtocol.h"
#include "SPIs.h"
#include "Translate.h"

namespace {

// Info texts are read into a buffer of this size, and the plug-in is told one byte less, so the
// last byte always ends the text.
constexpr int InfoBufferSize = MaxPluginInfoBytes + 1;

// The format pairs a plug-in may announce. A plug-in that answers every info number would
// otherwise keep the host asking for ever.
constexpr int MaxFormatPairs = MaxPluginFormatPairs;

}  // namespace

// stat follows links, so a link and its target give the same device and inode pair, which lets
// TSPIs::SearchFolder spot a file reached by two paths.
std::optional<TFileIdentity> IdentityOfFile(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return TFileIdentity{status.st_dev, status.st_ino};
}

const TSPIClassInfo TSPI::Class{"TSPI", nullptr, CreateModule<TSPI>};
const TSPIClassInfo TLoaderSPI::Class{"TLoaderSPI", &TSPI::Class, CreateModule<TLoaderSPI>};
const TSPIClassInfo TInSPI::Class{"TInSPI", &TLoaderSPI::Class, CreateModule<TInSPI>};
const TSPIClassInfo TAmSPI::Class{"TAmSPI", &TLoaderSPI::Class, CreateModule<TAmSPI>};
const TSPIClassInfo TXnSPI::Class{"TXnSPI", &TSPI::Class, CreateModule<TXnSPI>};

// A class counts as inheriting from itself. Asked about TLoaderSPI, TInSPI matches at the second
// step, while TXnSPI goes on to TSPI and then to null, which gives false.
bool TSPIClassInfo::InheritsFrom(const TSPIClassInfo* other) const
{
    for (const TSPIClassInfo* cls = this; cls != nullptr; cls = cls->Parent)
        if (cls == other) return true;
    return false;
}

TSPI::~TSPI()
{
    FreeLibrary(handle_);
}

void TSPI::Open(const std::string& fileName)
{
    if (PluginPlacement() == TPluginPlacement::InProcess) {
        LoadHere(fileName);
        ReadDescription();
        return;
    }
    // A plug-in that takes its host down while it loads or describes itself is a file that
    // does not load.
    try {
        LoadInHost(fileName);
    } catch (const ESPIHostFailure& failure) {
        // Callers such as CreateSPI and TSPIs::LoadFound can so treat a lost host like any other
        // file that does not load.
        throw ESPIFOpenErrorSPI(failure.Message());
    }
}

void TSPI::LoadHere(const std::string& fileName)
{
    handle_ = LoadLibrary(fileName);
    if (handle_ == nullptr)
        throw ESPIFOpenErrorSPI(
            Format(Tr("TSPI", "%s:Susie Pluginがロードできませんでした"), fileName.c_str()));
    fileName_ = GetModuleFileName(handle_);
    if (fileName_.empty()) fileName_ = fileName;
    fileIdentity_ = IdentityOfFile(fileName);
    LookUpEntryPoints();
}

void TSPI::LoadInHost(const std::string& fileName)
{
    // The name the loader would report: the file made absolute against the current folder.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(fileName, error);
    // This path names the plug-in to the discovery host and is the key of its kept description, so
    // both must get the same string. "./a.spi" opened from /plug becomes "/plug/a.spi".
    fileName_ = error ? fileName : absolute.lexically_normal().string();
    fileIdentity_ = IdentityOfFile(fileName);
    // Set before anything is read, since GetPluginInfo goes by it to choose the host or a local
    // entry point.
    inDiscoveryHost_ = true;
    // An unchanged file described before needs no host.
    if (const std::optional<TPluginDescription> known = KnownPluginDescription(fileName_)) {
        exports_ = known->Exports;
        CheckAPI();
        TakeDescription(*known);
        return;
    }
    const std::optional<uint32_t> exports = OpenInDiscoveryHost(fileName_);
    if (!exports)
        throw ESPIFOpenErrorSPI(
            Format(Tr("TSPI", "%s:Susie Pluginがロードできませんでした"), fileName.c_str()));
    exports_ = *exports;
    ReadDescription();
    // Reached only when the reading above did not throw, so a load that failed its check or lost
    // the host keeps no description.
    KeepPluginDescription(fileName_, {exports_, apiVersion_, pluginName_, filters_, descriptions_});
}

// CheckAPI comes first, so that no question goes to a library without the functions its class
// needs. An unanswered version or name leaves its field as it was.
void TSPI::ReadDescription()
{
    CheckAPI();
    ReadInfo(0, apiVersion_);
    ReadInfo(1, pluginName_);
    ReadFormats();
    usable_ = IsUsable();
}

void TSPI::TakeDescription(const TPluginDescription& description)
{
    apiVersion_ = description.APIVersion;
    pluginName_ = description.PluginName;
    filters_ = description.Filters;
    descriptions_ = description.Descriptions;
    usable_ = IsUsable();
}

void TSPI::LookUpEntryPoints()
{
    entryPoints_.GetPluginInfo = reinterpret_cast<SpiGetPluginInfo>(GetProc("GetPluginInfo"));
    entryPoints_.IsSupported = reinterpret_cast<SpiIsSupported>(GetProc("IsSupported"));
    entryPoints_.GetPictureInfo = reinterpret_cast<SpiGetPictureInfo>(GetProc("GetPictureInfo"));
    entryPoints_.GetPicture = reinterpret_cast<SpiGetPicture>(GetProc("GetPicture"));
    entryPoints_.GetPictureMetadata =
        reinterpret_cast<SpiGetPictureMetadata>(GetProc("GetPictureMetadata"));
    entryPoints_.GetPreview = GetProc("GetPreview");
    entryPoints_.GetArchiveInfo = GetProc("GetArchiveInfo");
    entryPoints_.GetFileInfo = GetProc("GetFileInfo");
    entryPoints_.GetFile = GetProc("GetFile");
    entryPoints_.ConfigurationDlg = GetProc("ConfigurationDlg");
    // Bit n stands for EntryPointNames[n]. The host's answer and kept descriptions are read with
    // the same table, so its order must agree among them, and the mask has room for 32 names.
    for (size_t entry = 0; entry < std::size(EntryPointNames); ++entry)
        if (GetProc(EntryPointNames[entry]) != nullptr) exports_ |= uint32_t{1} << entry;
}

// Names in the table are answered from the mask, which both ways of loading fill: index 3 is
// tested by shifting right by 3 and taking the lowest bit.
bool TSPI::HasEntryPoint(const char* name) const
{
    for (size_t entry = 0; entry < std::size(EntryPointNames); ++entry)
        if (std::strcmp(EntryPointNames[entry], name) == 0) return (exports_ >> entry & 1) != 0;
    return GetProc(name) != nullptr;
}

// The plug-in's return value only tells whether there is an answer; the text's length comes from
// its first zero byte. Without an answer, text is left alone.
bool TSPI::ReadInfo(int infoNo, std::string& text) const
{
    char buffer[InfoBufferSize] = {};
    if (GetPluginInfo(infoNo, buffer, InfoBufferSize - 1) <= 0) return false;
    text.assign(buffer, ::strnlen(buffer, InfoBufferSize));
    return true;
}

// Pair 0 asks for numbers 2 and 3, pair 1 for 4 and 5, and so on. The first incomplete pair ends
// the list and is dropped whole, which keeps filters_ and descriptions_ matched by index.
void TSPI::ReadFormats()
{
    for (int pair = 0; pair < MaxFormatPairs; ++pair) {
        std::string patterns;
        std::string description;
        const bool hasPatterns = ReadInfo(2 * pair + 2, patterns);
        const bool hasDescription = ReadInfo(2 * pair + 3, description);
        if (!hasPatterns || !hasDescription) return;
        filters_.push_back(std::move(patterns));
        descriptions_.push_back(std::move(description));
    }
}

void* TSPI::GetProc(const std::string& name) const
{
    return GetProcAddress(handle_, name);
}

void TSPI::RaiseInvalidAPI(const char* name) const
{
    throw ESPIInvalidAPI(
        Format(Tr("TSPI", "%sは[%s]では使えないSusie Plugin APIです"), name, fileName_.c_str()));
}

void TSPI::CheckAPI() const
{
    CheckProc("GetPluginInfo");
}

int TSPI::GetPluginInfo(int infoNo, char* buffer, int bufferLength) const
{
    if (inDiscoveryHost_) {
        CheckProc("GetPluginInfo");
        return PluginInfoInDiscoveryHost(fileName_, infoNo, buffer, bufferLength);
    }
    CheckProc(entryPoints_.GetPluginInfo, "GetPluginInfo");
    return entryPoints_.GetPluginInfo(infoNo, buffer, bufferLength);
}

int TSPI::IsSupported(const char* fileName, uintptr_t data) const
{
    CheckProc(entryPoints_.IsSupported, "IsSupported");
    return entryPoints_.IsSupported(fileName, data);
}

int TSPI::GetPictureInfo(const char* data, intptr_t length, unsigned int flag,
                         SpiPictureInfo* info) const
{
    CheckProc(entryPoints_.GetPictureInfo, "GetPictureInfo");
    return entryPoints_.GetPictureInfo(data, length, flag, info);
}

int TSPI::GetPicture(const char* data, intptr_t length, unsigned int flag, HLOCAL* bitmapInfo,
                     HLOCAL* bitmapBits, SpiProgressCallback progress, intptr_t hostValue) const
{
    CheckProc(entryPoints_.GetPicture, "GetPicture");
    return entryPoints_.GetPicture(data, length, flag, bitmapInfo, bitmapBits, progress,
                                   hostValue);
}

int TSPI::GetPictureMetadata(const char* data, intptr_t length, unsigned int flag, int kind,
                             HLOCAL* block) const
{
    // This entry point is optional: no CheckAPI asks for it, and its absence is reported as an
    // ordinary return code.
    if (entryPoints_.GetPictureMetadata == nullptr) return SPI_NO_FUNCTION;
    return entryPoints_.GetPictureMetadata(data, length, flag, kind, block);
}

void TLoaderSPI::CheckAPI() const
{
    TSPI::CheckAPI();
    CheckProc("IsSupported");
}

void TInSPI::CheckAPI() const
{
    TLoaderSPI::CheckAPI();
    CheckProc("GetPictureInfo");
    CheckProc("GetPicture");
}

void TAmSPI::CheckAPI() const
{
    TLoaderSPI::CheckAPI();
    CheckProc("GetArchiveInfo");
    CheckProc("GetFileInfo");
    CheckProc("GetFile");
}

namespace {

// The text must match exactly. Whatever matches none of the three gets the plain class, which asks
// for no function but GetPluginInfo.
TSPIClass ClassOfKind(const std::string& apiVersion)
{
    if (apiVersion == SPI_KIND_IMPORT) return &TInSPI::Class;
    if (apiVersion == SPI_KIND_ARCHIVE) return &TAmSPI::Class;
    if (apiVersion == SPI_KIND_EXPORT) return &TXnSPI::Class;
    return &TSPI::Class;
}

}  // namespace

std::unique_ptr<TSPI> LoadSPI(const std::string& fileName)
{
    // The plain module reads the kind; the module of that kind loads the library a second time
    // and checks its own entry points before the first one lets go.
    const std::unique_ptr<TSPI> probe = TSPI::Class.Create(fileName);
    return ClassOfKind(probe->APIVersion())->Create(fileName);
}

// Only a failure to open becomes null; a missing function, raised as ESPIInvalidAPI, goes on to
// the caller.
std::unique_ptr<TSPI> CreateSPI(const std::string& fileName)
{
    try {
        return LoadSPI(fileName);
    } catch (const ESPIFOpenErrorSPI&) {
        return nullptr;
    }
}
