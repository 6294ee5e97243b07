// A plug-in host process (veskconv-spi-host) as the program sees it: started in a session of its
// own with nothing of the program's but its socket, a pipe for its error output and /dev/null,
// and talked to without ever blocking past a deadline. One host serves one module.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PluginHostProtocol.h"

// The address space a host may take: the largest picture the pixel limit admits and its copies,
// plus room for the plug-in's code and buffers; 0 (no cap) when pixels are unlimited.
uint64_t HostMemoryCap();
// veskconv-spi-host in the running program's folder.
std::string DefaultHostProgram();

// How waiting on a host ended.
enum class THostOutcome {
    Done,      // the message went, or one came
    TimedOut,  // the deadline passed first
    Closed,    // the host is gone
    Broken,    // it sent what is no message
    Stopped,   // the caller asked to stop waiting
};

class THostProcess {
public:
    using TClock = std::chrono::steady_clock;

    THostProcess() = default;
    ~THostProcess();
    THostProcess(const THostProcess&) = delete;
    THostProcess& operator=(const THostProcess&) = delete;

    // Starts program with memoryCap (0: none); the module is named in warnings of what the host
    // writes to its error output. Raises ESPIHostFailure when it cannot start.
    void Start(const std::string& program, uint64_t memoryCap, const std::string& module);
    bool Running() const { return pid_ > 0; }
    uint64_t MemoryCap() const { return memoryCap_; }
    // Kills and reaps the host.
    void End();

    THostOutcome Send(const THostHeader& header, std::string_view body, const std::vector<int>& descriptors,
                      TClock::time_point deadline);
    // The next message other than a Fault, whose bit is kept (Faults). While it waits, stopAsked
    // (when set) is asked every second whether to give up.
    THostOutcome Receive(TReceivedMessage& message, TClock::time_point deadline,
                         const std::function<bool()>& stopAsked = {});
    // Starts a new allowance of error output lines shown, for the next file.
    void AllowMessages() { linesShown_ = 0; }
    // The THostFault bits the host sent since the last ForgetFaults.
    int Faults() const { return faults_; }
    void ForgetFaults() { faults_ = 0; }

    // Waits a short grace for a host whose socket closed and returns its wait status; none when
    // it lives on.
    std::optional<int> ExitStatus();

private:
    // Takes what the host wrote to its error output and shows its whole lines.
    void DrainErrorOutput();
    void ShowErrorLine(std::string line);

    pid_t pid_ = -1;
    uint64_t memoryCap_ = 0;
    std::string module_;
    TDescriptor socket_;
    TDescriptor errors_;
    std::string partialLine_;
    int linesShown_ = 0;
    int faults_ = 0;
};

// What a host said as it loaded its module.
struct TLoadedModule {
    // The EntryPointNames bits of what it exports.
    int32_t Exports = 0;
};

// Starts host for module and has it load the module, all before deadline; none, the host ended,
// when the module does not load as a library. Raises ESPIHostFailure naming the module when its
// host fails.
std::optional<TLoadedModule> StartModuleHost(THostProcess& host, const std::string& program, double timeoutSeconds,
                              const std::string& module, THostProcess::TClock::time_point deadline);
// Ends host, which failed as outcome says while loading or describing module, and raises
// ESPIHostFailure saying so.
[[noreturn]] void FailLoading(THostProcess& host, THostOutcome outcome, const std::string& module,
                              double timeoutSeconds);

// Where the lines a host writes to its error output go, each cut short and stripped of control
// characters, on the thread that talks to the host: by default to the program's error output,
// named after the module. At most a few lines a file are shown.
using THostMessageHandler = std::function<void(const std::string& module, const std::string& line)>;
void SetHostMessageHandler(THostMessageHandler handler);

// What follows the file's name when a host was killed by a signal: " (signal 11)".
std::string HostCrashDetail(int status);
// Notes the sandbox a host reported on loading, and warns once of the parts it lacks.
void NoteHostSandbox(int sandbox, const std::string& reasons);
