// What the converter reports for damaged and hostile sources, checked against the files it leaves.
// "converted" must be a target that an independent decoder (libjpeg, libpng, Qt's BMP reader)
// reads as the target's format with at least one pixel, and a cut source that still converts must
// give the pixels of the whole source; "failed" must carry a message and leave no target, no
// temporary file, and an existing target as it was.
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "CliProgramFixture.h"
#include "PictureOracles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// How much of a file of each kind its signature and its first header take.
struct TFormatLayout {
    const char* Extension;
    size_t SignatureBytes;
    size_t HeaderBytes;
};

const TFormatLayout Layouts[] = {
    {"png", 8, 33},   // signature, IHDR
    {"bmp", 2, 54},   // file header, 40-byte info header
    {"dib", 2, 54},
    {"jpg", 2, 20},   // SOI, APP0
    {"gif", 6, 13},   // signature, logical screen
    {"tif", 4, 8},    // byte order, first directory offset
    {"webp", 12, 30}, // RIFF container, first chunk header
    {"heic", 12, 24}, // ftyp box head, its brands
    {"avif", 12, 28},
    {"jxl", 12, 32},  // container signature, ftyp box
    {"ico", 4, 22},   // directory header, first entry
    {"wmf", 4, 40},   // placeable header, metafile header
    {"emf", 4, 88},   // first record, the header
};

const TFormatLayout& LayoutOf(const std::string& extension)
{
    for (const TFormatLayout& layout : Layouts)
        if (extension == layout.Extension) return layout;
    throw std::invalid_argument("no layout for " + extension);
}

// One source of the run and, for a cut one, the whole source it was cut from.
struct TSource {
    std::string Name;
    std::string WholeName;  // empty unless the source is a cut copy
    bool MustConvert = false;
};

std::string Extension(const std::string& name)
{
    return name.substr(name.rfind('.') + 1);
}

std::string Stem(const std::string& name)
{
    return name.substr(0, name.rfind('.'));
}

// Sources of different kinds may share a stem ("drawing.emf", "drawing.wmf"), targets may not.
std::string UniqueName(const std::string& stem, const std::string& extension)
{
    return stem + "-" + extension + "." + extension;
}

class THostileSources {
public:
    explicit THostileSources(const TempDir& folder) : folder_(folder)
    {
        AddFixtures();
        AddJpegs();
        AddCrafted();
        AddEmptyAndRandom();
        for (const std::string corrupt : {"xc1n0g08", "xc9n2c08", "xcrn0g04", "xcsn0g01",
                                           "xd0n2c08", "xd3n2c08", "xd9n2c08", "xdtn0g01",
                                           "xhdn0g08", "xlfn0g04", "xs1n0g01", "xs2n0g01",
                                           "xs4n0g01", "xs7n0g01"})
            Add(corrupt + std::string(".png"), ReadBytes(PngSuite + "/" + corrupt + ".png"));
    }

    const std::vector<TSource>& Sources() const { return sources_; }
    std::string PathOf(const std::string& name) const { return folder_.File(name); }

private:
    void AddFixtures()
    {
        const std::pair<std::string, std::vector<std::string>> folders[] = {
            {TestData + "/bmp", {"bmp"}},
            {TestData + "/icon", {"ico"}},
            {TestData + "/metafile", {"emf", "wmf"}},
            {TestData + "/spi", {"gif", "tif", "webp"}},
            {TestData + "/newformats", {"heic", "avif", "jxl"}},
        };
        for (const auto& [folder, extensions] : folders)
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                // An animated WebP file is refused by its plug-in.
                if (std::count(extensions.begin(), extensions.end(), Extension(name)) != 0 &&
                    name != "webp-animated.webp")
                    AddWholeAndCuts(name, ReadBytes(entry.path().string()));
            }
        // The DIB engine reads the same files under its own extension.
        for (const std::string name : {"8bit.bmp", "4bit-rle.bmp", "8bit-rle.bmp", "24bit.bmp",
                                        "1bit.bmp", "16bit-565.bmp"})
            AddWholeAndCuts(Stem(name) + ".dib", ReadBytes(TestData + "/dib/" + name));
        for (const std::string name : {"basn0g01", "basn0g16", "basn2c08", "basn3p04", "basn4a08",
                                        "basn6a16", "basi0g08", "basi3p02", "basi6a08", "tbbn3p08",
                                        "tp1n3p08", "s02i3p01", "s39n3p04", "z09n2c08", "oi9n2c16"})
            AddWholeAndCuts(name + ".png", ReadBytes(PngSuite + "/" + name + ".png"));
    }

    void AddJpegs()
    {
        const std::pair<std::string, TJpegFixture> jpegs[] = {
            {"baseline.jpg", {48, 40, false, 0}},
            {"progressive.jpg", {48, 40, true, 0}},
            {"odd-size.jpg", {37, 21, false, 0}},
        };
        for (const auto& [name, fixture] : jpegs) {
            WriteJpegFixture(folder_.File(name), fixture);
            AddWholeAndCuts(name, ReadBytes(folder_.File(name)));
        }
    }

    // Headers that claim what the file cannot hold.
    void AddCrafted()
    {
        Bytes bmp = ReadBytes(TestData + "/bmp/v3-24bit.bmp");
        PutLe32(bmp, 18, 20000);
        PutLe32(bmp, 22, 10000);
        bmp.resize(70);
        Add("declares-20000x10000.bmp", bmp);

        Bytes png = ReadBytes(PngSuite + "/basn2c08.png");
        PutBe32(png, 16, 0);
        Add("zero-width.png", png);
        PutBe32(png, 16, 100000);
        PutBe32(png, 20, 100000);
        Add("declares-100000x100000.png", png);
    }

    void AddEmptyAndRandom()
    {
        std::mt19937 random(2026);
        for (const TFormatLayout& layout : Layouts) {
            const std::string extension = layout.Extension;
            Add(UniqueName("empty", extension), {});
            Bytes noise(4096);
            for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
            Add(UniqueName("random", extension), noise);
        }
    }

    void AddWholeAndCuts(const std::string& fixtureName, const Bytes& bytes)
    {
        const std::string name = UniqueName(Stem(fixtureName), Extension(fixtureName));
        sources_.push_back({name, "", true});
        WriteBytes(folder_.File(name), bytes);
        const TFormatLayout& layout = LayoutOf(Extension(name));
        const size_t cuts[] = {layout.SignatureBytes, layout.HeaderBytes, bytes.size() / 4,
                               bytes.size() / 2, bytes.size() * 3 / 4, bytes.size() - 1};
        std::set<size_t> made;
        for (const size_t cut : cuts) {
            if (cut == 0 || cut >= bytes.size() || !made.insert(cut).second) continue;
            const std::string cutName =
                UniqueName(Stem(name) + "-cut" + std::to_string(cut), Extension(name));
            WriteBytes(folder_.File(cutName), Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
            sources_.push_back({cutName, name, false});
        }
    }

    void Add(const std::string& name, const Bytes& bytes)
    {
        WriteBytes(folder_.File(name), bytes);
        sources_.push_back({name, "", false});
    }

    static void PutLe32(Bytes& bytes, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }

    static void PutBe32(Bytes& bytes, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }

    const TempDir& folder_;
    std::vector<TSource> sources_;
};

struct TTargetCase {
    const char* Name;
    std::vector<std::string> Options;
    const char* Extension;
    TDecoded (*Decode)(const std::string&);
};

TDecoded DecodeJpegPixels(const std::string& path)
{
    return DecodeJpeg(path);
}

const std::string OldTarget = "an earlier target";

class HostileSourcesTest : public CliProgramTest, public testing::WithParamInterface<TTargetCase> {};

}  // namespace

TEST_P(HostileSourcesTest, EveryOutcomeIsTrue)
{
    const TTargetCase& target = GetParam();
    const THostileSources sources(in);

    // Every other hostile source finds an earlier target in its place, which a failure must keep.
    std::set<std::string> existing;
    std::vector<std::string> arguments = target.Options;
    const std::string report = in.File("report.jsonl");
    arguments.insert(arguments.end(), {"--exist", "overwrite", "--quiet", "--report", report});
    for (size_t i = 0; i < sources.Sources().size(); ++i) {
        const TSource& source = sources.Sources()[i];
        arguments.push_back(sources.PathOf(source.Name));
        const std::string targetName = Stem(source.Name) + target.Extension;
        if (!source.MustConvert && i % 2 == 0) {
            WriteBytes(out.File(targetName), {OldTarget.begin(), OldTarget.end()});
            existing.insert(targetName);
        }
    }

    const TCliResult run = Convert(arguments);
    EXPECT_EQ(run.Status, 1) << run.Err;

    std::map<std::string, QJsonObject> outcomes;
    for (const QJsonObject& line : ReportLines(report))
        outcomes[std::filesystem::path(TextOf(line, "source")).filename().string()] = line;

    std::vector<std::string> faults;
    std::map<std::string, TDecoded> converted;
    std::set<std::string> expectedFiles = existing;
    const auto fault = [&](const std::string& source, const std::string& text) {
        faults.push_back(source + ": " + text);
    };
    for (const TSource& source : sources.Sources()) {
        const std::string targetName = Stem(source.Name) + target.Extension;
        const std::string targetPath = out.File(targetName);
        const auto outcome = outcomes.find(source.Name);
        if (outcome == outcomes.end()) {
            fault(source.Name, "no report line");
            continue;
        }
        const std::string status = TextOf(outcome->second, "status");
        if (status == "converted") {
            expectedFiles.insert(targetName);
            const TDecoded picture = target.Decode(targetPath);
            if (!picture.Read || picture.Width < 1 || picture.Height < 1)
                fault(source.Name, "reported converted, but the target does not decode as " +
                                       std::string(target.Name));
            else
                converted[source.Name] = picture;
        } else if (status == "failed") {
            if (source.MustConvert)
                fault(source.Name, "have failed (" + TextOf(outcome->second, "error") + "), want converted");
            if (TextOf(outcome->second, "error").empty()) fault(source.Name, "failed without a message");
            if (existing.count(targetName) != 0) {
                const Bytes kept = ReadBytes(targetPath);
                if (std::string(kept.begin(), kept.end()) != OldTarget)
                    fault(source.Name, "the failure changed the existing target");
            } else if (std::filesystem::exists(targetPath)) {
                fault(source.Name, "the failure left a target");
            }
        } else {
            fault(source.Name, "have status " + status + ", want converted or failed");
        }
    }

    // A cut source that converts lost nothing the picture needs: its pixels are the whole one's.
    // RLE bitmaps are the exception: their rows may end early by design.
    for (const TSource& source : sources.Sources()) {
        const auto cut = converted.find(source.Name);
        if (source.WholeName.empty() || cut == converted.end()) continue;
        if (source.Name.find("rle") != std::string::npos) continue;
        const auto whole = converted.find(source.WholeName);
        if (whole == converted.end()) continue;
        if (cut->second.Width != whole->second.Width || cut->second.Height != whole->second.Height ||
            cut->second.Rgba != whole->second.Rgba)
            fault(source.Name, "converted with other pixels than " + source.WholeName);
    }

    for (const std::string& name : out.Names())
        if (expectedFiles.count(name) == 0) fault(name, "left in the destination folder");

    EXPECT_TRUE(faults.empty()) << [&] {
        std::string text = std::to_string(faults.size()) + " untrue outcomes:\n";
        for (const std::string& line : faults) text += "  " + line + "\n";
        return text;
    }();
}

INSTANTIATE_TEST_SUITE_P(
    Targets, HostileSourcesTest,
    testing::Values(TTargetCase{"jpeg", {"--to", "jpeg"}, ".jpg", DecodeJpegPixels},
                    TTargetCase{"png", {"--to", "png"}, ".png", DecodePng},
                    TTargetCase{"bmp", {"--to", "bmp"}, ".bmp", DecodeBmp},
                    TTargetCase{"bmp_resized", {"--to", "bmp", "--resize", "50,75"}, ".bmp", DecodeBmp}),
    [](const auto& info) { return std::string(info.param.Name); });
