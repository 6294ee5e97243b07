// What plug-ins said of themselves in their discovery hosts, kept per user in
// $XDG_CACHE_HOME/veskconv/plugins (else ~/.cache/veskconv/plugins): a later search describes an
// unchanged file from there without starting a host for it, so a run whose pictures need no
// plug-in starts none. A file counts as unchanged while its path, device, inode, size and
// modification and change times are; anything else (a copy, an edit, a touch) is described anew.
// The file is read as bounded as a host's answers are, and a damaged one is described anew.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TPluginDescription {
    uint32_t Exports = 0;  // bit i set when the library exports EntryPointNames[i]
    std::string APIVersion;
    std::string PluginName;
    // The pattern lists the plug-in announces and their descriptions, pair by pair.
    std::vector<std::string> Filters;
    std::vector<std::string> Descriptions;
};

// Whether descriptions are looked up and kept at all: the programs turn it on; without it every
// search describes every plug-in in its host, as the plug-in interface's own tests expect.
void SetPluginDescriptionsKept(bool kept);

// The description kept for the plug-in file fileName (absolute) as it is now, if any.
std::optional<TPluginDescription> KnownPluginDescription(const std::string& fileName);
// Keeps what the plug-in file fileName said of itself, for the next save.
void KeepPluginDescription(const std::string& fileName, const TPluginDescription& description);
// Ends a search: writes the descriptions over the file, atomically, when any is new (a file that
// cannot be written is left as it was, and the next run describes those plug-ins again), and
// forgets them, so that the next search reads the file as it then is.
void SavePluginDescriptions();

// The longest text and the most format pairs a description holds: what is asked of a plug-in.
constexpr size_t MaxPluginInfoBytes = 255;
constexpr size_t MaxPluginFormatPairs = 256;
