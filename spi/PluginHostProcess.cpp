/*
 * Runs one child process per module, talks to it against deadlines, and turns the ways it can fail
 * into outcome values or exceptions. StartModuleHost drives the loading path: Start spawns the
 * child, Send passes the Load message, Receive waits for the answer and NoteHostSandbox records
 * the sandbox it reports; a failure on the way goes to FailLoading, which ends the host and
 * throws. Send and Receive also empty the child's error pipe while they poll, so its lines reach
 * the message handler on the calling thread. The sandbox state and the handler are shared by the
 * whole program, the first atomic, the second behind a mutex; a THostProcess has no lock of its
 * own.
 */
#include "PluginHostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "KnownFolders.h"
#include "Paths.h"
#include "PixelLimit.h"
#include "PluginCalls.h"
#include "SafeSize.h"
#include "Translate.h"

extern char** environ;

namespace {

// A host whose socket has closed gets this long to end before it is killed.
constexpr auto ExitGrace = std::chrono::seconds(2);
// How often a wait asks whether to give up. Asking reports progress once more, so a module that
// reports as it works is never asked in between.
constexpr auto StopPollInterval = std::chrono::seconds(1);
// What a host's error output may show: this many lines a file, each cut to this length.
constexpr int MaxErrorLines = 20;
// Applied twice: DrainErrorOutput stops collecting a line at this length, and Printable cuts what
// it is given to it.
constexpr size_t MaxErrorLineBytes = 200;

// Room for the host's own code, the plug-in's libraries, their threads' stacks and buffers, on
// top of the decoded picture and its copies (the plug-in's pixels, its local block, the block
// handed back: about 4 bytes a pixel each).
constexpr uint64_t HostMemoryMargin = uint64_t{1} << 30;
// Three blocks of about 4 bytes a pixel.
constexpr uint64_t HostBytesPerPixel = 12;

// Stays -1 until a host has reported its sandbox; after that it holds the bits of the latest
// report.
std::atomic<int> sandboxInForce{-1};

std::mutex messageHandlerLock;
THostMessageHandler messageHandler;

void ShowHostMessage(const std::string& module, const std::string& line)
{
    // The handler is copied under the lock and called after its release, so a handler that itself
    // calls SetHostMessageHandler does not deadlock.
    THostMessageHandler handler;
    {
        const std::lock_guard lock(messageHandlerLock);
        handler = messageHandler;
    }
    if (handler)
        handler(module, line);
    else
        std::fprintf(stderr, Tr("PluginHost", "plug-in %s says: %s\n"), module.c_str(), line.c_str());
}

// The host's reasons, a line for each part of the sandbox it lacks, with what that part's lack
// allows plug-ins.
std::string SandboxWarnings(int sandbox, const std::string& reasons)
{
    // The order must be that of the lines in reasons, since lines are matched to missing parts by
    // position alone.
    const std::pair<int, const char*> parts[] = {
        {hsLandlock, VESK_TRANSLATE_NOOP("PluginHost", "%s: plug-ins may read any file the user can\n")},
        {hsSeccomp, VESK_TRANSLATE_NOOP("PluginHost",
                                        "%s: plug-ins may write files, use the network and start programs\n")},
    };
    std::string warnings;
    size_t start = 0;
    for (const auto& [part, consequence] : parts) {
        // A part in force has no line, so it is passed over without moving start. With sandbox 1
        // (hsLandlock) and one line of reasons, the first part is skipped and the second takes the
        // line at 0.
        if ((sandbox & part) != 0 || start >= reasons.size()) continue;
        size_t end = reasons.find('\n', start);
        // The last line may lack its line feed; start then lands past the end and the loop takes
        // nothing more.
        if (end == std::string::npos) end = reasons.size();
        warnings += Format(Tr("PluginHost", consequence), reasons.substr(start, end - start).c_str());
        start = end + 1;
    }
    return warnings;
}

// A descriptor moved above the ones the host is given, so that placing those closes it on exec.
TDescriptor AboveStandardOnes(TDescriptor descriptor)
{
    // Takes the lowest free number from 4 up; the old descriptor closes with the parameter. Had
    // the socket been number 2, in a program started with its error output closed, placing the
    // error pipe there would overwrite it before it could be moved to 3.
    const int moved = ::fcntl(descriptor.Get(), F_DUPFD_CLOEXEC, HostSocketDescriptor + 1);
    return TDescriptor(moved);
}

[[noreturn]] void FailToStart(const std::string& program, int error)
{
    throw ESPIHostFailure(Format(Tr("PluginHost", "cannot start the plug-in host %s: %s"), program.c_str(),
                                 std::strerror(error)));
}

// What the host gets: /dev/null for input and output, the pipe for errors, its socket, and no
// other descriptor of the program's; its own session, away from the program's terminal; every
// signal at its default and none blocked.
pid_t Spawn(const std::string& program, char* const arguments[], int socket, int errors)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The actions run in the order they are added. Both sources lie at 4 or above, so closing from
    // 4 up has to come after the two copies.
    posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, socket, HostSocketDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, HostSocketDescriptor + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set count only with their flags. Ignored signals and the blocked
    // mask would otherwise pass through exec to the host.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno. It is kept until both objects
    // are destroyed, so the throw below leaks neither.
    const int failure = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) FailToStart(program, failure);
    return pid;
}

// Cuts first, then replaces control bytes one for one, so the length stays within the limit. The
// cast to unsigned matters: where char is signed, bytes from 0x80 up, as in UTF-8 text, would
// count as below 0x20 and turn into question marks.
std::string Printable(std::string line)
{
    if (line.size() > MaxErrorLineBytes) line.resize(MaxErrorLineBytes);
    // Nothing a plug-in writes may steer the user's terminal.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return line;
}

}  // namespace

// For 100,000,000 pixels this gives 1,200,000,000 + 1,073,741,824 = 2,273,741,824 bytes. When
// either checked step yields no value the result is 0, the same as for unlimited pixels.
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

// An empty handler brings back the default output. A line whose handler was already copied in
// ShowHostMessage still goes to the old one.
void SetHostMessageHandler(THostMessageHandler handler)
{
    const std::lock_guard lock(messageHandlerLock);
    messageHandler = std::move(handler);
}

int PluginHostSandbox()
{
    return sandboxInForce;
}

void NoteHostSandbox(int sandbox, const std::string& reasons)
{
    sandboxInForce = sandbox;
    const std::string warnings = SandboxWarnings(sandbox, reasons);
    static std::once_flag warned;
    // Returning before call_once keeps the single warning unspent until a host really lacks a
    // part.
    if (warnings.empty()) return;
    std::call_once(warned, [&] {
        std::fprintf(stderr, Tr("PluginHost", "plug-in host: warning: %s"), warnings.c_str());
    });
}

// End may still deliver leftover error lines, so the message handler can run during destruction
// and must not throw there.
THostProcess::~THostProcess()
{
    End();
}

void THostProcess::Start(const std::string& program, uint64_t memoryCap, const std::string& module)
{
    // Lets one object be started again: the old host is reaped and its last lines are shown under
    // its own module name before module_ changes.
    End();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) FailToStart(program, errno);
    // Each end gets an owner as soon as it exists, so a throw further down closes those already
    // made.
    TDescriptor mine(ends[0]);
    const TDescriptor theirs = AboveStandardOnes(TDescriptor(ends[1]));
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) FailToStart(program, errno);
    TDescriptor errorsMine(pipeEnds[0]);
    const TDescriptor errorsTheirs = AboveStandardOnes(TDescriptor(pipeEnds[1]));
    if (!theirs.Valid() || !errorsTheirs.Valid()) FailToStart(program, errno);
    // The program never waits on a host but through poll, against a deadline.
    ::fcntl(mine.Get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errorsMine.Get(), F_SETFL, O_NONBLOCK);
    const std::string cap = std::to_string(memoryCap);
    // The host's arguments are the program path, the memory cap in bytes and this process's id,
    // both numbers in decimal.
    const std::string parent = std::to_string(::getpid());
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(cap.c_str()),
                         const_cast<char*>(parent.c_str()), nullptr};
    // Spawn throws on failure, and the members are set only after it, so a failed Start leaves the
    // object as End did, not running. The host's ends close here when this function returns; while
    // the program held them it would see neither the socket hang up nor the pipe end.
    pid_ = Spawn(program, arguments, theirs.Get(), errorsTheirs.Get());
    memoryCap_ = memoryCap;
    module_ = module;
    socket_ = std::move(mine);
    errors_ = std::move(errorsMine);
    partialLine_.clear();
    linesShown_ = 0;
    faults_ = 0;
}

// May be called repeatedly: with no child and no pipe it does nothing. The wait has no deadline
// but follows SIGKILL, and is repeated when a signal interrupts it, so no zombie is left.
void THostProcess::End()
{
    socket_.Reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    // Read after the reaping, so that all the host wrote before it died is in the pipe. The pipe
    // does not block, so another process still holding its other end cannot stall this.
    if (errors_.Valid()) DrainErrorOutput();
    errors_.Reset();
}

THostOutcome THostProcess::Send(const THostHeader& header, std::string_view body,
                                const std::vector<int>& descriptors, TClock::time_point deadline)
{
    // Sending is tried before the clock is looked at, so even a passed deadline allows one
    // attempt; polling starts when the socket's buffer is full.
    for (;;) {
        if (SendHostMessage(socket_.Get(), header, body, descriptors)) return THostOutcome::Done;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return THostOutcome::Closed;
        // Rounded up: 0.4 ms left becomes a wait of 1 ms, where rounding down would give 0 and
        // report a timeout early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0) return THostOutcome::TimedOut;
        // The error pipe is watched while sending too, because a host stuck writing to a full pipe
        // would not get round to reading its socket.
        pollfd waiting[2] = {{socket_.Get(), POLLOUT, 0}, {errors_.Get(), POLLIN, 0}};
        if (::poll(waiting, errors_.Valid() ? 2 : 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX))) > 0 &&
            waiting[1].revents != 0)
            DrainErrorOutput();
    }
}

THostOutcome THostProcess::Receive(TReceivedMessage& message, TClock::time_point deadline,
                                   const std::function<bool()>& stopAsked)
{
    // The first question comes after a full interval, so a quick answer never calls stopAsked.
    auto nextAsk = TClock::now() + StopPollInterval;
    for (;;) {
        const auto now = TClock::now();
        if (now >= deadline) return THostOutcome::TimedOut;
        if (stopAsked && now >= nextAsk) {
            if (stopAsked()) return THostOutcome::Stopped;
            nextAsk = now + StopPollInterval;
        }
        // Wakes at whichever comes first. With a deadline 3.5 s away, stopAsked is asked at about
        // 1, 2 and 3 s and the timeout follows at 3.5 s.
        const auto until = stopAsked ? std::min(deadline, nextAsk) : deadline;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        pollfd waiting[2] = {{socket_.Get(), POLLIN, 0}, {errors_.Get(), POLLIN, 0}};
        const int ready = ::poll(waiting, errors_.Valid() ? 2 : 1, static_cast<int>(std::min<int64_t>(wait.count(), INT32_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0 && errors_.Valid() && waiting[1].revents != 0) DrainErrorOutput();
        if (ready <= 0 || waiting[0].revents == 0) continue;
        // A hang-up can arrive together with unread messages. As long as there is input it is
        // read, so what the host sent before it died, a Fault above all, is not lost.
        if ((waiting[0].revents & POLLIN) == 0) return THostOutcome::Closed;
        // An empty read, the host's end closed, leaves errno as it was.
        errno = 0;
        std::optional<TReceivedMessage> received = ReceiveHostMessage(socket_.Get());
        if (!received) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
            // No message and no EAGAIN means either a closed peer or a malformed datagram. A poll
            // that does not wait tells them apart by the hang-up bits.
            pollfd closed{socket_.Get(), POLLRDHUP, 0};
            if (::poll(&closed, 1, 0) > 0 && (closed.revents & (POLLHUP | POLLRDHUP)) != 0)
                return THostOutcome::Closed;
            return THostOutcome::Broken;
        }
        if (received->Header.Kind == THostMessage::Fault) {
            // Unknown bits are masked off and the rest add up until ForgetFaults. The loop then
            // goes on under the same absolute deadline, so a stream of faults cannot prolong the
            // wait.
            faults_ |= received->Header.Value & (hfOutOfMemory | hfAccessRefused);
            continue;
        }
        message = std::move(*received);
        return THostOutcome::Done;
    }
}

// waitpid has no timeout, so the child is asked every 5 ms for up to ExitGrace. When it lives on,
// pid_ is kept and End can still kill it.
std::optional<int> THostProcess::ExitStatus()
{
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = TClock::now() + ExitGrace;
    int status = 0;
    while (TClock::now() < deadline) {
        const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
        if (reaped < 0 && errno != EINTR) return std::nullopt;
        if (reaped == pid_) {
            // The number is free for reuse once reaped; forgetting it keeps End from killing an
            // unrelated process.
            pid_ = -1;
            socket_.Reset();
            DrainErrorOutput();
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// Expects the status of a host ended by a signal, so FailLoading rules out a normal exit first.
// SIGSYS is the signal by which a seccomp filter ends a process.
std::string HostCrashDetail(int status)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        return Format(Tr("PluginHost", ": it tried a forbidden system call (signal %d)"), SIGSYS);
    return Format(Tr("PluginHost", " (signal %d)"), WTERMSIG(status));
}

// Reads until the pipe is empty or ended, carrying an unfinished line over to the next call: from
// "abc\nde" it shows "abc" and keeps "de".
void THostProcess::DrainErrorOutput()
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(errors_.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // At the end of the output a last line without its line feed still counts.
            if (count == 0) {
                if (!partialLine_.empty()) ShowErrorLine(std::exchange(partialLine_, {}));
                // A pipe at its end polls as ready at once every time; dropping it here keeps Send
                // and Receive from spinning.
                errors_.Reset();
            }
            return;
        }
        // Bytes past the length limit are dropped up to the next line feed, so an endless line
        // takes no more memory.
        for (ssize_t i = 0; i < count; ++i) {
            if (buffer[i] == '\n') {
                ShowErrorLine(std::exchange(partialLine_, {}));
            } else if (partialLine_.size() < MaxErrorLineBytes) {
                partialLine_ += buffer[i];
            }
        }
    }
}

void THostProcess::ShowErrorLine(std::string line)
{
    if (line.empty() || linesShown_ > MaxErrorLines) return;
    if (++linesShown_ > MaxErrorLines) {
        ShowHostMessage(module_, Tr("PluginHost", "(further messages are not shown)"));
        return;
    }
    ShowHostMessage(module_, Printable(line));
}

// The deadline governs the waiting; timeoutSeconds is used for the error text alone, so the caller
// must keep the two in step.
std::optional<TLoadedModule> StartModuleHost(THostProcess& host, const std::string& program, double timeoutSeconds,
                              const std::string& module, THostProcess::TClock::time_point deadline)
{
    host.Start(program, HostMemoryCap(), ExtractFileName(module));
    THostHeader load;
    load.Kind = THostMessage::Load;
    // A path longer than a body may be is not sent at all and is reported as a broken protocol.
    THostOutcome outcome = module.size() <= MaxBodyBytes ? host.Send(load, module, {}, deadline)
                                                          : THostOutcome::Broken;
    TReceivedMessage loaded;
    if (outcome == THostOutcome::Done) outcome = host.Receive(loaded, deadline);
    if (outcome == THostOutcome::Done && loaded.Header.Kind != THostMessage::Loaded) outcome = THostOutcome::Broken;
    if (outcome != THostOutcome::Done) FailLoading(host, outcome, module, timeoutSeconds);
    // Noted before the module's own result is looked at, so the sandbox is known even when the
    // library does not load.
    NoteHostSandbox(loaded.Header.Value, loaded.Body);
    // The host answered properly but the library did not load, which is a result and not an
    // exception. On success the host is left running for further calls.
    if (loaded.Header.Module == 0) {
        host.End();
        return std::nullopt;
    }
    return TLoadedModule{loaded.Header.Total};
}

void FailLoading(THostProcess& host, THostOutcome outcome, const std::string& module, double timeoutSeconds)
{
    const std::string name = ExtractFileName(module);
    std::string message;
    // Asked just for a closed host, since ExitStatus may wait two seconds and a timed-out host is
    // probably still alive.
    const std::optional<int> status = outcome == THostOutcome::Closed ? host.ExitStatus() : std::nullopt;
    // Tested first because a host out of memory may also crash, quit or time out, and the cap
    // explains more than the symptom. The shift gives whole units of 1,048,576 bytes: a cap of
    // 2,273,741,824 shows as 2168.
    if ((host.Faults() & hfOutOfMemory) != 0 && host.MemoryCap() != 0)
        message = Format(Tr("PluginHost", "plug-in %s ran out of its memory cap of %llu MB loading"), name.c_str(),
                         static_cast<unsigned long long>(host.MemoryCap() >> 20));
    else if (outcome == THostOutcome::TimedOut)
        message = Format(Tr("PluginHost", "plug-in %s did not finish loading within %g s"), name.c_str(),
                         timeoutSeconds);
    else if (status && WIFEXITED(*status))
        message = Format(Tr("PluginHost", "plug-in %s quit loading (exit status %d)"), name.c_str(),
                         WEXITSTATUS(*status));
    else if (status)
        message = Format(Tr("PluginHost", "plug-in %s crashed loading%s"), name.c_str(),
                         HostCrashDetail(*status).c_str());
    else
        message = Format(Tr("PluginHost", "plug-in %s broke the host protocol loading"), name.c_str());
    // Comes after the status and faults are read, and shows the host's remaining error lines
    // before the exception leaves.
    host.End();
    throw ESPIHostFailure(message);
}
