// Presets: named sets of options in the user's configuration folder, loaded with --preset and
// saved with --save-preset; the command line wins, and a damaged preset names its file and line.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "CliProgramFixture.h"

namespace {

class PresetsTest : public CliProgramTest {
protected:
    // The program finds its presets under a configuration folder of the test's own.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", config.File("").c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    std::string PresetFile(const std::string& name) const { return config.File("veskconv/presets/" + name + ".conf"); }

    void WritePreset(const std::string& name, const std::string& text) const
    {
        std::filesystem::create_directories(config.File("veskconv/presets"));
        std::ofstream(PresetFile(name), std::ios::binary) << text;
    }

    std::string PresetText(const std::string& name) const
    {
        const std::vector<uint8_t> bytes = ReadBytes(PresetFile(name));
        return {bytes.begin(), bytes.end()};
    }

    // The sources converted with options into a fresh folder: each target's bytes by name.
    std::map<std::string, std::vector<uint8_t>> Targets(const std::vector<std::string>& options)
    {
        const TempDir folder;
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), sources.begin(), sources.end());
        const TCliResult run = ConvertInto(folder, arguments);
        EXPECT_EQ(run.Status, 0) << run.Err;
        std::map<std::string, std::vector<uint8_t>> targets;
        for (const std::string& name : folder.Names()) targets[name] = ReadBytes(folder.File(name));
        EXPECT_EQ(targets.size(), sources.size()) << run.Err;
        return targets;
    }

    TempDir config;
    const std::vector<std::string> sources = {WriteQuadrantsBmp("quadrants.bmp", 40, 30),
                                              WriteJpegSource("photo.jpg", {45, 31, false, 6})};
};

}  // namespace

// A preset converts as its options given directly do, whatever the command line adds wins, and
// the lines a preset may hold besides its options are read as comments.
TEST_F(PresetsTest, APresetConvertsAsItsOptionsGivenDirectly)
{
    struct Row {
        const char* name;
        std::string preset;
        std::vector<std::string> withPreset;
        std::vector<std::string> direct;
    };
    const Row rows[] = {
        {"the preset alone", "to=webp\nquality=70\nmetadata=no-location\n", {},
         {"--to", "webp", "--quality", "70", "--metadata", "no-location"}},
        {"the command line's value wins", "to=jpeg\nquality=20\nprogressive=true\n", {"--quality", "90"},
         {"--quality", "90", "--progressive"}},
        {"the command line's size replaces the preset's", "to=png\nresize=50,50\nno-enlarge=true\n", {"--fit", "8x8"},
         {"--to", "png", "--fit", "8x8", "--no-enlarge"}},
        {"the command line's target takes the preset's target options it shares", "to=webp\nlossless=true\neffort=6\n",
         {"--to", "avif"}, {"--to", "avif", "--lossless", "--effort", "6"}},
        {"the command line's target leaves the others out", "to=webp\nlossless=true\neffort=6\n", {"--to", "jpeg"},
         {"--to", "jpeg"}},
        {"the command line's distance replaces the preset's lossless", "to=jxl\nlossless=true\n",
         {"--distance", "2.5"}, {"--to", "jxl", "--distance", "2.5"}},
        {"a flag set to false is not given", "progressive=false\nquality=60\n", {}, {"--quality", "60"}},
        {"comments, blanks, a byte-order mark and CRLF lines",
         "\xEF\xBB\xBF# for the web\r\n\r\n; smaller\r\n  to = png  \r\n\tcolour=srgb\r\n", {},
         {"--to", "png", "--colour", "srgb"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WritePreset("mine", row.preset);
        std::vector<std::string> withPreset = {"--preset", "mine"};
        withPreset.insert(withPreset.end(), row.withPreset.begin(), row.withPreset.end());
        EXPECT_TRUE(Targets(withPreset) == Targets(row.direct));
    }
}

// Every kind of damage fails the run before anything is converted, with the file and line.
TEST_F(PresetsTest, ADamagedPresetNamesItsFileAndLine)
{
    struct Row {
        const char* name;
        std::string preset;
        int line;
        std::string why;
    };
    const Row rows[] = {
        {"unknown key", "to=png\nqualty=70\n", 2, "unknown key \"qualty\""},
        {"option of one run", "report=r.json\n", 1, "unknown key \"report\""},
        {"not key=value", "# mine\nto png\n", 2, "expected key=value"},
        {"section header", "[General]\nto=png\n", 1, "expected key=value"},
        {"bad value", "to=jpeg\n\nquality=500\n", 3, "--quality: expected a number from 5 to 100, got \"500\""},
        {"empty value", "quality=\n", 1, "--quality: expected a number from 5 to 100, got \"\""},
        {"unknown target", "to=gif\n", 1, "--to: expected one of"},
        {"flag not true or false", "progressive=yes\n", 1, "progressive: expected true or false, got \"yes\""},
        {"key twice", "quality=50\nto=jpeg\nquality=60\n", 3, "quality given twice (first on line 1)"},
        {"two sizes", "resize=50,50\nfit=8x8\n", 2, "--resize, --fit, --long-edge and --short-edge: choose one"},
        {"option its own target does not take", "to=jpeg\nlossless=true\n", 2, "--to jpeg takes no --lossless"},
        {"random bytes", std::string("\x8b\x00\xff\x01\n\xfe=\x7f", 8), 1, "expected key=value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WritePreset("mine", row.preset);
        const TCliResult run = Convert({"--preset", "mine", sources[0]});
        EXPECT_EQ(run.Status, 2);
        EXPECT_TRUE(Contains(run.Err, PresetFile("mine") + ":" + std::to_string(row.line) + ": " + row.why))
            << run.Err;
        EXPECT_TRUE(out.Names().empty());
    }
}

// A preset that is no readable file, or none at all, fails with its path; a name that is a path
// is refused for loading and saving alike.
TEST_F(PresetsTest, APresetThatCannotBeReadOrNamedIsRefused)
{
    WritePreset("placeholder", "");
    std::filesystem::create_directory(PresetFile("folder"));
    std::filesystem::create_symlink("/dev/zero", PresetFile("zero"));
    WritePreset("huge", "# " + std::string(100000, 'x') + "\n");
    struct Row {
        std::string name;
        std::string why;
    };
    const Row unreadable[] = {
        {"folder", PresetFile("folder") + ": not a file"},
        {"zero", PresetFile("zero") + ": not a file"},
        {"huge", PresetFile("huge") + ": larger than"},
        {"missing", "no preset \"missing\": " + PresetFile("missing") + " does not exist"},
    };
    for (const Row& row : unreadable) {
        SCOPED_TRACE(row.name);
        const TCliResult run = Convert({"--preset", row.name, sources[0]});
        EXPECT_EQ(run.Status, 2);
        EXPECT_TRUE(Contains(run.Err, row.why)) << run.Err;
    }
    for (const std::string name : {"", "../mine", "a/b", ".hidden", "a..b", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        for (const char* option : {"--preset", "--save-preset"}) {
            const TCliResult run = RunCli({option, name, "--quality", "50"});
            EXPECT_EQ(run.Status, 2);
            EXPECT_TRUE(Contains(run.Err, "a name, not a path")) << run.Err;
        }
    }
    std::set<std::string> presets;
    for (const auto& entry : std::filesystem::directory_iterator(config.File("veskconv/presets")))
        presets.insert(entry.path().filename().string());
    EXPECT_EQ(presets, (std::set<std::string>{"placeholder.conf", "folder.conf", "zero.conf", "huge.conf"}))
        << "a refused name wrote a preset";
}

// Saving keeps the options that say how to convert, not those of the one run; without files it
// converts nothing. The saved preset then converts as the options given directly, byte for byte.
TEST_F(PresetsTest, ASavedPresetConvertsAsTheOptionsItWasSavedFrom)
{
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::string saved;
    };
    const Row rows[] = {
        {"jpeg", {"--to", "jpeg", "--quality", "55", "--progressive", "--sampling", "444", "--resize", "50,75",
                  "--metadata", "none", "--colour", "srgb", "--background", "#123456", "-q"},
         "to=jpeg\nquality=55\nprogressive=true\nsampling=444\nresize=50,75\nmetadata=none\ncolour=srgb\n"
         "background=#123456\nquiet=true\n"},
        {"webp", {"--to", "webp", "--lossless", "--effort", "6", "--long-edge", "20", "--filter", "box"},
         "to=webp\nlossless=true\neffort=6\nlong-edge=20\nfilter=box\n"},
        {"tree", {"--to", "png", "-r", "--name", "{n:2}-{name}", "--collision", "number", "--keep-dates"},
         "to=png\nrecursive=true\nname={n:2}-{name}\ncollision=number\nkeep-dates=true\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> save = {"--save-preset", row.name, "--report", out.File("report.json"),
                                         "--shard", "0/1", "-o", out.File("")};
        save.insert(save.end(), row.options.begin(), row.options.end());
        const TCliResult saved = RunCli(save);
        ASSERT_EQ(saved.Status, 0) << saved.Err;
        EXPECT_EQ(PresetText(row.name), row.saved);
        EXPECT_TRUE(out.Names().empty()) << "saving without files converted or reported something";
        EXPECT_TRUE(Targets({"--preset", row.name}) == Targets(row.options));
    }
}

// A preset saved from another one keeps what the command line left as it was, and saving with
// files converts them as well.
TEST_F(PresetsTest, APresetSavedFromAnotherKeepsWhatTheCommandLineLeft)
{
    WritePreset("web", "to=webp\nquality=70\n# kept apart\nmetadata=no-location\n");
    const TCliResult run =
        Convert({"--preset", "web", "--quality", "30", "--quality", "40", "--save-preset", "web-small", sources[0]});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(PresetText("web-small"), "to=webp\nmetadata=no-location\nquality=40\n");
    EXPECT_EQ(out.Names(), std::vector<std::string>{"quadrants.webp"});
    // A preset's file in the way is reported and the run does not start.
    std::filesystem::create_directory(PresetFile("taken"));
    const TCliResult blocked = Convert({"--save-preset", "taken", "--quality", "40", sources[1]});
    EXPECT_EQ(blocked.Status, 1);
    EXPECT_TRUE(Contains(blocked.Err, "cannot save preset " + PresetFile("taken"))) << blocked.Err;
    EXPECT_EQ(out.Names(), std::vector<std::string>{"quadrants.webp"});
}
