// Plug-in discovery in a host process of its own: the plug-in libraries are loaded and their
// information queries answered there, so that a plug-in that crashes or hangs as it loads or
// describes itself takes down that host, never the program. One host serves the whole process;
// after a failure the next call starts a fresh one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Loads fileName in the discovery host; the bits of the EntryPointNames it exports, or none when
// it does not load. Raises ESPIHostFailure naming the plug-in when the host crashes, overruns
// its time or breaks the protocol.
std::optional<uint32_t> OpenInDiscoveryHost(const std::string& fileName);
// GetPluginInfo of the library fileName names, loaded in the discovery host (again, when a fresh
// host has taken over since). The buffer goes to the plug-in as the caller left it. Raises as
// OpenInDiscoveryHost.
int PluginInfoInDiscoveryHost(const std::string& fileName, int infoNo, char* buffer, int bufferLength);
// Ends the discovery host; the next call starts a fresh one.
void EndDiscoveryHost();
