// Descriptions kept between runs: an unchanged plug-in file is described without a host (the
// host program is made unreachable to show it), a changed one is described anew, and a damaged
// file of descriptions is never trusted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "PluginDescriptions.h"
#include "SPIs.h"
#include "SpiTestSupport.h"
#include "TempDir.h"

namespace {

// Keeps descriptions under a folder of the test's own, with plug-ins in host processes run by
// the given program, for the guard's life.
class TKeptDescriptions {
public:
    explicit TKeptDescriptions(const std::string& cacheFolder) : cache_("XDG_CACHE_HOME", cacheFolder.c_str())
    {
        SetPluginDescriptionsKept(true);
    }
    ~TKeptDescriptions()
    {
        SetPluginDescriptionsKept(false);
        SetPluginPlacement(previous_, {SPI_HOST_PROGRAM, 30});
    }
    TKeptDescriptions(const TKeptDescriptions&) = delete;
    TKeptDescriptions& operator=(const TKeptDescriptions&) = delete;

    void HostProgram(const std::string& program) { SetPluginPlacement(TPluginPlacement::HostProcess, {program, 30}); }

private:
    TEnvironmentGuard cache_;
    TPluginPlacement previous_ = PluginPlacement();
};

// What a search of folder finds: each module's file name, API version, name and formats, or the
// failures reported.
std::string Found(const std::string& folder)
{
    TRegistrationGuard registration(&TRegisteredProbe::Class);
    TSPIs spis;
    std::string found;
    spis.OnLoadFailure = [&](TObject*, const std::string& fileName, const Exception&) {
        found += "failed " + std::filesystem::path(fileName).filename().string() + ";";
    };
    spis.Search(folder + "*.spi");
    for (int i = 0; i < spis.Count(); ++i) {
        const TSPI& module = *spis.Items(i);
        found += std::filesystem::path(module.FileName()).filename().string() + " " + module.APIVersion() + " " +
                 module.PluginName();
        for (size_t pair = 0; pair < module.Filters().size(); ++pair)
            found += " [" + module.Filters()[pair] + "=" + module.Descriptions()[pair] + "]";
        found += ";";
    }
    return found;
}

}  // namespace

TEST(PluginDescriptions, AnUnchangedPluginIsDescribedWithoutAHostAndAChangedOneAnew)
{
    TempDir plugins;
    TempDir cache;
    const std::string plugin = CopyTestPlugin("beta", plugins.File(""), "beta.spi");
    TKeptDescriptions kept(cache.File(""));
    kept.HostProgram(SPI_HOST_PROGRAM);
    const std::string described = Found(plugins.File(""));
    ASSERT_NE(described.find("beta.spi 00IN"), std::string::npos) << described;
    EXPECT_TRUE(std::filesystem::exists(cache.File("veskconv/plugins")));

    kept.HostProgram(cache.File("no-such-host"));
    EXPECT_EQ(Found(plugins.File("")), described) << "described again in a host";

    // A touch is a change: the file is loaded again, and here no host can.
    const timespec touched[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ASSERT_EQ(::utimensat(AT_FDCWD, plugin.c_str(), touched, 0), 0);
    EXPECT_EQ(Found(plugins.File("")), "failed beta.spi;");
}

TEST(PluginDescriptions, ADamagedFileOfDescriptionsIsNeverTrusted)
{
    TempDir plugins;
    TempDir cache;
    CopyTestPlugin("beta", plugins.File(""), "beta.spi");
    TKeptDescriptions kept(cache.File(""));
    kept.HostProgram(SPI_HOST_PROGRAM);
    Found(plugins.File(""));
    const std::string keptFile = cache.File("veskconv/plugins");
    std::ifstream in(keptFile, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t version = whole.find("\t00IN");
    ASSERT_NE(version, std::string::npos) << whole;
    const std::string damaged[] = {
        "",
        whole.substr(0, whole.size() - 1),                                            // the line cut short
        whole.substr(whole.find('\n') + 1),                                           // no heading
        whole.substr(0, whole.size() - 1) + "\t\n",                                    // a field too many
        std::string(whole).replace(version, 5, "\t%ZZIN"),                            // a bad escape
        std::string(whole).replace(version - 1, 1, "9999999"),                        // more pairs than asked for
        std::string(whole).insert(version + 1, std::string(300, 'x')),                // a text too long
        std::string(whole).replace(whole.find('\t') + 1, 1, "x"),                     // a device that is no number
    };
    kept.HostProgram(cache.File("no-such-host"));
    EXPECT_NE(Found(plugins.File("")).find("beta.spi 00IN"), std::string::npos) << "the sound file is not trusted";
    for (const std::string& bytes : damaged) {
        std::ofstream(keptFile, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(Found(plugins.File("")), "failed beta.spi;") << "trusted: " << bytes.substr(0, 300);
    }
}
