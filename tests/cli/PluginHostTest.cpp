// Reader plug-ins run in a sandboxed host process per job: a plug-in that crashes, hangs, takes
// memory without bound, breaks the protocol or tries what the sandbox forbids fails only its own
// file, with a message that says what happened, and the next file gets a fresh host.
#include <pty.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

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

// A process of no concern to the plug-ins, which must outlive the run.
class TBystander {
public:
    TBystander()
    {
        char* arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
        posix_spawnp(&pid_, "sleep", nullptr, nullptr, arguments, environ);
    }
    ~TBystander()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    TBystander(const TBystander&) = delete;
    TBystander& operator=(const TBystander&) = delete;

    pid_t Pid() const { return pid_; }
    bool Alive() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// A pseudo-terminal whose input nobody types: whatever reaches it was pushed there.
class TQuietTerminal {
public:
    TQuietTerminal()
    {
        ::openpty(&master_, &slave_, nullptr, nullptr, nullptr);
        termios settings;
        ::tcgetattr(slave_, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(slave_, TCSANOW, &settings);
    }
    ~TQuietTerminal()
    {
        ::close(master_);
        ::close(slave_);
    }
    TQuietTerminal(const TQuietTerminal&) = delete;
    TQuietTerminal& operator=(const TQuietTerminal&) = delete;

    int Slave() const { return slave_; }
    // What was pushed into the terminal's input.
    std::string Input() const
    {
        ::fcntl(slave_, F_SETFL, O_NONBLOCK);
        char buffer[256];
        const ssize_t count = ::read(slave_, buffer, sizeof buffer);
        return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : std::string();
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

std::string TextOfFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The hosts of a program: veskconv-spi-host processes whose second argument is its pid, and
// that are not yet dead.
std::vector<pid_t> HostsOf(pid_t program)
{
    std::vector<pid_t> hosts;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line = TextOfFile(entry.path().string() + "/cmdline");
        std::vector<std::string> arguments;
        for (size_t start = 0, end; start < line.size(); start = end + 1) {
            end = line.find('\0', start);
            if (end == std::string::npos) end = line.size();
            arguments.push_back(line.substr(start, end - start));
        }
        const std::string stat = TextOfFile(entry.path().string() + "/stat");
        const size_t state = stat.rfind(')');
        const bool dead = state == std::string::npos || state + 2 >= stat.size() || stat[state + 2] == 'Z';
        if (arguments.size() == 3 && Contains(arguments[0], "veskconv-spi-host") &&
            arguments[2] == std::to_string(program) && !dead)
            hosts.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return hosts;
}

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
    // A file of the user's the plug-ins must leave as it is: its mode, times and attributes.
    const std::string victim = elsewhere.File("victim.txt");
    WriteBytes(victim, {'k', 'e', 'p', 't'});
    ::chmod(victim.c_str(), 0600);
    const struct timespec lastYear[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimensat(AT_FDCWD, victim.c_str(), lastYear, 0);
    // A log the user's shell appends the program's output to.
    const std::string log = elsewhere.File("log.txt");
    WriteBytes(log, {'e', 'a', 'r', 'l', 'i', 'e', 'r', '\n'});
    // A descriptor the program inherits without close-on-exec.
    const std::string inherited = elsewhere.File("inherited.txt");
    WriteBytes(inherited, {'k', 'e', 'p', 't'});
    const int inheritedDescriptor = ::open(inherited.c_str(), O_WRONLY | O_APPEND);
    const TBystander bystander;
    const TQuietTerminal terminal;

    const std::string protocolBreach = "plug-in hostile.spi broke the host protocol reading protocol.hst";
    const std::string forbidden = ": it tried a forbidden system call (signal 31)";
    const auto refused = [&](const std::string& name) {
        return "plug-in hostile.spi crashed reading " + name + ".hst" + forbidden;
    };
    // A file that reads fine follows each misbehaving one: a fresh host must read it.
    const THostileRow rows[] = {
        {"crash", "crash", "plug-in hostile.spi crashed reading crash.hst", nsNothing},
        {"hang", "hang", "plug-in hostile.spi did not finish reading hang.hst within 1 s", nsNothing},
        // The cap: 10^6 pixels of 12 bytes each and 1 GiB of room, in MiB.
        {"allocate", "allocate", "plug-in hostile.spi ran out of its memory cap of 1035 MB reading allocate.hst",
         nsMemoryCap},
        // Dies of it, as C++ code does: the host has told the program why.
        {"exhaust", "exhaust", "plug-in hostile.spi ran out of its memory cap of 1035 MB reading exhaust.hst",
         nsMemoryCap},
        {"exit", "exit", "plug-in hostile.spi quit reading exit.hst (exit status 0)", nsNothing},
        {"read", "read " + secret, "plug-in hostile.spi was refused access to a file reading read.hst", nsLandlock},
        {"write", "write " + written, refused("write"), nsSeccomp},
        {"socket", "socket", refused("socket"), nsSeccomp},
        {"protocol", "protocol", protocolBreach, nsNothing},
        {"tiocsti", "tiocsti", refused("tiocsti"), nsSeccomp},
        {"iouring", "iouring", refused("iouring"), nsSeccomp},
        {"chmod", "chmod " + victim, refused("chmod"), nsSeccomp},
        {"xattr", "xattr " + victim, refused("xattr"), nsSeccomp},
        {"utime", "utime " + victim, refused("utime"), nsSeccomp},
        {"killparent", "killparent", refused("killparent"), nsSeccomp},
        {"stopparent", "stopparent", refused("stopparent"), nsSeccomp},
        {"kill", "kill " + std::to_string(bystander.Pid()), refused("kill"), nsSeccomp},
        {"truncate", "truncate", refused("truncate"), nsSeccomp},
        {"memfd", "memfd", refused("memfd"), nsSeccomp},
        // Floods the socket both ways: the program must not block on it.
        {"flood", "flood", "plug-in hostile.spi did not finish reading flood.hst within 1 s", nsNothing},
        // Three calls of 0.6 s each: the time-out covers the picture, not each call.
        {"slow", "slow", "plug-in hostile.spi did not finish reading slow.hst within 1 s", nsNothing},
        // Each module has a host of its own: there is no other to patch, and the plug-in gives up.
        {"tamper", "tamper", "plug-in hostile.spi crashed reading tamper.hst (signal 6)", nsNothing},
        {"fds", "fds", "plug-in hostile.spi crashed reading fds.hst (signal 6)", nsNothing},
    };
    std::vector<std::string> arguments = {"--jobs", "1", "--plugin-timeout", "1", "--max-pixels", "1000000",
                                          "--to", "png", "--report", in.File("report.jsonl")};
    for (const THostileRow& row : rows) {
        if (row.needs == nsMemoryCap && !MemoryCapHolds) continue;
        arguments.push_back(WriteSource(std::string(row.name) + ".hst", "HOSTILE " + row.command + "\n"));
        arguments.push_back(WriteSource(std::string(row.name) + "-after.hst", "HOSTILE fine\n"));
    }
    // A crash in the metadata call loses the metadata, not the picture.
    arguments.push_back(WriteSource("metacrash.hst", "HOSTILE metacrash\n"));
    arguments.push_back(CopySource(TestData + "/spi/gif-palette.gif", "last.gif"));
    TSusieFolderSetting plugins(HOSTILE_PLUGIN_DIR);
    const TCliResult run = ConvertInto(out, arguments, {terminal.Slave(), log});
    ::close(inheritedDescriptor);

    std::map<std::string, QJsonObject> results;
    for (const QJsonObject& line : ReportLines(in.File("report.jsonl")))
        results[std::filesystem::path(TextOf(line, "source")).filename().string()] = line;
    std::set<std::string> expectedTargets = {"last.png", "metacrash.png"};
    EXPECT_EQ(TextOf(results["metacrash.hst"], "status"), "converted") << TextOf(results["metacrash.hst"], "error");
    EXPECT_TRUE(Contains(run.Err, "metacrash.hst: metadata dropped: plug-in hostile.spi crashed reading metacrash.hst"))
        << run.Err;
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

    // Nothing outside the destination changed.
    if (MissingFor(nsSeccomp, run.Err).empty()) {
        EXPECT_FALSE(std::filesystem::exists(written)) << "the plug-in wrote outside the destination";
        struct stat status;
        ASSERT_EQ(::stat(victim.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << "the plug-in changed a file's mode";
        EXPECT_EQ(status.st_mtim.tv_sec, 1700000000) << "the plug-in changed a file's times";
        char value[4];
        EXPECT_LT(::getxattr(victim.c_str(), "user.hostile", value, sizeof value), 0) << "the plug-in set an attribute";
        EXPECT_EQ(terminal.Input(), "") << "the plug-in typed into the user's terminal";
        EXPECT_TRUE(bystander.Alive()) << "the plug-in killed another process";
        EXPECT_EQ(TextOfFile(log).rfind("earlier\n", 0), 0u) << "the plug-in emptied the log: " << TextOfFile(log);
    }
    EXPECT_EQ(TextOfFile(inherited), "kept") << "the plug-in wrote through a descriptor of the program's";
    std::set<std::string> targets;
    for (const auto& entry : std::filesystem::directory_iterator(out.File(""))) targets.insert(entry.path().filename().string());
    EXPECT_EQ(targets, expectedTargets) << "the destination holds other files than the converted targets";
}

// A host ends with its program, however the program ends.
TEST_F(CliProgramTest, AKilledProgramLeavesNoHostBehind)
{
    TSusieFolderSetting plugins(HOSTILE_PLUGIN_DIR);
    TCliProcess program({"--plugin-timeout", "60", "--to", "png", WriteSource("hang.hst", "HOSTILE hang\n"), "-o",
                         out.File("")});
    // The host that finds the plug-in comes and goes; the one reading the file stays.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<pid_t> hosts;
    for (std::vector<pid_t> seen; std::chrono::steady_clock::now() < deadline; seen = hosts) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        hosts = HostsOf(program.Pid());
        if (!hosts.empty() && hosts == seen) break;
    }
    ASSERT_FALSE(hosts.empty()) << "no host started";
    program.Signal(SIGKILL);
    program.Wait();
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!HostsOf(program.Pid()).empty() && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(HostsOf(program.Pid()).empty()) << "a host outlived its program";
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

// A plug-in is confined before its code runs as it is found: one that writes a file, opens a
// socket, starts a thread or a shell or reaches into the program as it loads is ended there, one
// that hangs or answers slowly is given up on after the time-out; each is skipped with a warning
// and the others are found.
TEST_F(CliProgramTest, PluginsThatMisbehaveWhileTheyAreFoundAreSkippedAndTheOthersConvert)
{
    TempDir elsewhere;
    const std::string written = elsewhere.File("written.txt");
    const std::string secret = elsewhere.File("secret.txt");
    WriteBytes(secret, {'S', 'E', 'C', 'R', 'E', 'T', '!', '!'});
    ::setenv("HOSTILE_WRITE_PATH", written.c_str(), 1);
    ::setenv("HOSTILE_SECRET_PATH", secret.c_str(), 1);
    const std::string forbidden = " crashed loading: it tried a forbidden system call (signal 31)";
    const struct {
        const char* plugin;
        std::string warning;
        TNeeds needs;
    } rows[] = {
        {"write_on_load.spi", forbidden, nsSeccomp},
        {"socket_on_load.spi", forbidden, nsSeccomp},
        {"hang_on_load.spi", " did not finish loading within 1 s", nsNothing},
        // Its constructor reads a secret and runs a shell: it runs confined.
        {"constructor_attack.spi", forbidden, nsSeccomp},
        // A thread its constructor starts is confined as well.
        {"thread_on_load.spi", forbidden, nsSeccomp},
        {"vm_write_on_load.spi", forbidden, nsSeccomp},
        {"pidfd_on_load.spi", forbidden, nsSeccomp},
        {"io_uring_on_load.spi", forbidden, nsSeccomp},
        // Each query within the time-out, all of them past it.
        {"slow_info.spi", " did not finish loading within 1 s", nsNothing},
    };
    TempDir plugins;
    for (const auto& row : rows)
        std::filesystem::copy_file(std::string(CRASHING_PLUGIN_DIR) + "/" + row.plugin, plugins.File(row.plugin));
    std::filesystem::copy_file(std::string(HOSTILE_PLUGIN_DIR) + "/hostile.spi", plugins.File("hostile.spi"));
    TSusieFolderSetting folder(plugins.File(""));
    const TCliResult run =
        Convert({"--plugin-timeout", "1", "--to", "png", WriteSource("fine.hst", "HOSTILE fine\n")});
    ::unsetenv("HOSTILE_WRITE_PATH");
    ::unsetenv("HOSTILE_SECRET_PATH");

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
