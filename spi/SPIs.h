// The Susie plug-in host: one module object per loaded plug-in library (TSPI and its kinds) and
// the collection that finds the plug-in files, owns their modules and registers the formats the
// import filters announce.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Classes.h"
#include "DynamicLibrary.h"
#include "Exceptions.h"
#include "Graphic.h"
#include "SusiePlugin.h"

VESK_DECLARE_EXCEPTION(ESPIInvalidAPI, Exception);
VESK_DECLARE_EXCEPTION(ESPIFOpenErrorSPI, Exception);
VESK_DECLARE_EXCEPTION(ESPIDupCreateSPIs, Exception);

class TSPI;

// A reference to a module class: its name, the class it derives from and a factory that loads a
// plug-in file as a module of that class.
struct TSPIClassInfo {
    const char* Name;
    const TSPIClassInfo* Parent;
    std::unique_ptr<TSPI> (*Factory)(const std::string& fileName);

    // True when this class is other or derives from it.
    bool InheritsFrom(const TSPIClassInfo* other) const;
    std::unique_ptr<TSPI> Create(const std::string& fileName) const { return Factory(fileName); }
};

using TSPIClass = const TSPIClassInfo*;

// Loads fileName as a module of class T: the library is loaded, its entry points looked up and
// checked for T's kind, and its information texts read. Raises ESPIFOpenErrorSPI when the file
// does not load and ESPIInvalidAPI when an entry point T needs is missing; nothing stays loaded
// then.
template <class T>
std::unique_ptr<TSPI> CreateModule(const std::string& fileName)
{
    std::unique_ptr<T> module(new T());
    module->Open(fileName);
    return module;
}

#define VESK_SPI_CLASS()                                                   \
    static const TSPIClassInfo Class;                                      \
    TSPIClass ClassType() const override { return &Class; }               \
    const char* ClassName() const override { return Class.Name; }

struct TPluginDescription;

// Which file a path names, whatever the path: two paths that reach one file through symbolic or
// hard links have the same identity.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// The identity of the file path names, following links; none when it cannot be read.
std::optional<TFileIdentity> IdentityOfFile(const std::string& path);

// The entry points a module looks up; each is null when the library lacks it. GetPreview to
// ConfigurationDlg are never called; GetPictureMetadata is optional.
struct TSPIEntryPoints {
    SpiGetPluginInfo GetPluginInfo = nullptr;
    SpiIsSupported IsSupported = nullptr;
    SpiGetPictureInfo GetPictureInfo = nullptr;
    SpiGetPicture GetPicture = nullptr;
    SpiGetPictureMetadata GetPictureMetadata = nullptr;
    void* GetPreview = nullptr;
    void* GetArchiveInfo = nullptr;
    void* GetFileInfo = nullptr;
    void* GetFile = nullptr;
    void* ConfigurationDlg = nullptr;
};

// A loaded plug-in library whose interface kind is none of the known ones; the base of all kinds.
class TSPI : public TObject {
public:
    static const TSPIClassInfo Class;
    virtual TSPIClass ClassType() const { return &Class; }
    const char* ClassName() const override { return Class.Name; }

    ~TSPI() override;
    TSPI(const TSPI&) = delete;
    TSPI& operator=(const TSPI&) = delete;

    HMODULE Handle() const { return handle_; }
    // The absolute name of the loaded file as the loader reports it.
    const std::string& FileName() const { return fileName_; }
    // The loaded file itself, so that a file reached again by another path is known.
    const std::optional<TFileIdentity>& FileIdentity() const { return fileIdentity_; }
    const std::string& APIVersion() const { return apiVersion_; }
    const std::string& PluginName() const { return pluginName_; }
    // The pattern lists the plug-in announces and their descriptions, pair by pair.
    const std::vector<std::string>& Filters() const { return filters_; }
    const std::vector<std::string>& Descriptions() const { return descriptions_; }
    bool Usable() const { return usable_; }
    // The library's own entry points; all null when it was loaded in the discovery host.
    const TSPIEntryPoints& EntryPoints() const { return entryPoints_; }
    // Whether the library exports the named entry point, wherever it was loaded.
    bool HasEntryPoint(const char* name) const;

    // The named entry point of the library, or null.
    void* GetProc(const std::string& name) const;

    // Guarded calls: each raises ESPIInvalidAPI when the library lacks the entry point and
    // otherwise passes its arguments and result through unchanged.
    int GetPluginInfo(int infoNo, char* buffer, int bufferLength) const;
    int IsSupported(const char* fileName, uintptr_t data) const;
    int GetPictureInfo(const char* data, intptr_t length, unsigned int flag,
                       SpiPictureInfo* info) const;
    int GetPicture(const char* data, intptr_t length, unsigned int flag, HLOCAL* bitmapInfo,
                   HLOCAL* bitmapBits, SpiProgressCallback progress, intptr_t hostValue) const;
    // The optional export: SPI_NO_FUNCTION, as for a picture without such metadata, when the
    // library lacks it.
    int GetPictureMetadata(const char* data, intptr_t length, unsigned int flag, int kind,
                           HLOCAL* block) const;

protected:
    TSPI() = default;

    // Raises ESPIInvalidAPI at the first entry point the kind needs that is missing.
    virtual void CheckAPI() const;
    virtual bool IsUsable() const { return false; }

    template <class F>
    void CheckProc(F entryPoint, const char* name) const
    {
        if (entryPoint == nullptr) RaiseInvalidAPI(name);
    }
    void CheckProc(const char* name) const
    {
        if (!HasEntryPoint(name)) RaiseInvalidAPI(name);
    }

private:
    template <class T>
    friend std::unique_ptr<TSPI> CreateModule(const std::string& fileName);

    void Open(const std::string& fileName);
    // Loads the library here and reads its description, or does so in the discovery host when
    // plug-ins run in host processes; an unchanged file described before is not loaded at all.
    void LoadHere(const std::string& fileName);
    void LoadInHost(const std::string& fileName);
    void ReadDescription();
    void TakeDescription(const TPluginDescription& description);
    void LookUpEntryPoints();
    // The text of info infoNo, or none when the plug-in answers 0 or less.
    bool ReadInfo(int infoNo, std::string& text) const;
    void ReadFormats();
    [[noreturn]] void RaiseInvalidAPI(const char* name) const;

    HMODULE handle_ = nullptr;
    std::string fileName_;
    std::optional<TFileIdentity> fileIdentity_;
    std::string apiVersion_;
    std::string pluginName_;
    std::vector<std::string> filters_;
    std::vector<std::string> descriptions_;
    bool usable_ = false;
    TSPIEntryPoints entryPoints_;
    // Bit i set when the library exports EntryPointNames[i].
    uint32_t exports_ = 0;
    bool inDiscoveryHost_ = false;
};

// A module that can load pictures.
class TLoaderSPI : public TSPI {
public:
    VESK_SPI_CLASS()

protected:
    void CheckAPI() const override;
};

// An import filter, interface kind "00IN".
class TInSPI : public TLoaderSPI {
public:
    VESK_SPI_CLASS()

protected:
    void CheckAPI() const override;
    bool IsUsable() const override { return true; }
};

// An archive extractor, interface kind "00AM".
class TAmSPI : public TLoaderSPI {
public:
    VESK_SPI_CLASS()

protected:
    void CheckAPI() const override;
    bool IsUsable() const override { return true; }
};

// An export filter, interface kind "00XN".
class TXnSPI : public TSPI {
public:
    VESK_SPI_CLASS()
};

// A module of the kind the plug-in reports. Raises ESPIFOpenErrorSPI when the file does not load
// as a library and ESPIInvalidAPI when an entry point its kind needs is missing.
std::unique_ptr<TSPI> LoadSPI(const std::string& fileName);
// The same, but null when the file does not load as a library. ESPIInvalidAPI passes on.
std::unique_ptr<TSPI> CreateSPI(const std::string& fileName);

enum TSPISearchOption { spsSusieDir, spsAppDir, spsCurrentDir, spsSystemDir, spsWindowsDir };
using TSPISearchOptions = std::set<TSPISearchOption>;

using TSPISearchingEvent =
    std::function<void(TObject* sender, const std::string& fileName, bool& accept)>;
using TSPISearchEvent = std::function<void(TObject* sender, TSPI* spi, bool& accept)>;
using TSPILoadFailureEvent =
    std::function<void(TObject* sender, const std::string& fileName, const Exception& error)>;
using TSPIPictureRegisterEvent =
    std::function<void(TObject* sender, TSPI* spi, const std::string& extension,
                       const std::string& description, TGraphicClass& graphicClass)>;

// The plug-in collection; one per process. Its owner calls AfterLoad once it is set up.
class TSPIs : public TObject {
public:
    // Raises ESPIDupCreateSPIs "TSPIs は複数生成できません" when a collection exists.
    TSPIs();
    ~TSPIs() override;
    TSPIs(const TSPIs&) = delete;
    TSPIs& operator=(const TSPIs&) = delete;
    const char* ClassName() const override { return "TSPIs"; }

    // Searches with "*.spi" when AutoSearch is set.
    void AfterLoad();
    // Finds plug-in files by mask, loads and adds them. A mask with a folder part searches that
    // folder alone; otherwise each folder of SearchOptions is searched with the whole mask.
    void Search(const std::string& mask);

    int Count() const { return static_cast<int>(modules_.size()); }
    TSPI* Items(int index) const;
    // The first module whose FileName equals fileName ignoring case, or -1.
    int IndexOf(const std::string& fileName) const;
    void Add(std::unique_ptr<TSPI> spi);
    // Puts the module at index and registers its formats; when the registration fails the module
    // is destroyed and the failure passes on.
    void Insert(int index, std::unique_ptr<TSPI> spi);
    void Delete(int index);
    void Clear();

    // Appends to result the modules of the kinds worth trying for fileName: those whose pattern
    // lists end in the file's extension first (the latest added in front), then the others in
    // collection order.
    void FindSPIs(const std::vector<TSPIClass>& kinds, const std::string& fileName,
                  std::vector<TSPI*>& result) const;

    bool AutoSearch = true;
    TSPISearchOptions SearchOptions{spsSusieDir, spsAppDir};
    TSPISearchingEvent OnSearching;
    TSPISearchEvent OnSearch;
    TSPIPictureRegisterEvent OnPictureRegister;
    // Told of each found file that is no usable plug-in: one that does not load as a library
    // (ESPIFOpenErrorSPI) or lacks an entry point its kind needs (ESPIInvalidAPI). While it is
    // set, such a file is skipped and the search goes on; unset, the first kind is skipped
    // silently and the second ends the search. A failure of the handler ends the search.
    TSPILoadFailureEvent OnLoadFailure;

private:
    std::vector<std::string> SearchFolders() const;
    void SearchFolder(const std::string& folder, const std::string& pattern);
    bool HasFile(const std::string& fileName, const std::optional<TFileIdentity>& identity) const;
    void AddFound(const std::string& fileName);
    std::unique_ptr<TSPI> LoadFound(const std::string& fileName);
    void RegisterFormats(TSPI& spi);
    void RegisterPatterns(TSPI& spi, const std::string& patterns, const std::string& description);

    std::vector<std::unique_ptr<TSPI>> modules_;
};

// The collection of the process, or null.
TSPIs* SPIsInstance();
// The graphic class registered for the extensions import filters announce; null until the
// plug-in reader unit names it.
TGraphicClass DefaultGraphicClass();
void SetDefaultGraphicClass(TGraphicClass graphicClass);
