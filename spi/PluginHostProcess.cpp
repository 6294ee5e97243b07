#include "PluginHostProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "KnownFolders.h"
#include "PixelLimit.h"
#include "PluginCalls.h"
#include "SafeSize.h"
#include "Translate.h"

extern char** environ;

namespace {

// A host whose socket has closed gets this long to end before it is killed.
constexpr auto ExitGrace = std::chrono::seconds(2);

// Room for the host's own code, the plug-ins' libraries, their threads' stacks and buffers, on
// top of the decoded picture and its copies (the plug-in's pixels, its local block, the sealed
// copy: about 4 bytes a pixel each).
constexpr uint64_t HostMemoryMargin = uint64_t{1} << 30;
constexpr uint64_t HostBytesPerPixel = 12;

}  // namespace

uint64_t HostMemoryCap()
{
    const uint64_t pixels = MaxPicturePixels();
    if (pixels == 0) return 0;
    const auto picture = CheckedMul(pixels, HostBytesPerPixel);
    const auto cap = picture ? CheckedAdd(*picture, HostMemoryMargin) : std::nullopt;
    return cap ? *cap : 0;
}

std::string DefaultHostProgram()
{
    return ProgramFolder() + "/veskconv-spi-host";
}

pid_t StartHostProcess(const std::string& program, uint64_t memoryCap, TDescriptor& ours)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        throw ESPIHostFailure(
            Format(Tr("PluginHost", "cannot start the plug-in host: %s"), std::strerror(errno)));
    TDescriptor mine(ends[0]);
    const TDescriptor theirs(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), HostSocketDescriptor);
    const std::string cap = std::to_string(memoryCap);
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(cap.c_str()), nullptr};
    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0)
        throw ESPIHostFailure(
            Format(Tr("PluginHost", "cannot start the plug-in host %s: %s"), program.c_str(),
                   std::strerror(failure)));
    ours = std::move(mine);
    return pid;
}

void EndHostProcess(pid_t pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::optional<int> HostExitStatus(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + ExitGrace;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) return status;
        if (reaped < 0 && errno != EINTR) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

std::string HostExitDetail(int status)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        return Format(Tr("PluginHost", ": it tried a forbidden system call (signal %d)"), SIGSYS);
    if (WIFSIGNALED(status)) return Format(Tr("PluginHost", " (signal %d)"), WTERMSIG(status));
    return Format(Tr("PluginHost", " (exit status %d)"), WEXITSTATUS(status));
}
