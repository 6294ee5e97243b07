// Named sets of options kept between runs, shared by the window and the command line: one INI
// file of key=value lines per preset, the keys being the command line's long option names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Exceptions.h"

// A preset that cannot be found, read, written or named as given; the message says why, and for a
// damaged file names the file and the line.
VESK_DECLARE_EXCEPTION(EPreset, Exception);

// An option a preset may hold. Flags take true or false; the others take what the option takes.
struct TPresetKey {
    std::string_view Name;
    bool Flag;
};

// The options that describe how to convert; not those of one run (files, -o, --list, --report,
// --shard), which would surprise whoever uses the preset next.
const TPresetKey* PresetKeyNamed(std::string_view name);

struct TPresetEntry {
    std::string Key;
    std::string Value;
    int Line = 0;  // in the file it came from; 0 for one not read from a file
};
using TPresetEntries = std::vector<TPresetEntry>;

struct TPreset {
    std::string Path;
    TPresetEntries Entries;
};

// $XDG_CONFIG_HOME/veskconv/presets, else ~/.config/veskconv/presets.
std::string PresetFolder();

// The file of a preset. A name is not a path: an empty one, one with "/" or "..", or one starting
// with "." is refused.
std::string PresetPath(const std::string& name);

// The presets there, by name in order; none when the folder cannot be read.
std::vector<std::string> PresetNames();

// Reads a preset: known keys, flags true or false, each key once. Empty lines and lines starting
// with "#" or ";" are comments. Values are checked by whoever applies them.
TPreset ReadPreset(const std::string& name);

// Replaces the preset's file with the entries in one step; returns its path.
std::string WritePreset(const std::string& name, const TPresetEntries& entries);
