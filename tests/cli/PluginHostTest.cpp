// Reader plug-ins run in a sandboxed host process per job: a plug-in that crashes, hangs, takes
// memory without bound, breaks the protocol or tries what the sandbox forbids fails only its own
// file, with a message that says what happened, and the next file gets a fresh host.
#include <cstdlib>
#include <filesystem>
#include <set>

#include "CliProgramFixture.h"
#include "Sanitizers.h"

namespace {

#if defined(VESK_ADDRESS_SANITIZER)
// AddressSanitizer reserves terabytes of address space, so its host runs without a memory cap,
// and a plug-in that takes memory without bound would take the machine's.
constexpr bool MemoryCapHolds = false;
// It also catches a plug-in's crash and ends the host in its own way (clang's handler even makes
// a system call the filter forbids), so how the host ended varies.
constexpr const char* CrashedLoading = " crashed loading";
#else
constexpr bool MemoryCapHolds = true;
constexpr const char* CrashedLoading = " crashed loading (signal 11)";
#endif

// What a row needs of the machine to show its point.
enum TNeeds { nsNothing, nsLandlock, nsSeccomp, nsMemoryCap };

struct THostileRow {
    const char* name;
    std::string command;
    std::string failure;  // empty: converted
    TNeeds needs;
};

// Why the machine cannot show a row's point, from the host's warnings; empty when it can.
std::string MissingFor(TNeeds needs, const std::string& warnings)
{
    if (needs == nsLandlock && Contains(warnings, "Landlock"))
        return "Landlock is not available here, so reads are not confined";
    if (needs == nsSeccomp && Contains(warnings, "seccomp"))
        return "seccomp is not available here, so system calls are not filtered";
    return "";
}

}  // namespace

TEST_F(CliProgramTest, AMisbehavingPluginFailsOnlyItsOwnFile)
{
    TempDir elsewhere;
    const std::string secret = elsewhere.File("secret.txt");
    WriteBytes(secret, {'S', 'E', 'C', 'R', 'E', 'T', '!', '!'});
    const std::string written = elsewhere.File("written.txt");
    const std::string protocolBreach = "plug-in hostile.spi broke the host protocol reading protocol.hst";
    const std::string forbidden = ": it tried a forbidden system call (signal 31)";
    // A file that reads fine follows each misbehaving one: a fresh host must read it.
    const THostileRow rows[] = {
        {"crash", "crash", "plug-in hostile.spi crashed reading crash.hst", nsNothing},
        {"hang", "hang", "plug-in hostile.spi did not finish reading hang.hst within 1 s", nsNothing},
        // The cap: 10^6 pixels of 12 bytes each and 1 GiB of room, in MiB.
        {"allocate", "allocate", "plug-in hostile.spi ran out of its memory cap of 1035 MB reading allocate.hst",
         nsMemoryCap},
        {"read", "read " + secret, "plug-in hostile.spi was refused access to a file reading read.hst", nsLandlock},
        {"write", "write " + written, "plug-in hostile.spi crashed reading write.hst" + forbidden, nsSeccomp},
        {"socket", "socket", "plug-in hostile.spi crashed reading socket.hst" + forbidden, nsSeccomp},
        {"protocol", "protocol", protocolBreach, nsNothing},
    };
    std::vector<std::string> arguments = {"--jobs", "1", "--plugin-timeout", "1", "--max-pixels", "1000000",
                                          "--to", "png", "--report", in.File("report.jsonl")};
    for (const THostileRow& row : rows) {
        if (row.needs == nsMemoryCap && !MemoryCapHolds) continue;
        arguments.push_back(WriteSource(std::string(row.name) + ".hst", "HOSTILE " + row.command + "\n"));
        arguments.push_back(WriteSource(std::string(row.name) + "-after.hst", "HOSTILE fine\n"));
    }
    arguments.push_back(CopySource(TestData + "/spi/gif-palette.gif", "last.gif"));
    TSusieFolderSetting plugins(HOSTILE_PLUGIN_DIR);
    const TCliResult run = Convert(arguments);

    std::map<std::string, QJsonObject> results;
    for (const QJsonObject& line : ReportLines(in.File("report.jsonl")))
        results[std::filesystem::path(TextOf(line, "source")).filename().string()] = line;
    std::set<std::string> expectedTargets = {"last.png"};
    for (const THostileRow& row : rows) {
        if (row.needs == nsMemoryCap && !MemoryCapHolds) {
            std::cout << "[ NOTE     ] row " << row.name << " left out: the host has no memory cap under AddressSanitizer\n";
            continue;
        }
        SCOPED_TRACE(row.name);
        const std::string after = std::string(row.name) + "-after.hst";
        EXPECT_EQ(TextOf(results[after], "status"), "converted") << "the file after it: " << TextOf(results[after], "error");
        expectedTargets.insert(std::string(row.name) + "-after.png");
        const std::string missing = MissingFor(row.needs, run.Err);
        if (!missing.empty()) {
            std::cout << "[ NOTE     ] row " << row.name << " not judged: " << missing << "\n";
            if (TextOf(results[std::string(row.name) + ".hst"], "status") == "converted")
                expectedTargets.insert(std::string(row.name) + ".png");
            continue;
        }
        const QJsonObject& result = results[std::string(row.name) + ".hst"];
        EXPECT_EQ(TextOf(result, "status"), "failed");
        EXPECT_TRUE(Contains(TextOf(result, "error"), row.failure))
            << "have \"" << TextOf(result, "error") << "\", want \"" << row.failure << "\"";
    }
    EXPECT_EQ(TextOf(results["last.gif"], "status"), "converted") << TextOf(results["last.gif"], "error");
    EXPECT_EQ(run.Status, 1) << run.Err;

    if (MissingFor(nsSeccomp, run.Err).empty()) {
        EXPECT_FALSE(std::filesystem::exists(written)) << "the plug-in wrote outside the destination";
    }
    std::set<std::string> targets;
    for (const auto& entry : std::filesystem::directory_iterator(out.File(""))) targets.insert(entry.path().filename().string());
    EXPECT_EQ(targets, expectedTargets) << "the destination holds other files than the converted targets";
}

TEST_F(CliProgramTest, PluginsThatCrashWhileTheyAreFoundAreSkippedAndTheOthersConvert)
{
    TempDir plugins;
    for (const char* name : {"crash_on_load.spi", "crash_in_info.spi"})
        std::filesystem::copy_file(std::string(CRASHING_PLUGIN_DIR) + "/" + name, plugins.File(name));
    std::filesystem::copy_file(std::string(HOSTILE_PLUGIN_DIR) + "/hostile.spi", plugins.File("hostile.spi"));
    TSusieFolderSetting folder(plugins.File(""));
    const TCliResult run = Convert({"--to", "png", WriteSource("fine.hst", "HOSTILE fine\n")});

    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(std::filesystem::exists(out.File("fine.png"))) << run.Err;
    for (const char* name : {"crash_on_load.spi", "crash_in_info.spi"})
        EXPECT_TRUE(Contains(run.Err, std::string("plug-in skipped: plug-in ") + name + CrashedLoading))
            << "no warning names " << name << ": " << run.Err;
}

// The discovery host is confined as far as it can be before it opens the plug-ins: a plug-in
// that writes a file or opens a socket as it loads is ended there, one that hangs is given up on
// after the time-out; each is skipped with a warning and the others are found.
TEST_F(CliProgramTest, PluginsThatMisbehaveWhileTheyAreFoundAreSkippedAndTheOthersConvert)
{
    TempDir elsewhere;
    const std::string written = elsewhere.File("written.txt");
    ::setenv("HOSTILE_WRITE_PATH", written.c_str(), 1);
    const std::string forbidden = " crashed loading: it tried a forbidden system call (signal 31)";
    const struct {
        const char* plugin;
        std::string warning;
        TNeeds needs;
    } rows[] = {
        {"write_on_load.spi", forbidden, nsSeccomp},
        {"socket_on_load.spi", forbidden, nsSeccomp},
        {"hang_on_load.spi", " did not finish loading within 1 s", nsNothing},
    };
    TempDir plugins;
    for (const auto& row : rows)
        std::filesystem::copy_file(std::string(CRASHING_PLUGIN_DIR) + "/" + row.plugin, plugins.File(row.plugin));
    std::filesystem::copy_file(std::string(HOSTILE_PLUGIN_DIR) + "/hostile.spi", plugins.File("hostile.spi"));
    TSusieFolderSetting folder(plugins.File(""));
    const TCliResult run =
        Convert({"--plugin-timeout", "1", "--to", "png", WriteSource("fine.hst", "HOSTILE fine\n")});
    ::unsetenv("HOSTILE_WRITE_PATH");

    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(std::filesystem::exists(out.File("fine.png"))) << "the sound plug-in is found: " << run.Err;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.plugin);
        const std::string missing = MissingFor(row.needs, run.Err);
        if (!missing.empty()) {
            std::cout << "[ NOTE     ] " << row.plugin << " not judged: " << missing << "\n";
            continue;
        }
        const std::string warning = std::string("plug-in skipped: plug-in ") + row.plugin + row.warning;
        EXPECT_TRUE(Contains(run.Err, warning)) << "have " << run.Err << ", want " << warning;
    }
    if (MissingFor(nsSeccomp, run.Err).empty()) {
        EXPECT_FALSE(std::filesystem::exists(written)) << "a plug-in wrote a file as it was found";
    }
}

TEST_F(CliProgramTest, InProcessPluginsReadWhatTheHostReads)
{
    const std::string gif = CopySource(TestData + "/spi/gif-palette.gif", "a.gif");
    const std::string hostile = WriteSource("fine.hst", "HOSTILE fine\n");
    TSusieFolderSetting plugins(HOSTILE_PLUGIN_DIR);
    TempDir inProcess;
    const TCliResult hosted = Convert({"--to", "png", gif, hostile});
    const TCliResult direct = ConvertInto(inProcess, {"--plugins-in-process", "--to", "png", gif, hostile});
    ASSERT_EQ(hosted.Status, 0) << hosted.Err;
    ASSERT_EQ(direct.Status, 0) << direct.Err;
    for (const char* target : {"a.png", "fine.png"}) {
        SCOPED_TRACE(target);
        const QImage viaHost(QString::fromStdString(out.File(target)));
        const QImage inside(QString::fromStdString(inProcess.File(target)));
        ASSERT_FALSE(viaHost.isNull());
        EXPECT_EQ(viaHost.convertToFormat(QImage::Format_RGB32), inside.convertToFormat(QImage::Format_RGB32));
    }
}
