/*
 * Checks how TSPIs finds, loads, registers, orders and releases plug-in modules. Most tests copy
 * test plug-ins into temporary folders, run Search and compare the file names left in the
 * collection, since the order found is part of the result. A file found by a search passes
 * OnSearching, is loaded, passes OnSearch and then has its formats registered through
 * OnPictureRegister; failures at these steps have different effects, and several tests tell them
 * apart. One collection can exist at a time, so each test lets one go out of scope before it makes
 * the next.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "KnownFolders.h"
#include "Paths.h"
#include "SPIs.h"
#include "SpiTestSupport.h"
#include "TempDir.h"

namespace {

// Lists the modules in collection order by file name alone, since the folders are temporary and
// their paths differ between runs.
std::vector<std::string> ModuleNames(const TSPIs& spis)
{
    std::vector<std::string> names;
    for (int i = 0; i < spis.Count(); ++i) names.push_back(ExtractFileName(spis.Items(i)->FileName()));
    return names;
}

std::vector<std::string> Names(const std::vector<TSPI*>& modules)
{
    std::vector<std::string> names;
    for (const TSPI* module : modules) names.push_back(ExtractFileName(module->FileName()));
    return names;
}

// Gives "Class: message" for a failure and "none" when the action returns normally, so one
// comparison covers the type and the text.
std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "none";
}

// The collection keeps file names with links resolved, so a temporary folder has to be resolved as
// well before paths or messages are compared. The result has no trailing "/", and callers add
// their own.
std::string CanonicalFolder(const TempDir& dir)
{
    return std::filesystem::canonical(dir.File("")).string();
}

}  // namespace

TEST(TSPIs, OneCollectionPerProcess)
{
    EXPECT_EQ(SPIsInstance(), nullptr);
    {
        TSPIs first;
        EXPECT_EQ(SPIsInstance(), &first);
        // The constructor throws, so the second object never comes to life and no destructor runs
        // for it; the first stays the registered instance.
        EXPECT_EQ(FailureOf([] { TSPIs second; }),
                  "ESPIDupCreateSPIs: TSPIs は複数生成できません");
        EXPECT_EQ(SPIsInstance(), &first);
        EXPECT_TRUE(first.AutoSearch);
        EXPECT_EQ(first.SearchOptions, (TSPISearchOptions{spsSusieDir, spsAppDir}));
    }
    // The destructor gives up the place, and that is what allows a new collection afterwards.
    EXPECT_EQ(SPIsInstance(), nullptr);
    TSPIs again;
    EXPECT_EQ(SPIsInstance(), &again);
}

TEST(TSPIsSearch, AMaskWithAFolderSearchesThatFolderAlone)
{
    TempDir dir;
    CopyTestPlugin("beta", dir.File(""), "b.spi");
    CopyTestPlugin("alpha", dir.File(""), "a.spi");
    CopyTestPlugin("gamma", dir.File(""), "UPPER.SPI");
    CopyTestPlugin("alpha", dir.File(""), ".hidden.spi");
    CopyTestPlugin("alpha", dir.File(""), "a.spi.off");
    // Not a library at all. With no OnLoadFailure handler such a file is passed over in silence,
    // whereas a plug-in lacking an entry point ends the search with an error.
    WriteBytes(dir.File("text.spi"), {'n', 'o'});
    // A folder whose name fits the mask must not be taken for a plug-in.
    std::filesystem::create_directory(dir.File("folder.spi"));

    TSPIs spis;
    // Every place is switched on to show that none of them counts once the mask itself names a
    // folder.
    spis.SearchOptions = {spsSusieDir, spsAppDir, spsCurrentDir, spsSystemDir, spsWindowsDir};
    spis.Search(dir.File("*.spi"));
    // Names are sorted by character code, which puts capitals before small letters. The mask
    // ignores case, and hidden files are left out.
    EXPECT_EQ(ModuleNames(spis), (std::vector<std::string>{"UPPER.SPI", "a.spi", "b.spi"}));
    spis.Clear();
    // The question mark stands for exactly one character, so UPPER.SPI and text.spi drop out.
    spis.Search(dir.File("?.SPI"));
    EXPECT_EQ(ModuleNames(spis), (std::vector<std::string>{"a.spi", "b.spi"}));
}

TEST(TSPIsSearch, VisitsTheChosenFoldersInOrder)
{
    TempDir susie, current;
    CopyTestPlugin("alpha", susie.File(""), "susie.spi");
    CopyTestPlugin("beta", current.File(""), "current.spi");
    TCurrentFolderGuard inCurrent(current.File(""));
    const std::string susieFolder = CanonicalFolder(susie);

    {
        // The folder setting needs no trailing "/".
        TEnvironmentGuard setting("SUSIE_PLUGIN_DIR", susieFolder.c_str());
        TSPIs spis;
        // Written in the reverse of the expected order: the options are a set, and the search
        // visits the plug-in folder setting, then the program's folder, then the current one.
        spis.SearchOptions = {spsCurrentDir, spsAppDir, spsSusieDir};
        spis.Search("*.spi");
        EXPECT_EQ(ModuleNames(spis),
                  (std::vector<std::string>{"susie.spi", "appdir.spi", "current.spi"}));
        EXPECT_EQ(spis.Items(0)->FileName(), susieFolder + "/susie.spi");
        EXPECT_EQ(spis.Items(1)->FileName(), ProgramFolder() + "/appdir.spi");
    }
    // An empty setting and a missing one both mean that there is no such folder; an empty name
    // must not turn into a search of some other place.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        TEnvironmentGuard setting("SUSIE_PLUGIN_DIR", value);
        TSPIs spis;
        spis.SearchOptions = {spsSusieDir, spsWindowsDir};
        spis.Search("*.spi");
        EXPECT_EQ(spis.Count(), 0);
    }
}

TEST(TSPIsSearch, AFolderSeenTwiceLoadsItsPluginsOnce)
{
    // Makes the program's folder the current one as well, so two options lead to the same place.
    TCurrentFolderGuard inProgramFolder(ProgramFolder());
    TSPIs spis;
    spis.SearchOptions = {spsAppDir, spsCurrentDir};
    spis.Search("*.spi");
    EXPECT_EQ(ModuleNames(spis), (std::vector<std::string>{"appdir.spi"}));
}

TEST(TSPIsSearch, AFileReachedAgainThroughALinkIsLoadedOnce)
{
    TempDir real, links;
    CopyTestPlugin("alpha", real.File(""), "a.spi");
    CopyTestPlugin("beta", real.File(""), "b.spi");
    // A second name for a file in the same folder.
    std::filesystem::create_symlink(real.File("b.spi"), real.File("c.spi"));
    // A hard link has no target to resolve, so comparing resolved paths could not tell that
    // hard.spi and a.spi are one file. Recognising it takes the identity of the file itself.
    std::filesystem::create_hard_link(real.File("a.spi"), links.File("hard.spi"));
    std::filesystem::create_directory_symlink(real.File(""), links.File("folder"));
    struct Row {
        const char* name;
        std::string susieFolder;
        std::vector<std::string> modules;
    };
    // The first name reached is the one kept. In the second row hard.spi is loaded from the links
    // folder, so a.spi is skipped in the real folder, b.spi is new, and c.spi is skipped as b.spi
    // again.
    const Row rows[] = {
        {"the folder through a symbolic link", links.File("folder"), {"a.spi", "b.spi"}},
        {"a hard link in another folder", links.File(""), {"hard.spi", "b.spi"}},
    };
    for (const Row& row : rows) {
        TEnvironmentGuard setting("SUSIE_PLUGIN_DIR", row.susieFolder.c_str());
        TCurrentFolderGuard inReal(real.File(""));
        TSPIs spis;
        spis.SearchOptions = {spsSusieDir, spsCurrentDir};
        spis.Search("*.spi");
        EXPECT_EQ(ModuleNames(spis), row.modules) << row.name;
    }
}

TEST(TSPIsSearch, WithAFailureHandlerBrokenFilesAreReportedAndSkipped)
{
    TempDir dir;
    CopyTestPlugin("alpha", dir.File(""), "a.spi");
    CopyTestPlugin("in_lacks_GetPicture", dir.File(""), "b.spi");
    WriteBytes(dir.File("c.spi"), {'n', 'o', 't', ' ', 'c', 'o', 'd', 'e'});
    CopyTestPlugin("beta", dir.File(""), "d.spi");
    const std::string folder = CanonicalFolder(dir);
    {
        TSPIs spis;
        std::vector<std::string> failures;
        // Called for both kinds of broken file: b.spi is a library without a needed entry point,
        // and c.spi can't be loaded as one. The sound d.spi behind them is still found.
        spis.OnLoadFailure = [&](TObject* sender, const std::string& fileName,
                                 const Exception& error) {
            EXPECT_EQ(sender, &spis);
            failures.push_back(ExtractFileName(fileName) + " " + error.ClassName() + ": " +
                               error.Message());
        };
        spis.Search(folder + "/*.spi");
        EXPECT_EQ(ModuleNames(spis), (std::vector<std::string>{"a.spi", "d.spi"}));
        EXPECT_EQ(failures, (std::vector<std::string>{
                                "b.spi ESPIInvalidAPI: GetPictureは[" + folder +
                                    "/b.spi]では使えないSusie Plugin APIです",
                                "c.spi ESPIFOpenErrorSPI: " + folder +
                                    "/c.spi:Susie Pluginがロードできませんでした"}));
    }

    // A failing handler ends the search as the missing entry point would.
    TSPIs stopping;
    // An exception from the handler itself is not reported again. It leaves Search, and the module
    // loaded before it stays.
    stopping.OnLoadFailure = [](TObject*, const std::string&, const Exception&) {
        throw EInvalidOperation("stop here");
    };
    EXPECT_EQ(FailureOf([&] { stopping.Search(folder + "/*.spi"); }), "EInvalidOperation: stop here");
    EXPECT_EQ(ModuleNames(stopping), (std::vector<std::string>{"a.spi"}));
}

TEST(TSPIsSearch, TheSamePluginInTwoFoldersIsLoadedAndRegisteredTwice)
{
    TRegistrationGuard registration(&TRegisteredProbe::Class);
    TempDir susie, current;
    // Two separate copies with equal contents and equal names are two different files, so neither
    // replaces the other, in contrast to links to one file.
    CopyTestPlugin("alpha", susie.File(""), "same.spi");
    CopyTestPlugin("alpha", current.File(""), "same.spi");
    TEnvironmentGuard setting("SUSIE_PLUGIN_DIR", susie.File("").c_str());
    TCurrentFolderGuard inCurrent(current.File(""));

    TSPIs spis;
    spis.SearchOptions = {spsSusieDir, spsCurrentDir};
    spis.Search("*.spi");
    ASSERT_EQ(spis.Count(), 2);
    EXPECT_NE(spis.Items(0)->FileName(), spis.Items(1)->FileName());
    // Registration doesn't merge equal entries: each module adds its own.
    EXPECT_EQ(RegisteredFormats(&TRegisteredProbe::Class),
              (std::vector<std::string>{"tst=Alpha pictures", "tst=Alpha pictures"}));
}

TEST(TSPIsSearch, HandlersChooseWhatIsLoadedAndFailuresDiscardOneModule)
{
    TRegistrationGuard registration(&TRegisteredProbe::Class);
    TempDir dir;
    CopyTestPlugin("alpha", dir.File(""), "a.spi");
    CopyTestPlugin("beta", dir.File(""), "b.spi");
    CopyTestPlugin("gamma", dir.File(""), "c.spi");
    CopyTestPlugin("alpha", dir.File(""), "d.spi");
    CopyTestPlugin("beta", dir.File(""), "e.spi");

    TSPIs spis;
    std::vector<std::string> seen;
    // Runs before a file is loaded, so declining b.spi here means its library is never opened by
    // the search.
    spis.OnSearching = [&](TObject* sender, const std::string& fileName, bool& accept) {
        EXPECT_EQ(sender, &spis);
        seen.push_back(ExtractFileName(fileName));
        accept = ExtractFileName(fileName) != "b.spi";
    };
    // Runs with the module already loaded. Throwing for a.spi and declining c.spi have the same
    // effect: that module is dropped and the search goes on.
    spis.OnSearch = [&](TObject*, TSPI* spi, bool& accept) {
        const std::string name = ExtractFileName(spi->FileName());
        if (name == "a.spi") throw EInvalidOperation("handler failed");
        accept = name != "c.spi";
    };
    // A failure while formats are being registered costs only the module concerned, here d.spi.
    spis.OnPictureRegister = [&](TObject*, TSPI* spi, const std::string&, const std::string&,
                                 TGraphicClass&) {
        if (ExtractFileName(spi->FileName()) == "d.spi") throw EInvalidOperation("no room");
    };
    spis.Search(dir.File("*.spi"));

    // All five files were offered, so none of the failures cut the search short.
    EXPECT_EQ(seen, (std::vector<std::string>{"a.spi", "b.spi", "c.spi", "d.spi", "e.spi"}));
    EXPECT_EQ(ModuleNames(spis), (std::vector<std::string>{"e.spi"}));
    for (const char* dropped : {"a.spi", "b.spi", "c.spi", "d.spi"})
        EXPECT_FALSE(IsLoaded(dir.File(dropped))) << dropped;
}

TEST(TSPIsSearch, FailuresThatEndTheSearchKeepTheModulesBeforeThem)
{
    TempDir dir;
    CopyTestPlugin("alpha", dir.File(""), "a.spi");
    CopyTestPlugin("in_lacks_GetPicture", dir.File(""), "b.spi");
    CopyTestPlugin("beta", dir.File(""), "c.spi");
    {
        TSPIs spis;
        // Without an OnLoadFailure handler the missing entry point ends the search. The module
        // found earlier stays, and c.spi is not reached.
        EXPECT_EQ(FailureOf([&] { spis.Search(dir.File("*.spi")); }),
                  "ESPIInvalidAPI: GetPictureは[" + CanonicalFolder(dir) +
                      "/b.spi]では使えないSusie Plugin APIです");
        EXPECT_EQ(ModuleNames(spis), (std::vector<std::string>{"a.spi"}));
    }
    {
        TSPIs spis;
        // An exception from OnSearching ends the search, unlike one from OnSearch, which discards
        // a single module.
        spis.OnSearching = [](TObject*, const std::string& fileName, bool&) {
            if (ExtractFileName(fileName) == "b.spi") throw EInvalidOperation("stop here");
        };
        EXPECT_EQ(FailureOf([&] { spis.Search(dir.File("*.spi")); }),
                  "EInvalidOperation: stop here");
        EXPECT_EQ(ModuleNames(spis), (std::vector<std::string>{"a.spi"}));
    }
}

TEST(TSPIs, AfterLoadSearchesOnlyWithAutoSearch)
{
    TSPIs spis;
    spis.SearchOptions = {spsAppDir};
    // Switched off first, so the empty count proves that AfterLoad alone doesn't search.
    spis.AutoSearch = false;
    spis.AfterLoad();
    EXPECT_EQ(spis.Count(), 0);
    spis.AutoSearch = true;
    spis.AfterLoad();
    EXPECT_EQ(ModuleNames(spis), (std::vector<std::string>{"appdir.spi"}));
}

TEST(TSPIsRegistration, EveryPatternOfAnImportFilterWithItsPairsDescription)
{
    TRegistrationGuard registration(&TRegisteredProbe::Class);
    TSPIs spis;
    std::vector<std::string> asked;
    // The class arrives by reference: what the handler leaves in it decides whether the pattern is
    // registered, and null means that it is not.
    spis.OnPictureRegister = [&](TObject* sender, TSPI*, const std::string& extension,
                                 const std::string& description, TGraphicClass& graphicClass) {
        EXPECT_EQ(sender, &spis);
        asked.push_back(extension + "=" + description +
                        (graphicClass == nullptr ? " (none)" : ""));
        // Cancelling holds for the rest of the pair; the next pair starts with the default.
        if (extension == "tst") graphicClass = nullptr;
    };
    spis.Add(CreateSPI(TestPluginFile("beta")));
    spis.Add(CreateSPI(TestPluginFile("gamma")));
    spis.Add(CreateSPI(TestPluginFile("archive")));
    spis.Add(CreateSPI(TestPluginFile("other")));

    // The handler is asked for mag although tst was cancelled before it, and sees null there. With
    // b2 a new pair begins and the class is back. The archive and other plug-ins add no entries,
    // since they bring no import filter.
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "pic=Beta pictures", "tst=Beta pictures", "mag=Beta pictures (none)",
                         "b2=Beta second", "MAG=Gamma pictures", "*=Gamma any", "raw=Gamma any"}));
    // What remains of beta is pic and b2. Extensions are stored in small letters, so gamma's MAG
    // appears as mag.
    EXPECT_EQ(RegisteredFormats(&TRegisteredProbe::Class),
              (std::vector<std::string>{"pic=Beta pictures", "b2=Beta second",
                                        "mag=Gamma pictures", "*=Gamma any", "raw=Gamma any"}));

    // Without a class to register, nothing is.
    SetDefaultGraphicClass(nullptr);
    spis.OnPictureRegister = nullptr;
    spis.Add(CreateSPI(TestPluginFile("alpha")));
    EXPECT_EQ(RegisteredFormats(&TRegisteredProbe::Class).size(), 5u);
}

TEST(TSPIs, ListOperationsOwnTheModules)
{
    // The checks with IsLoaded need the libraries in this process; in a host process they would
    // not show up here.
    const TPluginPlacementGuard inProcess(TPluginPlacement::InProcess);
    TRegistrationGuard registration(&TRegisteredProbe::Class);
    TSPIs spis;
    spis.Add(CreateSPI(TestPluginFile("alpha")));
    spis.Insert(0, CreateSPI(TestPluginFile("beta")));
    EXPECT_EQ(ModuleNames(spis), (std::vector<std::string>{"beta.spi", "alpha.spi"}));
    // Finding a module by file name ignores case, and the index reflects the insertion of beta in
    // front of alpha.
    EXPECT_EQ(spis.IndexOf(AnsiUpperCase(TestPluginFile("alpha"))), 1);
    EXPECT_EQ(spis.IndexOf(TestPluginFile("gamma")), -1);
    // Two modules make 0 and 1 the valid indexes, so 2 is the first one out of range.
    EXPECT_EQ(FailureOf([&] { spis.Delete(2); }), "EListError: リストのインデックスが範囲を超えています (2)");
    EXPECT_EQ(FailureOf([&] { spis.Insert(5, CreateSPI(TestPluginFile("gamma"))); }),
              "EListError: リストのインデックスが範囲を超えています (5)");

    // A module whose registration fails does not stay.
    spis.OnPictureRegister = [](TObject*, TSPI*, const std::string&, const std::string&,
                                TGraphicClass&) { throw EInvalidOperation("refused"); };
    EXPECT_EQ(FailureOf([&] { spis.Add(CreateSPI(TestPluginFile("gamma"))); }),
              "EInvalidOperation: refused");
    EXPECT_EQ(spis.Count(), 2);
    EXPECT_FALSE(IsLoaded(TestPluginFile("gamma")));

    // Deleting releases the library; the formats registered for it stay.
    spis.Delete(0);
    EXPECT_FALSE(IsLoaded(TestPluginFile("beta")));
    EXPECT_TRUE(IsLoaded(TestPluginFile("alpha")));
    spis.Clear();
    EXPECT_EQ(spis.Count(), 0);
    EXPECT_FALSE(IsLoaded(TestPluginFile("alpha")));
    // Beta's pic, tst, mag and b2 and alpha's tst make 5. Neither failed attempt to add gamma left
    // a format behind.
    EXPECT_EQ(RegisteredFormats(&TRegisteredProbe::Class).size(), 5u);
}

TEST(TSPIs, FindSPIsPutsTheModulesThatAnnounceTheExtensionFirst)
{
    TSPIs spis;
    for (const char* variant : {"alpha", "beta", "gamma", "archive", "export"})
        spis.Add(CreateSPI(TestPluginFile(variant)));
    struct Row {
        // The classes to look for. A base class takes in its descendants, as TLoaderSPI does for
        // import and archive modules.
        std::vector<TSPIClass> kinds;
        const char* fileName;
        std::vector<std::string> want;
    };
    // Modules that don't announce the extension follow in collection order; they are not left out.
    // A dot in a folder's name is no extension, and case is ignored. In the TLoaderSPI row alpha
    // and archive both announce tst, and archive, added later, comes first. In the last row beta
    // announces b2 but is of the wrong kind, so it is missing.
    const std::vector<Row> rows = {
        {{&TInSPI::Class}, "/p/x.tst", {"alpha.spi", "beta.spi", "gamma.spi"}},
        // Both announce mag, beta by the last pattern of its list; the later one goes in front.
        {{&TInSPI::Class}, "/p/x.mag", {"gamma.spi", "beta.spi", "alpha.spi"}},
        // pic is only the first pattern of beta's list, which does not count.
        {{&TInSPI::Class}, "/p/x.pic", {"alpha.spi", "beta.spi", "gamma.spi"}},
        {{&TInSPI::Class}, "/p.tst/x", {"alpha.spi", "beta.spi", "gamma.spi"}},
        {{&TLoaderSPI::Class}, "x.TST", {"archive.spi", "alpha.spi", "beta.spi", "gamma.spi"}},
        {{&TXnSPI::Class, &TAmSPI::Class}, "x.b2", {"archive.spi", "export.spi"}},
    };
    for (const Row& row : rows) {
        std::vector<TSPI*> result;
        spis.FindSPIs(row.kinds, row.fileName, result);
        EXPECT_EQ(Names(result), row.want) << row.fileName;
    }
}
