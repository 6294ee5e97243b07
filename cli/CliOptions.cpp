/*
 * Turns the program's arguments into one TCliOptions, raising EUsage with a translated message for
 * what it cannot accept, and supplies the help text and the selection of a shard's files.
 * ParseCommandLine walks the arguments once through a TArgumentReader; each option is tried first
 * as a preset option, then by ReadOption, which writes its value straight into the options. Lists
 * of the option names given are kept alongside, because rules that combine options can be checked
 * only when the target is final. A preset is therefore applied after the walk, through the same
 * ReadOption, to fill what the command line left open, and the checks for the chosen command come
 * last.
 */
#include "CliOptions.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <span>
#include <tuple>
#include <utility>

#include "TargetWriters.h"
#include "Translate.h"

namespace {

// NumberArgument returns an int64_t that its callers narrow to int or unsigned without a further
// check, so these upper limits must stay within the type each value is cast to. The side limit, 1
// << 20, is 1048576 pixels.
constexpr int MaxResizePercent = 10000;
constexpr int MaxResizeSide = 1 << 20;
constexpr unsigned MaxJobs = 1024;
constexpr int64_t MaxPluginTimeoutSeconds = 24 * 60 * 60;
// The --memory value is shifted left by 20 bits to get bytes. At this limit, 2^40 megabytes, the
// result is 2^60, which still fits in a uint64_t; a limit of 2^44 or more would let the shift lose
// bits.
constexpr uint64_t MaxMemoryMegabytes = uint64_t{1} << 40;
constexpr int64_t MaxShards = int64_t{1} << 32;
// libjxl's range of distances.
constexpr double MaxJxlDistance = 25.0;
// One day, 86400 seconds, the same ceiling as the plug-in timeout, but a double because --settle
// takes fractions.
constexpr double MaxSettleSeconds = 24 * 60 * 60;

// A whole-text decimal number within [low, high].
int64_t NumberArgument(const std::string& option, const std::string& text, int64_t low,
                       int64_t high)
{
    // std::from_chars skips no blanks and takes no leading plus, and it ignores the locale. It
    // stops at the first character that does not belong to the number, so "12x" is caught by stop
    // != end, and a number too large for int64_t by the error code. A minus sign does parse; the
    // range check then decides, so "-1" fails where low is 0.
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
        throw EUsage(Format(Tr("veskconv-cli", "%s: expected a number from %lld to %lld, got \"%s\""),
                            option.c_str(), static_cast<long long>(low),
                            static_cast<long long>(high), text.c_str()));
    return value;
}

// A whole-text decimal number, with or without a fraction, within [0, high].
double FractionArgument(const std::string& option, const std::string& text, double high)
{
    // The fixed format knows no exponent: "1e1" stops at the "e" and is refused as trailing text.
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The range test is written as a negated "inside" because from_chars also reads "nan", for
    // which every comparison is false. Written as value < 0 || value > high, it would let "nan"
    // through.
    if (text.empty() || error != std::errc() || stop != end || !(value >= 0 && value <= high))
        throw EUsage(Format(Tr("veskconv-cli", "%s: expected a number from 0 to %g, got \"%s\""), option.c_str(),
                            high, text.c_str()));
    return value;
}

// The picture targets' names, then lz.
std::string TargetNames()
{
    // Used only in the message of a refused --to. The names come from the table of writers, so a
    // new writer shows up here by itself; lz is added by hand because it has no writer in that
    // table.
    std::string names;
    for (const TTargetWriter* writer : TargetWriters()) names += std::string(writer->Name) + ", ";
    return names + "lz";
}

// lz is settled before the table is asked, since it has no TTargetWriter. Code that later looks up
// the writer of a kind must test for tkLz first, as CheckEncoderOptions and KindName do.
TTargetKind KindArgument(const std::string& text)
{
    if (text == "lz") return tkLz;
    if (const TTargetWriter* writer = TargetWriterNamed(text)) return writer->Kind;
    throw EUsage(Format(Tr("veskconv-cli", "--to: expected one of %s, got \"%s\""), TargetNames().c_str(),
                        text.c_str()));
}

TJpegSampling SamplingArgument(const std::string& text)
{
    if (text == "444") return TJpegSampling::S444;
    if (text == "422") return TJpegSampling::S422;
    if (text == "420") return TJpegSampling::S420;
    throw EUsage(Format(Tr("veskconv-cli", "--sampling: expected 444, 422 or 420, got \"%s\""), text.c_str()));
}

TExistingTarget ExistArgument(const std::string& text)
{
    if (text == "skip") return TExistingTarget::Skip;
    if (text == "overwrite") return TExistingTarget::Overwrite;
    throw EUsage(Format(Tr("veskconv-cli", "--exist: expected skip or overwrite, got \"%s\""),
                        text.c_str()));
}

TSyncPolicy SyncArgument(const std::string& text)
{
    if (text == "each") return TSyncPolicy::Each;
    if (text == "batch") return TSyncPolicy::Batch;
    if (text == "none") return TSyncPolicy::None;
    throw EUsage(
        Format(Tr("veskconv-cli", "--sync: expected each, batch or none, got \"%s\""), text.c_str()));
}

// Splits at the first slash, so "1/2/3" leaves "2/3" as the count, which is then refused as a
// number.
TShard ShardArgument(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        throw EUsage(
            Format(Tr("veskconv-cli", "--shard: expected K/N (part K of N, from 0), got \"%s\""),
                   text.c_str()));
    // The count is read before the index because it sets the index's upper bound: "3/4" gives
    // index 3 of 4, while "4/4" is refused with a range of 0 to 3. The minimum of 1 also keeps
    // ShardOf's step from being zero, which would make its loop endless.
    const auto count = static_cast<uint64_t>(NumberArgument("--shard", text.substr(slash + 1), 1, MaxShards));
    const auto index = static_cast<uint64_t>(
        NumberArgument("--shard", text.substr(0, slash), 0, static_cast<int64_t>(count) - 1));
    return {index, count};
}

// Two numbers around a separator, each within [low, high]; "W,H" in percent for --resize, "WxH"
// in pixels for --fit.
std::pair<int, int> NumberPairArgument(const std::string& option, const std::string& text, char separator,
                                       const char* form, int low, int high)
{
    // Only the first separator splits the text; a second one ends up in the second number and is
    // refused there, as in "50,50,50".
    const size_t at = text.find(separator);
    if (at == std::string::npos)
        throw EUsage(Format(Tr("veskconv-cli", "%s: expected %s, got \"%s\""), option.c_str(),
                            Tr("veskconv-cli", form), text.c_str()));
    // Braced initialisers are evaluated from left to right, so when both numbers are bad the
    // message is about the first one.
    return {static_cast<int>(NumberArgument(option, text.substr(0, at), low, high)),
            static_cast<int>(NumberArgument(option, text.substr(at + 1), low, high))};
}

// Reads one of the options that choose the target's size; a second one is refused.
void ReadResizeMode(const std::string& option, const std::string& text, TResizeRule& rule)
{
    // The mode itself remembers that a size option was read, so the same option given twice is
    // refused as well. A preset's size option must therefore be dropped before it gets here when
    // the command line gave one; Overrides sees to that.
    if (rule.Mode != TResizeMode::None)
        throw EUsage(Tr("veskconv-cli", "--resize, --fit, --long-edge and --short-edge: choose one"));
    // The form text is only marked for translation here and translated in NumberPairArgument when
    // it is needed for a message. "50,25" sets a width of 50 percent and a height of 25 percent.
    if (option == "--resize") {
        std::tie(rule.WidthPercent, rule.HeightPercent) =
            NumberPairArgument(option, text, ',', VESK_TRANSLATE_NOOP("veskconv-cli", "W,H in percent"), 0,
                               MaxResizePercent);
        rule.Mode = TResizeMode::Percent;
    } else if (option == "--fit") {
        // Unlike the percentages, which may be 0, both sides of the box start at 1.
        std::tie(rule.BoxWidth, rule.BoxHeight) =
            NumberPairArgument(option, text, 'x', VESK_TRANSLATE_NOOP("veskconv-cli", "WxH in pixels"), 1,
                               MaxResizeSide);
        rule.Mode = TResizeMode::Fit;
    } else {
        // This branch takes whatever is not --resize or --fit, and anything but --long-edge
        // becomes the short edge. A new size option needs a branch of its own above, or it would
        // be read as --short-edge.
        rule.Edge = static_cast<int>(NumberArgument(option, text, 1, MaxResizeSide));
        rule.Mode = option == "--long-edge" ? TResizeMode::LongEdge : TResizeMode::ShortEdge;
    }
}

TResizeFilter FilterArgument(const std::string& text)
{
    if (const std::optional<TResizeFilter> filter = ResizeFilterNamed(text)) return *filter;
    throw EUsage(Format(Tr("veskconv-cli", "--filter: expected box, bilinear, bicubic or lanczos3, got \"%s\""),
                        text.c_str()));
}

TRgb BackgroundArgument(const std::string& text)
{
    if (const std::optional<TRgb> colour = RgbNamed(text)) return *colour;
    throw EUsage(Format(Tr("veskconv-cli", "--background: expected #rrggbb, #rgb, white or black, got \"%s\""),
                        text.c_str()));
}

TColourChoice ColourArgument(const std::string& text)
{
    if (text == "keep") return TColourChoice::Keep;
    if (text == "srgb") return TColourChoice::Srgb;
    throw EUsage(Format(Tr("veskconv-cli", "--colour: expected keep or srgb, got \"%s\""), text.c_str()));
}

TMetadataChoice MetadataArgument(const std::string& text)
{
    if (text == "all") return TMetadataChoice::All;
    if (text == "no-location") return TMetadataChoice::NoLocation;
    if (text == "none") return TMetadataChoice::None;
    throw EUsage(Format(Tr("veskconv-cli", "--metadata: expected all, no-location or none, got \"%s\""),
                        text.c_str()));
}

// Three bytes long, which is the count ReadListFile erases; the two must change together.
constexpr const char* Utf8ByteOrderMark = "\xEF\xBB\xBF";

// One path per line; empty lines are skipped and a carriage return before the line end dropped.
// "-" is standard input, for a list another program writes.
void ReadListFile(const std::string& listFile, std::vector<std::string>& files)
{
    // The stream is declared outside the choice so that the reference below stays valid for the
    // whole function. For "-" it is never opened, and std::cin is read instead.
    std::ifstream file;
    if (listFile != "-") file.open(listFile, std::ios::binary);
    std::istream& list = listFile == "-" ? std::cin : file;
    // A failed open leaves the stream in a failed state, which this test sees. It also refuses a
    // second "--list -": the first one read standard input to its end and left it failed.
    if (!list) throw EUsage(Format(Tr("veskconv-cli", "--list: cannot read \"%s\""), listFile.c_str()));
    std::string line;
    bool first = true;
    // Paths are appended where --list stands among the arguments, so "a.png --list L b.png" puts
    // the list's paths between the two files. Nothing removes duplicates or trims blanks, which
    // may belong to a file's name.
    while (std::getline(list, line)) {
        // Editors on other systems start a text file with a byte-order mark.
        if (std::exchange(first, false) && line.starts_with(Utf8ByteOrderMark)) line.erase(0, 3);
        // The carriage return goes before the test for an empty line, so that a blank line ending
        // in CR LF is skipped rather than taken as a path of one control character. Only one is
        // removed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files.push_back(line);
    }
    // The loop ends alike at the end of the list and on a read error; bad() tells them apart, so a
    // list that broke off halfway is refused instead of being converted in part.
    if (list.bad())
        throw EUsage(Format(Tr("veskconv-cli", "--list: cannot read \"%s\""), listFile.c_str()));
}

// A cursor over the arguments that the parse loop and the option readers share: whoever takes an
// argument moves it on for all of them. ApplyPresetEntry runs a second one over a small list made
// from a preset's entry, so that both sources go through the same option code.
class TArgumentReader {
public:
    // Keeps a reference, not a copy, so the list must outlive the reader and must not change
    // meanwhile.
    explicit TArgumentReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    bool AtEnd() const { return next_ >= arguments_.size(); }
    // The index of the argument that Next would return. Comparing it before and after an option is
    // read shows whether the option took a value, which is how RecordGiven tells flags from valued
    // options.
    size_t Position() const { return next_; }
    const std::string& At(size_t position) const { return arguments_[position]; }
    // Does not check for the end; callers ask AtEnd first or go through ValueOf.
    const std::string& Next() { return arguments_[next_++]; }
    // Takes the next argument whatever it looks like: in "-o --quiet" the folder becomes "--quiet"
    // and the run is not quiet. This is also what lets a value start with a dash, as in "--list
    // -".
    const std::string& ValueOf(const std::string& option)
    {
        if (AtEnd()) throw EUsage(Format(Tr("veskconv-cli", "%s needs a value"), option.c_str()));
        return Next();
    }

private:
    const std::vector<std::string>& arguments_;
    size_t next_ = 0;
};

// The encoder options given, by name: each target takes only its own.
using TGivenOptions = std::vector<std::string>;

// Handles one option of the encoders beyond the designed settings; false when it is none.
bool ReadEncoderOption(const std::string& option, TArgumentReader& reader, TEncoderSettings& encoder)
{
    if (option == "--lossless") {
        encoder.Lossless = true;
    } else if (option == "--effort") {
        // 0 to 9 is only the outer range. The target may still change through a later --to or a
        // preset, so CheckEncoderOptions narrows the effort to the writer's own range once
        // everything is read.
        encoder.Effort = static_cast<int>(NumberArgument(option, reader.ValueOf(option), 0, 9));
    } else if (option == "--distance") {
        encoder.Distance = FractionArgument(option, reader.ValueOf(option), MaxJxlDistance);
    } else if (option == "--jxl-reencode") {
        encoder.ReencodeJpeg = true;
    } else if (option == "--optimize") {
        encoder.OptimizeHuffman = true;
    } else if (option == "--sampling") {
        encoder.Sampling = SamplingArgument(reader.ValueOf(option));
    } else {
        // The reader has not moved at this point, so ReadOption can go on to try the same option
        // elsewhere.
        return false;
    }
    return true;
}

// Handles one option; false when the argument is not an option of the converter.
bool ReadOption(const std::string& option, TArgumentReader& reader, TCliOptions& options,
                bool& outputGiven, TGivenOptions& encoderOptions)
{
    // Encoder options are also listed by name, because whether the target takes them can be judged
    // only when the target is final.
    if (ReadEncoderOption(option, reader, options.Encoder)) {
        encoderOptions.push_back(option);
        return true;
    }
    // The value is passed as a callback that moves the reader only when called. Fetching it here
    // would swallow the next argument, or raise for a missing value, even for options that are not
    // tree options. The explicit return type keeps the lambda from returning a copy.
    if (ReadTreeOption(option, [&]() -> const std::string& { return reader.ValueOf(option); }, options.Tree))
        return true;
    using TValueHandler = std::function<void(const std::string&)>;
    // The table is built anew on every call because its handlers capture this call's options and
    // outputGiven by reference; making it static would leave them pointing at the objects of the
    // first call. The names "-o" and "--output" need separate entries that do the same.
    const std::map<std::string, TValueHandler> valued = {
        {"-o", [&](const std::string& v) { options.OutputFolder = v; outputGiven = true; }},
        {"--output", [&](const std::string& v) { options.OutputFolder = v; outputGiven = true; }},
        {"--to", [&](const std::string& v) { options.Kind = KindArgument(v); }},
        {"--quality", [&](const std::string& v) {
             options.Jpeg.Quality = static_cast<int>(
                 NumberArgument("--quality", v, MinJpegQuality, MaxJpegQuality));
         }},
        {"--resize", [&](const std::string& v) { ReadResizeMode("--resize", v, options.Resize); }},
        {"--fit", [&](const std::string& v) { ReadResizeMode("--fit", v, options.Resize); }},
        {"--long-edge", [&](const std::string& v) { ReadResizeMode("--long-edge", v, options.Resize); }},
        {"--short-edge", [&](const std::string& v) { ReadResizeMode("--short-edge", v, options.Resize); }},
        {"--filter", [&](const std::string& v) { options.Resize.Filter = FilterArgument(v); }},
        {"--background", [&](const std::string& v) { options.Background = BackgroundArgument(v); }},
        {"--colour", [&](const std::string& v) { options.Colour = ColourArgument(v); }},
        {"--exist", [&](const std::string& v) { options.Existing = ExistArgument(v); }},
        {"--jobs", [&](const std::string& v) {
             options.Jobs = static_cast<unsigned>(NumberArgument("--jobs", v, 1, MaxJobs));
         }},
        {"--memory", [&](const std::string& v) {
             // Megabytes are turned into bytes: "512" gives 536870912. Since 0 is refused,
             // MemoryBytes can keep 0 for "not given", which MemoryBudget replaces with half the
             // machine's memory.
             options.MemoryBytes = static_cast<uint64_t>(NumberArgument(
                                       "--memory", v, 1, static_cast<int64_t>(MaxMemoryMegabytes)))
                                   << 20;
         }},
        {"--max-pixels", [&](const std::string& v) {
             options.MaxPixels = static_cast<uint64_t>(NumberArgument("--max-pixels", v, 0, INT64_MAX));
         }},
        {"--plugin-timeout", [&](const std::string& v) {
             options.PluginTimeoutSeconds =
                 static_cast<unsigned>(NumberArgument("--plugin-timeout", v, 1, MaxPluginTimeoutSeconds));
         }},
        {"--report", [&](const std::string& v) { options.ReportFile = v; }},
        {"--sync", [&](const std::string& v) { options.Sync = SyncArgument(v); }},
        {"--shard", [&](const std::string& v) { options.Shard = ShardArgument(v); }},
        {"--metadata", [&](const std::string& v) { options.Metadata = MetadataArgument(v); }},
        {"--list", [&](const std::string& v) { ReadListFile(v, options.Files); }},
        {"--settle", [&](const std::string& v) {
             options.SettleSeconds = FractionArgument("--settle", v, MaxSettleSeconds);
         }},
    };
    // The value is fetched only once the option is known to take one, so an unknown option leaves
    // the reader untouched, and a valued option at the end of the line raises "needs a value". The
    // flags below never touch the reader.
    if (const auto found = valued.find(option); found != valued.end()) {
        found->second(reader.ValueOf(option));
        return true;
    }
    if (option == "--progressive") {
        options.Jpeg.Progressive = true;
        return true;
    }
    if (option == "--no-enlarge") {
        options.Resize.NoEnlarge = true;
        return true;
    }
    if (option == "--no-auto-orient") {
        options.AutoOrient = false;
        return true;
    }
    if (option == "--lossless-transform") {
        options.LosslessTransform = true;
        return true;
    }
    if (option == "--plugins-in-process") {
        options.PluginsInProcess = true;
        return true;
    }
    if (option == "--quiet" || option == "-q") {
        options.Quiet = true;
        return true;
    }
    return false;
}

// Each encoder option given must be one the target takes, and the effort within its range.
void CheckEncoderOptions(const TCliOptions& options, const TGivenOptions& given)
{
    // Expects the final target, so it must run after UsePresets. For lz the writer is null, and
    // the loop below raises for any encoder option at all.
    const TTargetWriter* writer = options.Kind == tkLz ? nullptr : &TargetWriterOf(options.Kind);
    const std::string target = writer != nullptr ? writer->Name : "lz";
    for (const std::string& option : given)
        if (writer == nullptr || !TakesOption(*writer, option))
            throw EUsage(Format(Tr("veskconv-cli", "--to %s takes no %s"), target.c_str(), option.c_str()));
    const std::optional<int> effort = options.Encoder.Effort;
    // The writer cannot be null when an effort is set: only --effort sets it here, ReadOption
    // lists that option by name, and the loop above has then already raised for lz. Setting an
    // effort without listing the option would break this. As an example of the range, an effort of
    // 8 is read without complaint but refused for webp, which ends at 6.
    if (effort && (*effort < writer->MinEffort || *effort > writer->MaxEffort))
        throw EUsage(Format(Tr("veskconv-cli", "--effort: --to %s takes %d to %d, got %d"), target.c_str(),
                            writer->MinEffort, writer->MaxEffort, *effort));
    if (options.Encoder.Lossless && options.Encoder.Distance)
        throw EUsage(Tr("veskconv-cli", "--lossless and --distance: choose one"));
}

// What the lossless transform cannot do without re-encoding: change the picture's size or its
// sampling, or encode its coefficients anew (quality) or with other tables (the transform writes
// libjpeg's standard tables, or optimised ones with --progressive). The rest is harmless: the
// size filter and --no-enlarge act on no size, and a JPEG source has no transparency to lay
// over the background.
constexpr std::string_view ReencodingOptions[] = {"--quality",    "--resize",   "--fit",     "--long-edge",
                                                  "--short-edge", "--sampling", "--optimize"};

// The first option given that needs re-encoding; none when every one is harmless.
std::optional<std::string> ReencodingOptionOf(const TCliOptions& options, const TGivenOptions& given)
{
    // The list holds a preset's options as well as the command line's, so a quality that came from
    // a preset is found too. The option returned is the first in reading order and is named in the
    // message.
    for (const std::string& option : given)
        if (std::ranges::find(ReencodingOptions, option) != std::end(ReencodingOptions)) return option;
    // Colour is judged by its value rather than by the option's name, because "--colour keep" asks
    // for no re-encoding.
    if (options.Colour == TColourChoice::Srgb) return "--colour srgb";
    return std::nullopt;
}

void CheckLosslessTransform(const TCliOptions& options, const TGivenOptions& given)
{
    if (!options.LosslessTransform) return;
    // The target is checked before the single options, so that with --to png the message is about
    // the target and not about a --quality that would be refused only for JPEG.
    if (options.Kind != tkJpeg)
        throw EUsage(Format(Tr("veskconv-cli", "--lossless-transform writes JPEG targets only: it cannot take --to %s"),
                            options.Kind == tkLz ? "lz" : TargetWriterOf(options.Kind).Name));
    if (const std::optional<std::string> option = ReencodingOptionOf(options, given))
        throw EUsage(Format(Tr("veskconv-cli", "--lossless-transform carries the JPEG data over without "
                                               "re-encoding it: it cannot take %s"),
                            option->c_str()));
}

// The presets a command line loads and saves, and its own options as a preset keeps them.
struct TPresetUse {
    // Unset means the option was not given, which is how ReadPresetOption notices a second one.
    std::optional<std::string> Load;
    std::optional<std::string> Save;
    // Filled by RecordGiven during the walk. ApplyPreset uses it to decide which of the preset's
    // entries still apply, and UsePresets adds it to what is saved.
    TPresetEntries Given;
    // The loaded preset's options that the command line left open.
    TPresetEntries Kept;
};

// Handles --preset and --save-preset; false for any other argument.
bool ReadPresetOption(const std::string& option, TArgumentReader& reader, TPresetUse& use)
{
    // Picks the slot the option fills; a null pointer means it is neither of the two. The preset
    // is not read yet, as the options that win over it may still follow.
    std::optional<std::string>* name = option == "--preset"        ? &use.Load
                                       : option == "--save-preset" ? &use.Save
                                                                   : nullptr;
    if (name == nullptr) return false;
    // Repeating is refused here, whereas most other options simply let the last value win: two
    // presets would need a rule for which of them comes first.
    if (*name) throw EUsage(Format(Tr("veskconv-cli", "%s: given twice"), option.c_str()));
    *name = reader.ValueOf(option);
    return true;
}

// Keeps an option the command line gave, read from valueAt on, under its preset key; options of
// one run have none. An option given again replaces its earlier value, as it does in the run.
void RecordGiven(const std::string& option, const TArgumentReader& reader, size_t valueAt, TPresetUse& use)
{
    // Keys are the long names without dashes, so the short forms with a key are mapped by hand:
    // "-q" is kept as "quiet" and "-r" as "recursive". A new short option needs its long name here
    // to be saved and to win over a preset's entry.
    const std::string key = option == "-q"               ? "quiet"
                            : option == "-r"             ? "recursive"
                            : option.starts_with("--") ? option.substr(2)
                                                         : "";
    if (PresetKeyNamed(key) == nullptr) return;
    // The earlier entry is removed, not overwritten, so the new one stands at the end and each key
    // occurs once in the list.
    std::erase_if(use.Given, [&](const TPresetEntry& earlier) { return earlier.Key == key; });
    // With --quality at index 3, valueAt is 4 and reading the value moves the reader to 5, so the
    // argument at 4 is kept. A flag leaves the reader at valueAt and is kept as "true".
    use.Given.push_back({key, reader.Position() > valueAt ? reader.At(valueAt) : "true"});
}

// Options that exclude one another: the command line's choice of one replaces the preset's.
constexpr std::string_view ResizeKeys[] = {"resize", "fit", "long-edge", "short-edge"};
constexpr std::string_view LosslessKeys[] = {"lossless", "distance"};

// Tells whether an option of the command line rules out a preset's entry: the same key does, and
// so does another key of the same group. With --fit given, a preset's long-edge is dropped; were
// it applied, ReadResizeMode would refuse it as a second size option. A preset's distance likewise
// gives way to --lossless, as CheckEncoderOptions refuses the pair.
bool Overrides(const std::string& given, const std::string& preset)
{
    const auto both = [&](std::span<const std::string_view> group) {
        return std::ranges::find(group, given) != group.end() && std::ranges::find(group, preset) != group.end();
    };
    return given == preset || both(ResizeKeys) || both(LosslessKeys);
}

// True when at least one writer declares the option, whichever target is chosen. TargetTakes uses
// it to tell options bound to certain targets from those that suit them all.
bool IsEncoderOption(const std::string& option)
{
    return std::ranges::any_of(TargetWriters(), [&](const TTargetWriter* writer) { return TakesOption(*writer, option); });
}

std::string KindName(TTargetKind kind)
{
    return kind == tkLz ? "lz" : TargetWriterOf(kind).Name;
}

// Puts the preset's path and the entry's line in front of the message, in the form path:line:
// text. Being noreturn, it can end a branch without a return after it.
[[noreturn]] void RaiseAtLine(const TPreset& preset, const TPresetEntry& entry, const std::string& why)
{
    throw EUsage(Format("%s:%d: %s", preset.Path.c_str(), entry.Line, why.c_str()));
}

// Reads one entry of a preset as the command line's option, by the same code.
void ApplyPresetEntry(const TPreset& preset, const TPresetEntry& entry, TCliOptions& options, bool& outputGiven,
                      TGivenOptions& encoderOptions, TGivenOptions& given)
{
    // The look-up is used without a null test, so an entry must have a key that PresetKeyNamed
    // knows.
    const bool flag = PresetKeyNamed(entry.Key)->Flag;
    // A flag set to false counts as not given: there is no option to switch one off, and leaving
    // it out of the list keeps the later checks from seeing it. ApplyPreset still keeps the entry
    // for --save-preset.
    if (flag && entry.Value == "false") return;
    const std::string option = "--" + entry.Key;
    // The entry is written out as it would be typed: quality=90 becomes "--quality", "90", and a
    // flag stands alone. The reader refers to this list, so it has to be complete before options
    // are read from it.
    std::vector<std::string> arguments = {option};
    if (!flag) arguments.push_back(entry.Value);
    TArgumentReader reader(arguments);
    // Steps over the option's name, so that ValueOf returns the entry's value.
    reader.Next();
    try {
        if (!ReadOption(option, reader, options, outputGiven, encoderOptions))
            RaiseAtLine(preset, entry, Format(Tr("veskconv-cli", "unknown option \"%s\""), option.c_str()));
    } catch (const EUsage& error) {
        RaiseAtLine(preset, entry, error.Message());
    }
    // From here on the option counts as given, so checks such as CheckLosslessTransform and
    // CheckWatchOptions treat it like one that was typed.
    given.push_back(option);
}

// Whether the target takes an option: encoder options belong to the targets that declare them.
bool TargetTakes(TTargetKind kind, const std::string& option)
{
    // Options that no writer declares pass for every target, lz included; lz takes none of the
    // others.
    return !IsEncoderOption(option) || (kind != tkLz && TakesOption(TargetWriterOf(kind), option));
}

// The preset's options that the command line leaves open, as if given before the command line's
// own; a bad value names its file and line.
void ApplyPreset(const TPreset& preset, TPresetUse& use, TCliOptions& options, bool& outputGiven,
                 TGivenOptions& encoderOptions, TGivenOptions& given)
{
    // The command line has already been read into the options, so entries it overrides must be
    // left out altogether; applying them now would overwrite its values.
    TPresetEntries open;
    for (const TPresetEntry& entry : preset.Entries)
        if (std::ranges::none_of(use.Given, [&](const TPresetEntry& own) { return Overrides(own.Key, entry.Key); }))
            open.push_back(entry);
    // The target first: which encoder options apply depends on it.
    std::stable_partition(open.begin(), open.end(), [](const TPresetEntry& entry) { return entry.Key == "to"; });
    // When the command line gave a target, the preset's own "to" was dropped above, and
    // options.Kind already holds the command line's choice.
    const bool targetGiven = std::ranges::any_of(use.Given, [](const TPresetEntry& own) { return own.Key == "to"; });
    for (const TPresetEntry& entry : open) {
        const std::string option = "--" + entry.Key;
        // Take a preset with to=jxl and distance=1. Used alone it applies both; with --to png on
        // the command line the distance is passed over, and is not kept for --save-preset either.
        // A preset whose options do not fit its own target is an error at the entry's line.
        if (!TargetTakes(options.Kind, option)) {
            // The preset's options for its own target mean nothing to the one the command line chose.
            if (targetGiven) continue;
            RaiseAtLine(preset, entry, Format(Tr("veskconv-cli", "--to %s takes no %s"), KindName(options.Kind).c_str(),
                                              option.c_str()));
        }
        ApplyPresetEntry(preset, entry, options, outputGiven, encoderOptions, given);
        use.Kept.push_back(entry);
    }
}

// Loads the preset named and keeps what --save-preset is to save.
void UsePresets(TPresetUse& use, TCliOptions& options, bool& outputGiven, TGivenOptions& encoderOptions,
                TGivenOptions& given)
{
    // An EPreset raised while a preset is read or its path is formed becomes an EUsage, so that
    // callers meet one kind of error for a bad command line.
    try {
        if (use.Load) ApplyPreset(ReadPreset(*use.Load), use, options, outputGiven, encoderOptions, given);
        if (!use.Save) return;
        // The path is not used here; the call is made for the EPreset it may raise, so that a name
        // that cannot be saved is reported while the command line is still being read.
        PresetPath(*use.Save);
    } catch (const EPreset& error) {
        throw EUsage(error.what());
    }
    options.SavePreset = *use.Save;
    options.PresetEntries = use.Kept;
    // The loaded preset's remaining entries come first and the command line's after them. The two
    // share no key, since ApplyPreset left out every entry that the command line overrides.
    options.PresetEntries.insert(options.PresetEntries.end(), use.Given.begin(), use.Given.end());
    // Files read from a --list count as well. With none, the command becomes SavePreset even after
    // "watch" or "info", and ParseCommandLine then asks for neither sources nor a folder.
    if (options.Files.empty()) options.Command = TCliCommand::SavePreset;
}

// Used for a plain conversion and for a watch. The checks stop at the first failure, so their
// order decides which message a command line with several mistakes gets.
void CheckConvertOptions(const TCliOptions& options, bool outputGiven, const TGivenOptions& encoderOptions,
                         const TGivenOptions& given)
{
    CheckEncoderOptions(options, encoderOptions);
    CheckLosslessTransform(options, given);
    if (options.Files.empty()) throw EUsage(Tr("veskconv-cli", "no source files given"));
    // Covers both an option that was never given and one given with an empty value, as a script
    // with an unset variable would pass it.
    if (!outputGiven || options.OutputFolder.empty())
        throw EUsage(Tr("veskconv-cli", "no destination folder given (-o DIR)"));
    // The LZ target copies files as they are: a size or colour asked for would not be applied.
    if (options.Kind == tkLz && options.Resize.Mode != TResizeMode::None)
        throw EUsage(Tr("veskconv-cli", "--to lz copies files: it cannot resize them"));
    CheckTreeOptions(options.Tree, options.Kind == tkLz);
}

// What a watch takes: one folder (checked when it runs) and no option that lists sources or
// settles a list in advance.
void CheckWatchOptions(const TCliOptions& options, const TGivenOptions& given)
{
    // The names are looked up in the list that includes a preset's options, so it makes no
    // difference where such an option came from.
    for (const char* option : {"--list", "--shard", "--dry-run"})
        if (std::ranges::find(given, option) != given.end())
            throw EUsage(Format(Tr("veskconv-cli", "watch takes no %s: it converts what appears in its folder"),
                                option));
    // Only the number is checked here. As --list was refused above, the one entry is an argument
    // of the command line itself.
    if (options.Files.size() != 1)
        throw EUsage(Tr("veskconv-cli", "watch: give exactly one folder to watch"));
}

}  // namespace

// The order of the steps matters: the walk comes first, then the presets, then the checks. The
// checks need the final target and every option given, and the presets need to know everything the
// command line chose, wherever --preset stands in it.
TCliOptions ParseCommandLine(const std::vector<std::string>& arguments)
{
    TCliOptions options;
    TArgumentReader reader(arguments);
    // "info" and "watch" are commands only as the very first argument; anywhere else they are
    // taken as source files. A source named "info" can be given first as "./info".
    if (!reader.AtEnd() && arguments.front() == "info") {
        options.Command = TCliCommand::Info;
        reader.Next();
    } else if (!reader.AtEnd() && arguments.front() == "watch") {
        options.Command = TCliCommand::Watch;
        reader.Next();
    }
    bool outputGiven = false;
    bool onlyFiles = false;
    TGivenOptions encoderOptions;
    // Every option read, from the command line and then from the preset, under the name it was
    // given; the checks search it by long name. encoderOptions holds just the encoders' share of
    // it.
    TGivenOptions given;
    TPresetUse presets;
    while (!reader.AtEnd()) {
        const std::string& argument = reader.Next();
        // A lone "-" and an empty argument count as files, and so does everything after "--",
        // which is how a name such as "-x.png" can be given. The empty test comes before
        // argument[0] is looked at.
        if (onlyFiles || argument.empty() || argument[0] != '-' || argument == "-") {
            options.Files.push_back(argument);
        } else if (argument == "--") {
            onlyFiles = true;
        } else if (argument == "--help" || argument == "-h") {
            // Help and version return at once, so what follows is not read and nothing is checked:
            // "--help" works without files or a folder. A mistake before it still raises first.
            options.Command = TCliCommand::Help;
            return options;
        } else if (argument == "--version") {
            options.Command = TCliCommand::Version;
            return options;
        } else if (ReadPresetOption(argument, reader, presets)) {
        } else if (const size_t valueAt = reader.Position();
                   ReadOption(argument, reader, options, outputGiven, encoderOptions)) {
            given.push_back(argument);
            RecordGiven(argument, reader, valueAt, presets);
        } else {
            throw EUsage(Format(Tr("veskconv-cli", "unknown option \"%s\""), argument.c_str()));
        }
    }
    // Must come before the command is looked at: a preset can still set the target, and
    // --save-preset without files changes the command itself.
    UsePresets(presets, options, outputGiven, encoderOptions, given);
    if (options.Command == TCliCommand::Info) {
        if (options.Files.empty()) throw EUsage(Tr("veskconv-cli", "info: no files given"));
    } else if (options.Command == TCliCommand::SavePreset) {
        // Options that contradict each other are refused before they are saved. They are judged
        // against the target in force, so "--effort 5" without a --to is checked against the
        // default target, jpeg.
        CheckEncoderOptions(options, encoderOptions);
        CheckLosslessTransform(options, given);
    } else {
        // Has to be set before CheckConvertOptions, which passes the tree options on to
        // CheckTreeOptions. An --exist that came from a preset counts as given too.
        options.Tree.ExistGiven = std::ranges::find(given, "--exist") != given.end();
        if (options.Command == TCliCommand::Watch) CheckWatchOptions(options, given);
        else if (std::ranges::find(given, "--settle") != given.end())
            throw EUsage(Tr("veskconv-cli", "--settle belongs to watch"));
        CheckConvertOptions(options, outputGiven, encoderOptions, given);
        // The shard is taken from the whole list once folders are walked and targets named
        // (BatchPlan.h); a shard with no files of a short list has nothing to do, which is no
        // mistake when a scheduler starts more parts than there are files.
    }
    return options;
}

// Takes every Count-th file from Index on. Of 7 files, shard 0/3 gets those at 0, 3 and 6, shard
// 1/3 those at 1 and 4, and shard 2/3 those at 2 and 5, so the shards together hold each file
// once. An index past the end gives an empty list. Count must not be 0.
std::vector<std::string> ShardOf(const std::vector<std::string>& files, const TShard& shard)
{
    std::vector<std::string> part;
    for (uint64_t index = shard.Index; index < files.size(); index += shard.Count)
        part.push_back(files[index]);
    return part;
}

// One single text for the translation, joined from the pieces by the language. Limits, defaults
// and names stand in it as plain words, so a change to a constant above, such as MaxResizePercent
// (the 10000 of --resize) or MaxJxlDistance (the 25.0 of --distance), or to an option's name, has
// to be made here by hand.
std::string UsageText()
{
    return Tr("veskconv-cli",
              "Usage: veskconv-cli [options] FILE... -o DIR\n"
              "       veskconv-cli watch FOLDER -o DIR [options]\n"
              "       veskconv-cli info FILE...\n"
              "\n"
              "Converts every source picture into one target file in DIR, named after the source\n"
              "with the target's extension (or as --name says); with -r, folders convert the\n"
              "pictures below them.\n"
              "\n"
              "  -o, --output DIR      destination folder\n"
              "      --list FILE       read more source paths from FILE, one per line (- for\n"
              "                        standard input)\n"
              "      --to KIND         jpeg (default), bmp, png, webp, avif, jxl, or lz (expand\n"
              "                        LZ-compressed files, keeping their names)\n"
              "      --quality N       JPEG, WebP, AVIF and JPEG XL quality, 5 to 100 (default 80);\n"
              "                        jxl takes it as cjxl does: distance 1.0 at 90, 0.09 more each\n"
              "                        step down to 30, lossless at 100\n"
              "      --progressive     progressive JPEG (default baseline)\n"
              "      --optimize        JPEG Huffman tables made for each picture: smaller files, the\n"
              "                        same pixels (progressive files always have them)\n"
              "      --sampling S      JPEG chroma sampling: 444, 422 or 420 (default)\n"
              "      --lossless        webp, avif, jxl: keep every pixel exactly (webp: the quality\n"
              "                        then sets how hard the encoder tries)\n"
              "      --effort N        the encoder's effort: webp 0 (fastest) to 6 (default 4), avif\n"
              "                        0 to 9 (default 3), jxl 1 to 9 (default 7)\n"
              "      --distance D      jxl: how far a lossy picture may stray, 0.0 (lossless) to\n"
              "                        25.0 (1.0: visually lossless); wins over --quality\n"
              "      --jxl-reencode    jxl: encode a JPEG source's pixels at the quality or distance\n"
              "                        instead of recompressing its coded bytes losslessly (the\n"
              "                        default, from which the JPEG file can be rebuilt byte for\n"
              "                        byte; its pixels are encoded anyway when it is resized or\n"
              "                        made sRGB, is CMYK, or libjxl refuses it)\n"
              "      --resize W,H      make the picture W and H percent of its size (0 to 10000)\n"
              "      --fit WxH         make the picture fit inside W x H pixels, keeping its shape\n"
              "      --long-edge N     make the picture's longer side N pixels, keeping its shape\n"
              "      --short-edge N    make the picture's shorter side N pixels, keeping its shape\n"
              "      --no-enlarge      never make a picture larger than it is\n"
              "      --filter NAME     the resize's filter: box, bilinear, bicubic or lanczos3\n"
              "                        (default); sizes apply to the upright picture. Without a\n"
              "                        resize, bmp targets of bitmaps keep their colour depth and\n"
              "                        palette, and transparent pictures keep their alpha in 32 bits\n"
              "      --background C    what targets without transparency (jpeg) show where the\n"
              "                        picture is transparent: #rrggbb, #rgb, white (default) or black\n"
              "      --colour WHAT     keep (default): carry the source's colour profile where the\n"
              "                        target holds one, else convert the colours to sRGB; srgb:\n"
              "                        always convert to sRGB and write no profile\n"
              "      --metadata WHAT   what targets keep of the source's EXIF, XMP, ICC profile and\n"
              "                        resolution, as far as their format holds it: all (default),\n"
              "                        no-location (without GPS data and XMP location fields) or\n"
              "                        none\n"
              "      --no-auto-orient  keep the stored pixels instead of turning the picture upright\n"
              "                        as its EXIF orientation says (the orientation is then kept;\n"
              "                        TIFF pictures are always turned)\n"
              "      --lossless-transform\n"
              "                        jpeg from JPEG sources without re-encoding: the compressed\n"
              "                        picture is turned upright and given the --metadata chosen,\n"
              "                        every pixel kept. A picture whose edge blocks a turn would\n"
              "                        move, or a source that is not JPEG, fails. Takes no\n"
              "                        --quality, --sampling, --optimize, size options or --colour\n"
              "                        srgb; --progressive writes progressive scans\n"
              "      --exist WHAT      an existing target: skip (default) or overwrite; for existing\n"
              "                        files it wins over --collision\n"
              "  -r, --recursive       folders given (and in --list) convert the pictures below\n"
              "                        them, their sub-folders made again in DIR; files no reader\n"
              "                        reads are skipped and counted apart; symbolic links are\n"
              "                        followed, and a folder reached twice is converted once\n"
              "      --hidden          with -r, take hidden files and folders (names with a\n"
              "                        leading .) too\n"
              "      --name TEMPLATE   the target's name: text, / for sub-folders, and the fields\n"
              "                        {name} (the source's name without its extension), {ext}\n"
              "                        (the target's extension), {n} or {n:4} (the place in the\n"
              "                        list from 1, zero-padded to 4 digits), {w} and {h} (the\n"
              "                        target's size), {date} (EXIF date taken, else the file's\n"
              "                        time: YYYY-MM-DD); .{ext} is added unless the name has {ext}\n"
              "      --collision WHAT  two sources, or a source and an existing file, with one\n"
              "                        target name: fail (the later one fails), number (the later\n"
              "                        gets \" (2)\", \" (3)\"...), overwrite (the later one wins) or\n"
              "                        skip (the earlier or existing one is kept); without it a\n"
              "                        later source fails and an existing file goes by --exist\n"
              "      --dry-run         write nothing: print what would be written where, with the\n"
              "                        clashes (and write it to --report)\n"
              "      --keep-dates      give each target its source's modification time\n"
              "      --jobs N          files converted at once (default: one per processor); avif\n"
              "                        encoders share the processors among them\n"
              "      --memory MB       decoded pictures in flight at once (default: half the\n"
              "                        machine's memory); a larger picture runs alone\n"
              "      --max-pixels N    refuse a picture of more than N pixels, judged from its\n"
              "                        header before it is decoded (default 268435456, 0: no\n"
              "                        limit)\n"
              "      --plugin-timeout S\n"
              "                        the longest a reader plug-in may take over one picture, in\n"
              "                        seconds (default 30); the file then fails\n"
              "      --plugins-in-process\n"
              "                        run reader plug-ins inside this program instead of a\n"
              "                        sandboxed host process per job: a plug-in that crashes then\n"
              "                        ends the whole batch, and plug-in files convert one at a time\n"
              "      --report FILE     write one JSON line per file: source, target, status, error,\n"
              "                        bytes, milliseconds\n"
              "      --sync WHEN       when targets are flushed to disk: each (every file before\n"
              "                        it is put in place), batch (default: a file replacing\n"
              "                        another at once, new files together at the end), none\n"
              "      --shard K/N       convert only part K of N (from 0): the files at K, K+N,\n"
              "                        K+2N... of the list, so N runs share one batch\n"
              "  -q, --quiet           no progress, only failures\n"
              "      --preset NAME     read options from the preset NAME, a file of key=value lines\n"
              "                        (keys: the long options above without their dashes; flags\n"
              "                        take true or false) in $XDG_CONFIG_HOME/veskconv/presets/\n"
              "                        NAME.conf (default ~/.config/...); the command line's options\n"
              "                        win over the preset's\n"
              "      --save-preset NAME\n"
              "                        save the options given (and the preset's) as the preset\n"
              "                        NAME, without -o, --list, --report and --shard; without\n"
              "                        files, converts nothing\n"
              "      --settle S        watch: convert a file once its size and time have not\n"
              "                        changed for S seconds (default 2)\n"
              "  -h, --help            this text\n"
              "      --version         the program's version\n"
              "\n"
              "watch converts every picture that appears in FOLDER (and below it with -r), and\n"
              "those already there, once it has stopped growing, with the options above, until\n"
              "Ctrl-C. A journal in DIR (.veskconv-watch.journal) records each source's size and\n"
              "time: a new watch converts nothing twice and every file that came or changed\n"
              "meanwhile; a changed source replaces its own target, and a failed file is tried\n"
              "again only once it changes. watch takes no --list, --shard or --dry-run.\n"
              "\n"
              "info prints, for each file, the format read (a plug-in's format with the plug-in's\n"
              "name), the reader chosen for it, its size, bits per pixel, palette entries and\n"
              "transparency; then, on a second line, its EXIF orientation, the description of its\n"
              "ICC profile, and whether it carries EXIF, XMP and location (GPS) data.\n"
              "\n"
              "Exit status: 0 when every file was converted or skipped as asked, 1 when any failed,\n"
              "2 for a bad command line, 130 when interrupted.\n");
}
