// Plug-in discovery in host processes: each plug-in library is loaded and its information queries
// answered in a host of its own, so that a plug-in that crashes or hangs as it loads or describes
// itself takes down that host, never the program, and sees no other plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Loads fileName in a discovery host of its own; the bits of the EntryPointNames it exports, or none when
// it does not load. Raises ESPIHostFailure naming the plug-in when the host crashes, overruns
// its time or breaks the protocol.
std::optional<uint32_t> OpenInDiscoveryHost(const std::string& fileName);
// GetPluginInfo of the library fileName names, loaded in its discovery host (again, when another
// has been opened since). The buffer goes to the plug-in as the caller left it. Raises as
// OpenInDiscoveryHost.
int PluginInfoInDiscoveryHost(const std::string& fileName, int infoNo, char* buffer, int bufferLength);
// Ends the discovery host; the next call starts a fresh one.
void EndDiscoveryHost();
