/*
 * Checks how CreateSPI turns a plug-in file into an object: which entry points each kind must
 * have, which class the reported kind selects, and what comes back for a file that cannot be
 * loaded. The entry point and load failure checks go through CreationOutcome, which folds an
 * object, a null pointer and an exception into one comparable string. The later tests read the
 * information texts, the stored file name and the guarded calls from a created object, and use the
 * plug-in journal to see which numbers the plug-in was asked for.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "SPIs.h"
#include "SpiTestSupport.h"
#include "TempDir.h"

namespace {

std::string InvalidAPIText(const std::string& entryPoint, const std::string& fileName)
{
    return entryPoint + "は[" + fileName + "]では使えないSusie Plugin APIです";
}

// The object is destroyed before this returns, so a caller can ask afterwards whether the library
// is still loaded.
std::string CreationOutcome(const std::string& fileName)
{
    try {
        const std::unique_ptr<TSPI> spi = CreateSPI(fileName);
        return spi ? spi->ClassName() : "none";
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
}

struct EntryPointCase {
    const char* variant;
    const char* missing;  // the entry point reported, or null when the module is created
    // Class name expected when missing is null. It must be set in that case, because it is
    // converted to a std::string.
    const char* created;
};

class CheckAPITest : public testing::TestWithParam<EntryPointCase> {};

}  // namespace

TEST_P(CheckAPITest, ReportsTheFirstMissingEntryPointOfTheKind)
{
    const EntryPointCase& row = GetParam();
    const std::string file = TestPluginFile(row.variant);
    const std::string want = row.missing != nullptr
                                 ? "ESPIInvalidAPI: " + InvalidAPIText(row.missing, file)
                                 : row.created;
    EXPECT_EQ(CreationOutcome(file), want);
    // Holds for both outcomes: a refused plug-in is unloaded by the time the exception arrives,
    // and a created one when its object is destroyed inside CreationOutcome.
    EXPECT_FALSE(IsLoaded(file));
}

// The row lacking both IsSupported and GetPicture expects IsSupported, which fixes the order of
// the check. The xn and other rows lack IsSupported as well but expect an object, so what is
// required depends on the kind.
INSTANTIATE_TEST_SUITE_P(
    Plugins, CheckAPITest,
    testing::Values(EntryPointCase{"lacks_GetPluginInfo", "GetPluginInfo", nullptr},
                    EntryPointCase{"in_lacks_IsSupported", "IsSupported", nullptr},
                    EntryPointCase{"in_lacks_GetPictureInfo", "GetPictureInfo", nullptr},
                    EntryPointCase{"in_lacks_GetPicture", "GetPicture", nullptr},
                    EntryPointCase{"in_lacks_IsSupported_GetPicture", "IsSupported", nullptr},
                    EntryPointCase{"am_lacks_IsSupported", "IsSupported", nullptr},
                    EntryPointCase{"am_lacks_GetArchiveInfo", "GetArchiveInfo", nullptr},
                    EntryPointCase{"am_lacks_GetFileInfo", "GetFileInfo", nullptr},
                    EntryPointCase{"am_lacks_GetFile", "GetFile", nullptr},
                    EntryPointCase{"xn_lacks_IsSupported", nullptr, "TXnSPI"},
                    EntryPointCase{"other_lacks_IsSupported", nullptr, "TSPI"}),
    [](const testing::TestParamInfo<EntryPointCase>& info) { return info.param.variant; });

TEST(CreateSPI, ChoosesTheClassByTheReportedKind)
{
    struct Row {
        const char* variant;
        const char* className;
        const char* apiVersion;
        bool usable;
    };
    // Only the 00IN and 00AM rows expect a usable plug-in. A 00XN plug-in gets a class of its own
    // without being usable, and an unknown or empty version falls back to the base class.
    for (const Row& row : {Row{"alpha", "TInSPI", "00IN", true}, Row{"archive", "TAmSPI", "00AM", true},
                           Row{"export", "TXnSPI", "00XN", false}, Row{"other", "TSPI", "00ZZ", false},
                           Row{"unnamed", "TSPI", "", false}}) {
        SCOPED_TRACE(row.variant);
        const std::unique_ptr<TSPI> spi = CreateSPI(TestPluginFile(row.variant));
        ASSERT_NE(spi, nullptr);
        EXPECT_STREQ(spi->ClassName(), row.className);
        EXPECT_EQ(spi->APIVersion(), row.apiVersion);
        EXPECT_EQ(spi->Usable(), row.usable);
        EXPECT_EQ(spi->FileName(), TestPluginFile(row.variant));
    }
}

TEST(CreateSPI, FilesThatDoNotLoadGiveNoneWithoutAMessage)
{
    TempDir dir;
    WriteBytes(dir.File("text.spi"), {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'b'});
    WriteBytes(dir.File("empty.spi"), {});
    // The first third of a real library starts correctly and breaks off later, unlike text.spi,
    // which is wrong from its first byte.
    std::vector<uint8_t> truncated = ReadBytes(TestPluginFile("alpha"));
    truncated.resize(truncated.size() / 3);
    WriteBytes(dir.File("truncated.spi"), truncated);
    std::filesystem::create_directory(dir.File("folder.spi"));

    for (const char* name : {"text.spi", "empty.spi", "truncated.spi", "folder.spi", "missing.spi"})
        EXPECT_EQ(CreationOutcome(dir.File(name)), "none") << name;

    // CreateSPI answers such a file with null, while creating through the class throws, so the
    // message can be checked only this way.
    try {
        TInSPI::Class.Create(dir.File("text.spi"));
        ADD_FAILURE() << "a text file loaded";
    } catch (const ESPIFOpenErrorSPI& e) {
        EXPECT_EQ(e.Message(), dir.File("text.spi") + ":Susie Pluginがロードできませんでした");
    }
}

TEST(CreateSPI, ReadsTheInformationTextsPairByPair)
{
    const std::unique_ptr<TSPI> beta = CreateSPI(TestPluginFile("beta"));
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->PluginName(), "Test plug-in beta");
    EXPECT_EQ(beta->Filters(), (std::vector<std::string>{"*.pic;*.tst;*.mag", "*.b2"}));
    EXPECT_EQ(beta->Descriptions(), (std::vector<std::string>{"Beta pictures", "Beta second"}));

    // A list without its description ends the reading; the pairs after it are not asked.
    ClearPluginJournal();
    const std::unique_ptr<TSPI> half = TInSPI::Class.Create(TestPluginFile("half"));
    EXPECT_TRUE(half->Filters().empty());
    EXPECT_TRUE(half->Descriptions().empty());
    // Numbers 0 and 1 come before the pairs. Pair n then takes 2n + 2 for its list and 2n + 3 for
    // its description, so reading stops at 3 when the first description is lacking.
    EXPECT_EQ(PluginJournal(),
              (std::vector<std::string>{"half:GetPluginInfo(0)", "half:GetPluginInfo(1)",
                                        "half:GetPluginInfo(2)", "half:GetPluginInfo(3)"}));

    // A plug-in that answers every number is read up to a limit instead of for ever.
    const std::unique_ptr<TSPI> endless = TInSPI::Class.Create(TestPluginFile("endless"));
    EXPECT_EQ(endless->Filters().size(), 256u);
    // The last pair is number 255, whose list is 2 * 255 + 2 = 512 and whose description is 513.
    EXPECT_EQ(endless->Filters().back(), "*.e512");
    EXPECT_EQ(endless->Descriptions().back(), "*.e513");
}

TEST(CreateSPI, FileNameIsTheAbsoluteNameTheLoaderReports)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("sub"));
    CopyTestPlugin("alpha", dir.File("sub"), "a.spi");
    // Declared after dir, so the process leaves the folder before dir is destroyed.
    TCurrentFolderGuard current(dir.File("sub"));
    // current_path gives the resolved name, which can differ from dir's own text when the
    // temporary folder is reached through a symbolic link.
    const std::string absolute = std::filesystem::current_path().string() + "/a.spi";

    // A name without a folder is the file in the current folder, not one on the library path.
    for (const char* name : {"a.spi", "./a.spi", "../sub/a.spi"}) {
        const std::unique_ptr<TSPI> spi = CreateSPI(name);
        ASSERT_NE(spi, nullptr) << name;
        EXPECT_EQ(spi->FileName(), absolute) << name;
    }
}

TEST(TSPI, GuardedCallsAndLookUps)
{
    // Keeps this test in the program's own process even when the suite runs its plug-ins through
    // the host.
    const TPluginPlacementGuard inProcess(TPluginPlacement::InProcess);
    const std::unique_ptr<TSPI> alpha = CreateSPI(TestPluginFile("alpha"));
    EXPECT_NE(alpha->GetProc("GetPicture"), nullptr);
    EXPECT_EQ(alpha->GetProc("NoSuchEntry"), nullptr);
    char buffer[256] = {};
    // The result is the text length without the terminator, and passing 255 leaves the last byte
    // of the zeroed buffer untouched.
    EXPECT_EQ(alpha->GetPluginInfo(1, buffer, 255), 18);
    EXPECT_STREQ(buffer, "Test plug-in alpha");

    // Creation accepts this plug-in because its kind does not need IsSupported; the lack shows
    // only at the call, as an exception.
    const std::unique_ptr<TSPI> exporter = CreateSPI(TestPluginFile("xn_lacks_IsSupported"));
    try {
        exporter->IsSupported("", 0);
        ADD_FAILURE() << "a missing entry point was called";
    } catch (const ESPIInvalidAPI& e) {
        EXPECT_EQ(e.Message(), InvalidAPIText("IsSupported", exporter->FileName()));
    }
}
