/*
 * Remembers what plug-in files said about themselves, in a text file in the user's cache folder.
 * The first lookup or addition loads that file into a map, and an entry answers only while the
 * plug-in's stamp is unchanged. Save writes the map back if something was added, then empties it,
 * so the next use reads the file again. One mutex guards the map and its flags. A cache that is
 * absent or cannot be read just means that nothing is known yet.
 */
#include "PluginDescriptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "Paths.h"
#include "TemporaryFile.h"
#include "WholeWrites.h"

namespace {

// A file whose first line differs is ignored whole. Changing the fields of a line calls for a new
// text here, so that older files are not read by the new rules.
constexpr std::string_view Heading = "veskconv plug-in descriptions 1";
// Far more than the descriptions of every plug-in a user keeps; a larger file is no cache of ours.
constexpr off_t MaxFileBytes = 16 * 1024 * 1024;
// Bounds the map both while loading and while adding.
constexpr size_t MaxEntries = 4096;

// What must not have changed for a description to hold.
struct TFileStamp {
    // Device and inode together reveal another file put under the same path, even one of equal
    // size and time.
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t Modified = 0;  // nanoseconds
    // The status change time moves even when a tool sets the modification time back after writing.
    int64_t Changed = 0;   // nanoseconds
    bool operator==(const TFileStamp&) const = default;
};

struct TEntry {
    TFileStamp Stamp;
    TPluginDescription Description;
};

// A symbolic link is followed, so the stamp is that of the file it leads to. A missing file or a
// folder has none.
std::optional<TFileStamp> StampOf(const std::string& fileName)
{
    struct stat info;
    if (::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // 2 seconds and 5 nanoseconds become 2'000'000'005.
    const auto nanoseconds = [](const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; };
    return TFileStamp{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<std::string> CacheFile()
{
    const std::optional<std::string> folder = UserFolder("XDG_CACHE_HOME", "/.cache");
    if (!folder) return std::nullopt;
    return *folder + "/veskconv/plugins";
}

// Fields are separated by tabs and entries by newlines; a text escapes those, "%" and every other
// control byte as %XX.
std::string Escaped(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        // As a signed char, a byte from 0x80 up would be negative and pass for a control byte;
        // unsigned, UTF-8 text stays as it is.
        const auto byte = static_cast<unsigned char>(c);
        // A tab becomes "%09" and "%" itself "%25", which keeps the text reversible and its tabs
        // and newlines out of the line's structure.
        if (byte < 0x20 || byte == 0x7F || c == '%') {
            escaped += '%';
            escaped += Hex[byte >> 4];
            escaped += Hex[byte & 0xF];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Takes upper case only, the form Escaped writes.
std::optional<int> HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::optional<std::string> Unescaped(std::string_view text)
{
    std::string plain;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            plain += text[at];
            continue;
        }
        // Both digits must be there: in "ab%4" the sign is at 2 and 2 + 2 reaches the size 4, so
        // the text is refused, while "ab%41" has size 5 and passes.
        if (at + 2 >= text.size()) return std::nullopt;
        const std::optional<int> high = HexDigit(text[at + 1]);
        const std::optional<int> low = HexDigit(text[at + 2]);
        if (!high || !low) return std::nullopt;
        plain += static_cast<char>(*high << 4 | *low);
        at += 2;
    }
    return plain;
}

// Reads the fields of one line in turn; any that is missing or malformed spoils the line.
class TFieldReader {
public:
    explicit TFieldReader(std::string_view line) : rest_(line) {}

    // "a", tab, "b", tab yields "a", "b", an empty field and then none. The field without a tab
    // behind it is the last, so even an empty line has one field.
    std::optional<std::string_view> Next()
    {
        if (done_) return std::nullopt;
        const size_t tab = rest_.find('\t');
        const std::string_view field = rest_.substr(0, tab);
        if (tab == std::string_view::npos)
            done_ = true;
        else
            rest_.remove_prefix(tab + 1);
        return field;
    }

    template <typename TNumber>
    std::optional<TNumber> Number()
    {
        const std::optional<std::string_view> field = Next();
        if (!field) return std::nullopt;
        TNumber value{};
        const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), value);
        // The number must fill the field: "12x", an empty field and a value too large for the type
        // all fail.
        if (error != std::errc() || end != field->data() + field->size()) return std::nullopt;
        return value;
    }

    std::optional<std::string> Text()
    {
        const std::optional<std::string_view> field = Next();
        if (!field) return std::nullopt;
        std::optional<std::string> text = Unescaped(*field);
        // The limit applies to the unescaped text, which can be a third of the field's length.
        if (!text || text->size() > MaxPluginInfoBytes) return std::nullopt;
        return text;
    }

    bool AtEnd() const { return done_; }

private:
    std::string_view rest_;
    bool done_ = false;
};

// path, device, inode, size, modified, changed, exports, API version, name, pair count, then the
// pairs' patterns and descriptions.
std::string LineOf(const std::string& fileName, const TEntry& entry)
{
    const TPluginDescription& description = entry.Description;
    std::string line = Escaped(fileName);
    // The pair count goes out before the two texts, and EntryOf reads it in that place; both must
    // change together. An entry with one pair has twelve fields: path, five stamp numbers,
    // exports, count, version, name, patterns and description.
    for (const int64_t number :
         {static_cast<int64_t>(entry.Stamp.Device), static_cast<int64_t>(entry.Stamp.Inode), entry.Stamp.Size,
          entry.Stamp.Modified, entry.Stamp.Changed, static_cast<int64_t>(description.Exports),
          static_cast<int64_t>(description.Filters.size())})
        line += '\t' + std::to_string(number);
    line += '\t' + Escaped(description.APIVersion) + '\t' + Escaped(description.PluginName);
    for (size_t pair = 0; pair < description.Filters.size(); ++pair)
        line += '\t' + Escaped(description.Filters[pair]) + '\t' + Escaped(description.Descriptions[pair]);
    return line + '\n';
}

std::optional<std::pair<std::string, TEntry>> EntryOf(std::string_view line)
{
    TFieldReader fields(line);
    // Read without Text, so the path is not held to the length limit for plug-in texts. A missing
    // field turns into an empty path, which is refused below.
    const std::optional<std::string> fileName = Unescaped(fields.Next().value_or(""));
    TEntry entry;
    const auto device = fields.Number<uint64_t>();
    const auto inode = fields.Number<uint64_t>();
    const auto size = fields.Number<int64_t>();
    const auto modified = fields.Number<int64_t>();
    const auto changed = fields.Number<int64_t>();
    const auto exports = fields.Number<uint32_t>();
    const auto pairs = fields.Number<size_t>();
    std::optional<std::string> version = fields.Text();
    std::optional<std::string> name = fields.Text();
    // One check serves all the reads above: a malformed field is still consumed, so the later ones
    // keep their places, and after the last field each read gives none. The limit on pairs keeps a
    // damaged count from driving the loop.
    if (!fileName || fileName->empty() || !device || !inode || !size || !modified || !changed || !exports || !pairs ||
        *pairs > MaxPluginFormatPairs || !version || !name)
        return std::nullopt;
    entry.Stamp = {*device, *inode, *size, *modified, *changed};
    entry.Description = {*exports, std::move(*version), std::move(*name), {}, {}};
    for (size_t pair = 0; pair < *pairs; ++pair) {
        std::optional<std::string> patterns = fields.Text();
        std::optional<std::string> description = fields.Text();
        if (!patterns || !description) return std::nullopt;
        entry.Description.Filters.push_back(std::move(*patterns));
        entry.Description.Descriptions.push_back(std::move(*description));
    }
    // Fields left over mean that the count and the pairs disagree, so the whole line is dropped.
    if (!fields.AtEnd()) return std::nullopt;
    return std::make_pair(*fileName, std::move(entry));
}

std::optional<std::string> ReadSmallFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe, and
    // O_NOCTTY keeps a terminal from becoming the controlling one. The regular-file test below
    // then turns both away.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    struct stat info;
    std::optional<std::string> text;
    // Asks the open descriptor, not the path, so the type and size belong to the very file that is
    // read.
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MaxFileBytes) {
        text.emplace(static_cast<size_t>(info.st_size), '\0');
        size_t done = 0;
        while (done < text->size()) {
            const ssize_t n = ::read(descriptor, text->data() + done, text->size() - done);
            if (n < 0 && errno == EINTR) continue;
            // An error or an early end keeps what has arrived; the resize below cuts off the
            // unread zeros.
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        text->resize(done);
    }
    ::close(descriptor);
    return text;
}

class TDescriptions {
public:
    std::optional<TPluginDescription> Known(const std::string& fileName)
    {
        const std::lock_guard lock(lock_);
        LoadOnce();
        const auto found = entries_.find(fileName);
        const std::optional<TFileStamp> stamp = StampOf(fileName);
        // An outdated entry stays in the map unanswered until Keep overwrites it or Write leaves
        // it out.
        if (found == entries_.end() || !stamp || found->second.Stamp != *stamp) return std::nullopt;
        return found->second.Description;
    }

    void Keep(const std::string& fileName, const TPluginDescription& description)
    {
        const std::lock_guard lock(lock_);
        LoadOnce();
        const std::optional<TFileStamp> stamp = StampOf(fileName);
        // A file that can no longer be stamped could not be checked later, so it is not kept.
        if (!stamp || entries_.size() >= MaxEntries) return;
        entries_[fileName] = {*stamp, description};
        changed_ = true;
    }

    void Save()
    {
        const std::lock_guard lock(lock_);
        if (changed_) Write();
        changed_ = false;
        // Makes the next use read the file again, including what another process may have saved
        // meanwhile.
        loaded_ = false;
        entries_.clear();
    }

private:
    void Write() const
    {
        const std::optional<std::string> path = CacheFile();
        if (!path) return;
        std::string text = std::string(Heading) + '\n';
        // Each file is stamped afresh, so plug-ins changed or deleted since their entry was made
        // drop out of the cache here.
        for (const auto& [fileName, entry] : entries_)
            if (StampOf(fileName) == entry.Stamp) text += LineOf(fileName, entry);
        // A folder that could not be made shows up as a failure to create the temporary file,
        // which ends the write.
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ignored);
        const TTemporaryFile file = CreateTemporaryFor(*path);
        if (file.Descriptor < 0) return;
        // A failed write skips PutInPlace, so cut-off text does not replace the cache.
        if (!WriteWhole(file.Descriptor, text) || !PutInPlace(file, *path)) DiscardTemporary(file);
        ::close(file.Descriptor);
    }

    void LoadOnce()
    {
        if (loaded_) return;
        // Set before reading, so a missing or refused file is not tried again at each lookup, only
        // after the next Save.
        loaded_ = true;
        const std::optional<std::string> path = CacheFile();
        const std::optional<std::string> text = path ? ReadSmallFile(*path) : std::nullopt;
        if (!text || !text->starts_with(std::string(Heading) + '\n')) return;
        std::string_view rest(*text);
        rest.remove_prefix(Heading.size() + 1);
        while (!rest.empty() && entries_.size() < MaxEntries) {
            const size_t end = rest.find('\n');
            // A line cut short by a full disk is no entry.
            if (end == std::string_view::npos) break;
            // A malformed line costs only itself. If a path appears twice, insert keeps the first.
            if (auto entry = EntryOf(rest.substr(0, end))) entries_.insert(std::move(*entry));
            rest.remove_prefix(end + 1);
        }
    }

    std::mutex lock_;
    bool loaded_ = false;
    bool changed_ = false;
    std::map<std::string, TEntry> entries_;
};

TDescriptions& Descriptions()
{
    static TDescriptions descriptions;
    return descriptions;
}

// Off until the program asks for it; while off, the cache file is neither read nor written.
// Switching off before SavePluginDescriptions leaves new entries unsaved.
std::atomic<bool> descriptionsKept{false};

}  // namespace

void SetPluginDescriptionsKept(bool kept)
{
    descriptionsKept = kept;
}

std::optional<TPluginDescription> KnownPluginDescription(const std::string& fileName)
{
    if (!descriptionsKept) return std::nullopt;
    return Descriptions().Known(fileName);
}

void KeepPluginDescription(const std::string& fileName, const TPluginDescription& description)
{
    if (descriptionsKept) Descriptions().Keep(fileName, description);
}

// The only way new entries reach the disk, as nothing is written at exit.
void SavePluginDescriptions()
{
    if (descriptionsKept) Descriptions().Save();
}
