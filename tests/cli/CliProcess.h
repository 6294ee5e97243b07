// The built command-line program run as a child process, its output caught in files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"

extern char** environ;

// Where the program's standard streams go besides the defaults: input from /dev/null, output
// and errors into files of its own.
struct TCliStreams {
    // A descriptor the input comes from.
    int Input = -1;
    // A file the output is appended to.
    std::string Output;
};

class TCliProcess {
public:
    explicit TCliProcess(const std::vector<std::string>& arguments, const TCliStreams& streams = {})
    {
        std::vector<std::string> line = {VESKCONV_CLI};
        line.insert(line.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : line) argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (streams.Input >= 0)
            posix_spawn_file_actions_adddup2(&actions, streams.Input, STDIN_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (!streams.Output.empty())
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, streams.Output.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0644);
        else
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logs_.File("out").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logs_.File("err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) throw std::runtime_error("cannot start " + line[0]);
    }

    // A program a failed test left running is not left behind.
    ~TCliProcess()
    {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }

    TCliProcess(const TCliProcess&) = delete;
    TCliProcess& operator=(const TCliProcess&) = delete;

    void Signal(int signalNumber) const { ::kill(pid_, signalNumber); }
    pid_t Pid() const { return pid_; }

    bool Finished()
    {
        if (!status_) Reap(WNOHANG);
        return status_.has_value();
    }

    // The exit status, or minus the signal that ended the program.
    int Wait()
    {
        while (!status_) Reap(0);
        return *status_;
    }

    std::string Out() const { return Text("out"); }
    std::string Err() const { return Text("err"); }

private:
    void Reap(int options)
    {
        int status = 0;
        const pid_t reaped = ::waitpid(pid_, &status, options);
        if (reaped == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        else if (reaped < 0 && errno != EINTR) throw std::runtime_error("lost the program");
    }

    std::string Text(const std::string& log) const
    {
        const std::vector<uint8_t> bytes = ReadBytes(logs_.File(log));
        return {bytes.begin(), bytes.end()};
    }

    TempDir logs_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct TCliResult {
    int Status;
    std::string Out;
    std::string Err;
};

inline TCliResult RunCli(const std::vector<std::string>& arguments, const TCliStreams& streams = {})
{
    TCliProcess program(arguments, streams);
    const int status = program.Wait();
    return {status, streams.Output.empty() ? program.Out() : std::string(), program.Err()};
}
