#include "HostSandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "PluginHostProtocol.h"

namespace {

// Landlock's rights and attributes by the ABI that brought them, spelt out here since the system's
// header may be older than the kernel; a right the kernel does not know would make the whole
// ruleset fail, so each is asked for only where the kernel's ABI has it.
constexpr uint64_t FsRightsOfAbi1 = (uint64_t{1} << 13) - 1;
constexpr uint64_t FsRefer = uint64_t{1} << 13;     // ABI 2
constexpr uint64_t FsTruncate = uint64_t{1} << 14;  // ABI 3
constexpr uint64_t FsIoctlDev = uint64_t{1} << 15;  // ABI 5
constexpr uint64_t NetBindTcp = uint64_t{1} << 0;    // ABI 4
constexpr uint64_t NetConnectTcp = uint64_t{1} << 1;  // ABI 4
constexpr uint64_t ScopeAbstractUnixSocket = uint64_t{1} << 0;  // ABI 6
constexpr uint64_t ScopeSignal = uint64_t{1} << 1;              // ABI 6

// The kernel's ruleset attributes; older kernels take a prefix of them.
struct TRulesetAttributes {
    uint64_t HandledAccessFs = 0;
    uint64_t HandledAccessNet = 0;
    uint64_t Scoped = 0;
};

TRulesetAttributes AttributesOfAbi(long abi)
{
    TRulesetAttributes attributes;
    attributes.HandledAccessFs = FsRightsOfAbi1;
    if (abi >= 2) attributes.HandledAccessFs |= FsRefer;
    if (abi >= 3) attributes.HandledAccessFs |= FsTruncate;
    if (abi >= 5) attributes.HandledAccessFs |= FsIoctlDev;
    // Handled and granted to no port: no TCP at all.
    if (abi >= 4) attributes.HandledAccessNet = NetBindTcp | NetConnectTcp;
    // Signals and abstract sockets reach only processes inside the host's own domain.
    if (abi >= 6) attributes.Scoped = ScopeAbstractUnixSocket | ScopeSignal;
    return attributes;
}

size_t AttributesSizeOfAbi(long abi)
{
    if (abi >= 6) return sizeof(TRulesetAttributes);
    if (abi >= 4) return offsetof(TRulesetAttributes, Scoped);
    return offsetof(TRulesetAttributes, HandledAccessNet);
}

constexpr uint64_t ReadAccess =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// Codec libraries load modules of their own on first use (and the C library its character set
// converters), so the library folders stay readable besides the plug-in folders.
const char* const LibraryFolders[] = {"/usr/lib", "/usr/lib64", "/lib", "/lib64", "/etc/ld.so.cache"};

void AllowReadsBelow(int ruleset, const std::string& path)
{
    const int folder = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (folder < 0) return;
    landlock_path_beneath_attr rule{};
    rule.parent_fd = folder;
    rule.allowed_access = ReadAccess;
    // A plain file takes only the rights that apply to files.
    if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
        rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
        ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    }
    ::close(folder);
}

bool ConfineAccess(const std::vector<std::string>& readableFolders, std::string& why)
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        why = std::string("Landlock is not available (") + std::strerror(errno) + ")";
        return false;
    }
    const TRulesetAttributes attributes = AttributesOfAbi(abi);
    const int ruleset = static_cast<int>(
        ::syscall(SYS_landlock_create_ruleset, &attributes, AttributesSizeOfAbi(abi), 0));
    if (ruleset < 0) {
        why = std::string("cannot make a Landlock ruleset (") + std::strerror(errno) + ")";
        return false;
    }
    for (const std::string& folder : readableFolders) AllowReadsBelow(ruleset, folder);
    for (const char* folder : LibraryFolders) AllowReadsBelow(ruleset, folder);
    const bool restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    if (!restricted) why = std::string("cannot enter the Landlock ruleset (") + std::strerror(errno) + ")";
    ::close(ruleset);
    return restricted;
}

// What a decoder and the libraries under it need: reading, memory, threads, time, and talking
// to the program over the descriptors it was given. Names the architecture lacks are skipped.
const char* const AllowedCalls[] = {
    "read", "pread64", "readv", "preadv", "preadv2", "write", "writev", "pwrite64", "lseek", "close",
    "fstat", "newfstatat", "stat", "lstat", "statx", "statfs", "fstatfs", "access", "faccessat",
    "faccessat2", "getdents64", "readlink", "readlinkat", "getcwd", "fcntl", "dup", "dup3",
    "mmap", "munmap", "mprotect", "mremap", "madvise", "msync", "brk",
    "futex", "set_robust_list", "get_robust_list", "rseq", "set_tid_address", "sched_yield",
    "sched_getaffinity", "sched_getparam", "sched_getscheduler", "getcpu", "get_mempolicy", "set_mempolicy", "mbind",
    "getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid", "getresuid", "getresgid",
    "getrandom", "clock_gettime", "clock_getres", "clock_nanosleep", "nanosleep", "gettimeofday",
    "time", "times", "getrusage", "uname", "sysinfo",
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "pause", "restart_syscall",
    "poll", "ppoll", "sendmsg", "recvmsg", "sendto", "recvfrom", "exit", "exit_group",
};

// Open flags that could change or make a file.
constexpr unsigned WritingOpenFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);

bool Allow(scmp_filter_ctx filter, const char* name)
{
    const int call = seccomp_syscall_resolve_name(name);
    return call == __NR_SCMP_ERROR || seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
}

bool AddRules(scmp_filter_ctx filter)
{
    for (const char* name : AllowedCalls)
        if (!Allow(filter, name)) return false;
    const auto self = static_cast<scmp_datum_t>(::getpid());
    return
        // Files open for reading only.
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                         SCMP_A2(SCMP_CMP_MASKED_EQ, WritingOpenFlags, 0)) == 0 &&
#ifdef __NR_open
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(open), 1,
                         SCMP_A1(SCMP_CMP_MASKED_EQ, WritingOpenFlags, 0)) == 0 &&
#endif
        // Threads, not processes. clone3 passes its flags in memory a filter cannot read, so it is
        // refused as unknown; the C library then falls back to clone.
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                         SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0 &&
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 &&
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0) == 0 &&
        // Signals to the host itself: raise and abort.
        // (A pid is an int: its 32 bits are what the kernel reads.)
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFF, self)) == 0 &&
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                         SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFF, self)) == 0 &&
        // Limits may be read, not changed.
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1,
                         SCMP_A2(SCMP_CMP_MASKED_EQ, ~scmp_datum_t{0}, 0)) == 0 &&
        // The libraries ask whether a descriptor is a terminal, and hear that none is; any other
        // request, a terminal's among them, ends the host.
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), 1,
                         SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFF, TCGETS)) == 0 &&
        // Naming threads and the like may fail harmlessly; the end-with-the-program signal stays.
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prctl), 0) == 0;
}

bool FilterCalls(std::string& why)
{
    // Anything not allowed ends the host at once (SIGSYS), which the program reports.
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (filter == nullptr) {
        why = "seccomp is not available";
        return false;
    }
    const bool added = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0 && AddRules(filter);
    const int loaded = added ? seccomp_load(filter) : -1;
    seccomp_release(filter);
    if (!added) why = "cannot build the seccomp filter";
    else if (loaded != 0) why = std::string("cannot load the seccomp filter (") + std::strerror(-loaded) + ")";
    return added && loaded == 0;
}

}  // namespace

int EnterSandbox(const std::vector<std::string>& readableFolders, std::vector<std::string>& warnings)
{
    // Both parts need it unless the process is privileged, and it keeps exec from gaining any.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    int sandbox = 0;
    std::string why;
    if (ConfineAccess(readableFolders, why))
        sandbox |= hsLandlock;
    else
        warnings.push_back(why);
    if (FilterCalls(why))
        sandbox |= hsSeccomp;
    else
        warnings.push_back(why);
    return sandbox;
}

bool SingleThreaded()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8)) == 1;
    return false;
}
