// Starting and ending a plug-in host process (veskconv-spi-host), for calls and for discovery.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "PluginHostProtocol.h"

// The address space a host may take: the largest picture the pixel limit admits and its copies,
// plus room for the plug-ins' code and buffers; 0 (no cap) when pixels are unlimited.
uint64_t HostMemoryCap();
// veskconv-spi-host in the running program's folder.
std::string DefaultHostProgram();

// Starts program with memoryCap (0: none) and returns its pid, ours the program's end of the
// socket. Raises ESPIHostFailure when it cannot start.
pid_t StartHostProcess(const std::string& program, uint64_t memoryCap, TDescriptor& ours);
// Kills and reaps the host.
void EndHostProcess(pid_t pid);
// The exit of a host whose socket closed; none when it lives on past a short grace.
std::optional<int> HostExitStatus(pid_t pid);
// What follows the file's name when its host ended during a call: " (signal 11)".
std::string HostExitDetail(int status);
