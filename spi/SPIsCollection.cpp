#include <algorithm>

#include "FolderListing.h"
#include "KnownFolders.h"
#include "Paths.h"
#include "Picture.h"
#include "PluginDescriptions.h"
#include "PluginDiscovery.h"
#include "SPIs.h"
#include "Translate.h"

namespace {

TSPIs* instance = nullptr;
TGraphicClass defaultGraphicClass = nullptr;

std::string WithTrailingSlash(const std::string& folder)
{
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// The extension a pattern stands for: the text after its first "." ("*.pic" gives "pic",
// "*.*" gives "*"), or the whole pattern when it has none.
std::string ExtensionOfPattern(const std::string& pattern)
{
    const size_t dot = pattern.find('.');
    return dot == std::string::npos ? pattern : pattern.substr(dot + 1);
}

std::vector<std::string> SplitPatterns(const std::string& patterns)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = patterns.find(';', start);
        parts.push_back(patterns.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool IsOfKinds(const TSPI& spi, const std::vector<TSPIClass>& kinds)
{
    for (TSPIClass kind : kinds)
        if (spi.ClassType()->InheritsFrom(kind)) return true;
    return false;
}

// A pattern list counts by the extension of its last pattern, read as if it were a file name.
bool AnnouncesExtension(const TSPI& spi, const std::string& extension)
{
    if (extension.empty()) return false;
    for (const std::string& filter : spi.Filters())
        if (SameText(ExtractFileExt(filter), extension)) return true;
    return false;
}

}  // namespace

TSPIs* SPIsInstance()
{
    return instance;
}

TGraphicClass DefaultGraphicClass()
{
    return defaultGraphicClass;
}

void SetDefaultGraphicClass(TGraphicClass graphicClass)
{
    defaultGraphicClass = graphicClass;
}

TSPIs::TSPIs()
{
    if (instance != nullptr) throw ESPIDupCreateSPIs(Tr("TSPIs", "TSPIs は複数生成できません"));
    instance = this;
}

TSPIs::~TSPIs()
{
    if (instance == this) instance = nullptr;
    Clear();
}

void TSPIs::AfterLoad()
{
    if (AutoSearch) Search("*.spi");
}

TSPI* TSPIs::Items(int index) const
{
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return modules_[static_cast<size_t>(index)].get();
}

int TSPIs::IndexOf(const std::string& fileName) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameText(modules_[static_cast<size_t>(i)]->FileName(), fileName)) return i;
    return -1;
}

void TSPIs::Add(std::unique_ptr<TSPI> spi)
{
    Insert(Count(), std::move(spi));
}

void TSPIs::Insert(int index, std::unique_ptr<TSPI> spi)
{
    if (index < 0 || index > Count()) RaiseListIndexError(index);
    TSPI& module = *spi;
    const auto position = modules_.insert(modules_.begin() + index, std::move(spi));
    try {
        RegisterFormats(module);
    } catch (...) {
        modules_.erase(position);
        throw;
    }
}

void TSPIs::Delete(int index)
{
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    modules_.erase(modules_.begin() + index);
}

void TSPIs::Clear()
{
    while (!modules_.empty()) Delete(0);
}

void TSPIs::RegisterFormats(TSPI& spi)
{
    if (!spi.ClassType()->InheritsFrom(&TInSPI::Class)) return;
    const std::vector<std::string>& filters = spi.Filters();
    const std::vector<std::string>& descriptions = spi.Descriptions();
    for (size_t pair = 0; pair < filters.size() && pair < descriptions.size(); ++pair)
        RegisterPatterns(spi, filters[pair], descriptions[pair]);
}

void TSPIs::RegisterPatterns(TSPI& spi, const std::string& patterns,
                             const std::string& description)
{
    // A class the handler chooses holds for the rest of this pair's patterns.
    TGraphicClass graphicClass = DefaultGraphicClass();
    for (const std::string& pattern : SplitPatterns(patterns)) {
        const std::string extension = ExtensionOfPattern(pattern);
        if (OnPictureRegister) OnPictureRegister(this, &spi, extension, description, graphicClass);
        if (graphicClass != nullptr) TPicture::RegisterFormat(extension, description, graphicClass);
    }
}

void TSPIs::FindSPIs(const std::vector<TSPIClass>& kinds, const std::string& fileName,
                     std::vector<TSPI*>& result) const
{
    const std::string extension = ExtractFileExt(fileName);
    for (const auto& module : modules_) {
        if (!IsOfKinds(*module, kinds)) continue;
        if (AnnouncesExtension(*module, extension))
            result.insert(result.begin(), module.get());
        else
            result.push_back(module.get());
    }
}

namespace {

// However a search ends: the modules found keep what they read, so the host that loaded them need
// not stay, and what they said of themselves is kept for the next search.
struct TSearchEnd {
    TSearchEnd() = default;
    TSearchEnd(const TSearchEnd&) = delete;
    TSearchEnd& operator=(const TSearchEnd&) = delete;
    ~TSearchEnd()
    {
        EndDiscoveryHost();
        SavePluginDescriptions();
    }
};

}  // namespace

void TSPIs::Search(const std::string& mask)
{
    const TSearchEnd end;
    const size_t slash = mask.find_last_of('/');
    if (slash != std::string::npos)
        SearchFolder(mask.substr(0, slash + 1), mask.substr(slash + 1));
    else
        for (const std::string& folder : SearchFolders()) SearchFolder(folder, mask);
}

std::vector<std::string> TSPIs::SearchFolders() const
{
    // There is no Windows folder here; spsWindowsDir finds nothing, like an empty answer.
    std::vector<std::string> folders;
    const auto addIfSet = [&](TSPISearchOption option, const std::string& folder) {
        if (SearchOptions.contains(option) && !folder.empty())
            folders.push_back(WithTrailingSlash(folder));
    };
    addIfSet(spsSusieDir, SusiePluginFolder());
    addIfSet(spsAppDir, ProgramFolder());
    addIfSet(spsCurrentDir, CurrentFolder());
    addIfSet(spsSystemDir, SystemPluginFolder());
    return folders;
}

void TSPIs::SearchFolder(const std::string& folder, const std::string& pattern)
{
    // Every match is listed before any is loaded. A file already in the collection, or listed
    // already, is left out: the same folder searched twice, or reached again through a link.
    std::vector<std::string> candidates;
    std::vector<TFileIdentity> listed;
    for (const std::string& name : ListFiles(folder, pattern)) {
        const std::string fileName = folder + name;
        const std::optional<TFileIdentity> identity = IdentityOfFile(fileName);
        if (HasFile(fileName, identity)) continue;
        if (identity && std::find(listed.begin(), listed.end(), *identity) != listed.end()) continue;
        if (identity) listed.push_back(*identity);
        candidates.push_back(fileName);
    }
    for (const std::string& fileName : candidates) AddFound(fileName);
}

bool TSPIs::HasFile(const std::string& fileName, const std::optional<TFileIdentity>& identity) const
{
    if (IndexOf(fileName) >= 0) return true;
    if (!identity) return false;
    return std::any_of(modules_.begin(), modules_.end(),
                       [&](const auto& module) { return module->FileIdentity() == identity; });
}

void TSPIs::AddFound(const std::string& fileName)
{
    bool accept = true;
    if (OnSearching) OnSearching(this, fileName, accept);
    if (!accept) return;
    std::unique_ptr<TSPI> spi = LoadFound(fileName);
    if (!spi) return;
    try {
        accept = true;
        if (OnSearch) OnSearch(this, spi.get(), accept);
        if (accept) Add(std::move(spi));
    } catch (const std::exception&) {
        // A module its handler or its registration fails on is left out without a word.
    }
}

std::unique_ptr<TSPI> TSPIs::LoadFound(const std::string& fileName)
{
    try {
        return LoadSPI(fileName);
    } catch (const ESPIFOpenErrorSPI& error) {
        if (OnLoadFailure) OnLoadFailure(this, fileName, error);
    } catch (const ESPIInvalidAPI& error) {
        if (!OnLoadFailure) throw;
        OnLoadFailure(this, fileName, error);
    }
    return nullptr;
}
