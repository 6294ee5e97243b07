#include "HostSandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "PluginHostProtocol.h"

namespace {

// Rights a ruleset of each Landlock ABI version knows; a right the kernel does not know would
// make the whole ruleset fail.
uint64_t HandledAccess(int abi)
{
    uint64_t access = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                      LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR |
                      LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                      LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR |
                      LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                      LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                      LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
    if (abi >= 2) access |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
    if (abi >= 3) access |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
    (void)abi;
    return access;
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

bool ConfineReads(const std::vector<std::string>& readableFolders, std::string& why)
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        why = std::string("Landlock is not available (") + std::strerror(errno) + ")";
        return false;
    }
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = HandledAccess(static_cast<int>(abi));
    const int ruleset = static_cast<int>(
        ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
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

// System calls a plug-in has no business making; any of them ends the host at once (SIGSYS),
// which the program reports for the file being read.
const int ForbiddenCalls[] = {
    SCMP_SYS(socket),   SCMP_SYS(socketpair), SCMP_SYS(connect),  SCMP_SYS(bind),
    SCMP_SYS(listen),   SCMP_SYS(accept),     SCMP_SYS(accept4),  SCMP_SYS(execve),
    SCMP_SYS(execveat), SCMP_SYS(fork),       SCMP_SYS(vfork),    SCMP_SYS(ptrace),
    SCMP_SYS(creat),    SCMP_SYS(mkdir),      SCMP_SYS(mkdirat),  SCMP_SYS(unlink),
    SCMP_SYS(unlinkat), SCMP_SYS(rmdir),      SCMP_SYS(rename),   SCMP_SYS(renameat),
    SCMP_SYS(renameat2), SCMP_SYS(link),      SCMP_SYS(linkat),   SCMP_SYS(symlink),
    SCMP_SYS(symlinkat), SCMP_SYS(chmod),     SCMP_SYS(fchmodat), SCMP_SYS(chown),
    SCMP_SYS(lchown),   SCMP_SYS(fchownat),   SCMP_SYS(truncate), SCMP_SYS(mknod),
    SCMP_SYS(mknodat),
};

// Open flags that could change a file.
const unsigned WritingOpenFlags[] = {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND};

bool AddRules(scmp_filter_ctx filter)
{
    const uint32_t kill = SCMP_ACT_KILL_PROCESS;
    for (int call : ForbiddenCalls)
        if (seccomp_rule_add(filter, kill, call, 0) != 0) return false;
    for (unsigned flag : WritingOpenFlags) {
        if (seccomp_rule_add(filter, kill, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag)) != 0 ||
            seccomp_rule_add(filter, kill, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag)) != 0)
            return false;
    }
    // Threads are fine, new processes are not. clone3 passes its flags in memory a filter cannot
    // read, so it is refused as unknown; the C library then falls back to clone.
    return seccomp_rule_add(filter, kill, SCMP_SYS(clone), 1,
                            SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0 &&
           seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 &&
           seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0) == 0;
}

bool FilterCalls(std::string& why)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) {
        why = "seccomp is not available";
        return false;
    }
    const bool added = AddRules(filter);
    const int loaded = added ? seccomp_load(filter) : -1;
    seccomp_release(filter);
    if (!added) why = "cannot build the seccomp filter";
    else if (loaded != 0) why = std::string("cannot load the seccomp filter (") + std::strerror(-loaded) + ")";
    return added && loaded == 0;
}

// Both parts need it unless the process is privileged, and it keeps exec from gaining any.
void ForbidNewPrivileges()
{
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

}  // namespace

int EnterSandbox(const std::vector<std::string>& readableFolders, std::vector<std::string>& warnings)
{
    ForbidNewPrivileges();
    int sandbox = 0;
    std::string why;
    if (ConfineReads(readableFolders, why))
        sandbox |= hsLandlock;
    else
        warnings.push_back(why);
    if (FilterCalls(why))
        sandbox |= hsSeccomp;
    else
        warnings.push_back(why);
    return sandbox;
}

int EnterCallFilter()
{
    ForbidNewPrivileges();
    // The reading hosts warn of a filter the kernel refuses; discovery runs on the same kernel.
    std::string why;
    return FilterCalls(why) ? hsSeccomp : 0;
}
