/*
 * Loads, lists and saves presets as small key=value text files in one folder of the user's.
 * Reading goes from the checked name to a path, then to the whole text, then line by line to
 * entries, and the first bad line ends it with an EPreset. Writing turns entries back into text in
 * a temporary file, which takes the preset's place only once its bytes are flushed. The key table
 * decides which keys a file may hold and which of them are flags.
 */
#include "Presets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "Paths.h"
#include "TemporaryFile.h"
#include "WholeWrites.h"
#include "Translate.h"

namespace {

// True marks a flag. EntryOf looks keys up here, so a file with a key that is not in this table
// cannot be read at all.
constexpr TPresetKey PresetKeys[] = {
    {"to", false},          {"quality", false},       {"progressive", true},
    {"optimize", true},     {"sampling", false},      {"lossless", true},
    {"effort", false},      {"distance", false},      {"jxl-reencode", true},
    {"resize", false},      {"fit", false},           {"long-edge", false},
    {"short-edge", false},  {"no-enlarge", true},     {"filter", false},
    {"background", false},  {"colour", false},        {"metadata", false},
    {"no-auto-orient", true}, {"lossless-transform", true}, {"exist", false},
    {"jobs", false},        {"memory", false},        {"max-pixels", false},
    {"plugin-timeout", false}, {"plugins-in-process", true}, {"sync", false},
    {"quiet", true},        {"recursive", true},      {"hidden", true},
    {"name", false},        {"collision", false},     {"keep-dates", true},
};

// Far more than every key with a long value; a larger file is no preset.
constexpr off_t MaxPresetBytes = 64 * 1024;
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view Blanks = " \t";

// The XDG rule, as every folder of the user's follows it.
std::string ConfigFolder()
{
    const std::optional<std::string> folder = UserFolder("XDG_CONFIG_HOME", "/.config");
    if (!folder) throw EPreset(Tr("Presets", "cannot find the presets: no home folder"));
    return *folder;
}

// A name is not a path.
bool IsPresetName(const std::string& name)
{
    // Two dots are refused anywhere, so "a..b" is no name either, while "a.b" is one.
    return !name.empty() && !name.starts_with('.') && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos;
}

std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(Blanks);
    // Nothing but blanks: substr would throw if given npos as its start.
    if (first == std::string_view::npos) return {};
    // For "  a b " first is 2 and the last non-blank is at 4, so the length is 3 and the inner
    // blank stays.
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

[[noreturn]] void RaiseDamage(const std::string& path, int line, const std::string& why)
{
    throw EPreset(Format("%s:%d: %s", path.c_str(), line, why.c_str()));
}

// The whole file, which must be a plain file: a folder, a device or a pipe is no preset (and a
// pipe or /dev/zero would never end).
std::string PresetText(const std::string& name, const std::string& path)
{
    // O_NONBLOCK keeps the open of a pipe without a writer from waiting, so the check below gets
    // its turn. O_NOCTTY keeps a terminal from becoming the process's controlling one.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0 && errno == ENOENT)
        throw EPreset(Format(Tr("Presets", "no preset \"%s\": %s does not exist"), name.c_str(), path.c_str()));
    if (descriptor < 0)
        throw EPreset(Format(Tr("Presets", "cannot read preset %s"), path.c_str()), std::strerror(errno));
    struct stat info;
    std::string text;
    // Asked of the open descriptor, not of the path, so that the check and the read concern the
    // same file.
    const bool plain = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    if (plain && info.st_size <= MaxPresetBytes) {
        text.resize(static_cast<size_t>(info.st_size));
        const ssize_t read = ::read(descriptor, text.data(), text.size());
        // Kept before close, which may change errno.
        const int error = errno;
        ::close(descriptor);
        if (read < 0) throw EPreset(Format(Tr("Presets", "cannot read preset %s"), path.c_str()), std::strerror(error));
        // A file that became shorter after fstat gives fewer bytes; the cut keeps zero bytes from
        // being left at the end of the text.
        text.resize(static_cast<size_t>(read));
        return text;
    }
    ::close(descriptor);
    if (!plain) throw EPreset(Format(Tr("Presets", "cannot read preset %s: not a file"), path.c_str()));
    throw EPreset(Format(Tr("Presets", "cannot read preset %s: larger than %lld bytes"), path.c_str(),
                         static_cast<long long>(MaxPresetBytes)));
}

// One key=value line; a flag's value must be true or false.
TPresetEntry EntryOf(std::string_view line, int number, const std::string& path)
{
    // The first "=" splits the line, so a value may hold more of them: "name = a=b" gives the key
    // "name" and the value "a=b".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        RaiseDamage(path, number, Tr("Presets", "expected key=value"));
    TPresetEntry entry{std::string(Trimmed(line.substr(0, equals))), std::string(Trimmed(line.substr(equals + 1))),
                       number};
    const TPresetKey* key = PresetKeyNamed(entry.Key);
    if (key == nullptr) RaiseDamage(path, number, Format(Tr("Presets", "unknown key \"%s\""), entry.Key.c_str()));
    // Compared exactly: "True", "1" and an empty value are all refused for a flag. Values of other
    // keys pass unchecked, even empty ones.
    if (key->Flag && entry.Value != "true" && entry.Value != "false")
        RaiseDamage(path, number, Format(Tr("Presets", "%s: expected true or false, got \"%s\""), entry.Key.c_str(),
                                         entry.Value.c_str()));
    return entry;
}

TPresetEntries EntriesOf(std::string_view text, const std::string& path)
{
    // Editors on other systems start a text file with a byte-order mark.
    if (text.starts_with(Utf8ByteOrderMark)) text.remove_prefix(Utf8ByteOrderMark.size());
    TPresetEntries entries;
    std::map<std::string, int> seen;
    int number = 0;
    while (!text.empty()) {
        // Without a newline find gives npos, and the minimum makes the rest of the text the last
        // line. For "to=a\nto=b" end is 4 both times; the first step removes 5 characters, the
        // second the 4 that are left, which ends the loop.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // Counted before blank lines and comments are skipped, so the numbers in messages match
        // the lines of the file.
        ++number;
        // Blanks has no carriage return, so it must go before trimming; otherwise it would stay at
        // the end of the value and "true" would not match.
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = Trimmed(line);
        if (line.empty() || line.starts_with('#') || line.starts_with(';')) continue;
        TPresetEntry entry = EntryOf(line, number, path);
        // emplace leaves an existing key alone and returns its element, whose number is the line
        // where the key first stood.
        if (const auto [first, added] = seen.emplace(entry.Key, number); !added)
            RaiseDamage(path, number, Format(Tr("Presets", "%s given twice (first on line %d)"), entry.Key.c_str(),
                                             first->second));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// One line per entry in the given order, such as "quality=85". Comments and empty lines never
// become entries, so saving what was read from a file drops them.
std::string TextOf(const TPresetEntries& entries)
{
    std::string text;
    for (const TPresetEntry& entry : entries) text += entry.Key + "=" + entry.Value + "\n";
    return text;
}

// The file's bytes, on the disk before it is put in place.
bool WriteFlushed(int descriptor, const std::string& text)
{
    return WriteWhole(descriptor, text) && ::fsync(descriptor) == 0;
}

// Takes the error number as an argument because the caller's clean-up may change errno before this
// runs.
[[noreturn]] void RaiseNotSaved(const std::string& path, int error)
{
    throw EPreset(Format(Tr("Presets", "cannot save preset %s"), path.c_str()), std::strerror(error));
}

}  // namespace

const TPresetKey* PresetKeyNamed(std::string_view name)
{
    // The match is exact, case included. The result points into the constant table, so it stays
    // valid and nobody frees it.
    const auto found = std::ranges::find(PresetKeys, name, &TPresetKey::Name);
    return found == std::end(PresetKeys) ? nullptr : found;
}

std::string PresetFolder()
{
    return ConfigFolder() + "/veskconv/presets";
}

std::string PresetPath(const std::string& name)
{
    // Reading and writing both get their path here, so a refused name throws before any file is
    // touched.
    if (!IsPresetName(name))
        throw EPreset(Format(Tr("Presets", "preset name \"%s\": a name, not a path (not empty, no \"/\" or "
                                           "\"..\", not starting with \".\")"),
                             name.c_str()));
    return PresetFolder() + "/" + name + ".conf";
}

std::vector<std::string> PresetNames()
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an iterator already at
    // its end, and so an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(PresetFolder(), error)) {
        const std::filesystem::path& path = entry.path();
        const std::string name = path.stem().string();
        // The name check leaves out files that ReadPreset would refuse by name: ".old.conf" has
        // the stem ".old", which starts with a dot.
        if (path.extension() == ".conf" && IsPresetName(name)) names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

TPreset ReadPreset(const std::string& name)
{
    const std::string path = PresetPath(name);
    return {path, EntriesOf(PresetText(name, path), path)};
}

std::string WritePreset(const std::string& name, const TPresetEntries& entries)
{
    const std::string path = PresetPath(name);
    std::error_code created;
    // Creates missing parent folders too; a folder that already exists is no error.
    std::filesystem::create_directories(PresetFolder(), created);
    if (created) RaiseNotSaved(path, created.value());
    const TTemporaryFile file = CreateTemporaryFor(path);
    if (file.Descriptor < 0) RaiseNotSaved(path, errno);
    // The order matters: a failed write or flush stops before PutInPlace, so the existing preset
    // is not replaced by a partial one.
    const bool placed = WriteFlushed(file.Descriptor, TextOf(entries)) && PutInPlace(file, path);
    // Read before the clean-up below, whose own calls may change errno; it counts only when placed
    // is false.
    const int error = errno;
    if (!placed) DiscardTemporary(file);
    ::close(file.Descriptor);
    // Throws only after the temporary is discarded and its descriptor closed, since nothing after
    // this line would run.
    if (!placed) RaiseNotSaved(path, error);
    return path;
}
