#include <map>
#include <set>

#include <QJsonDocument>

#include "CliProgramFixture.h"
#include "PictureOracles.h"

namespace {

// Every file of a folder with its bytes, by name.
std::map<std::string, std::vector<uint8_t>> FolderContents(const TempDir& folder)
{
    std::map<std::string, std::vector<uint8_t>> contents;
    for (const std::string& name : folder.Names()) contents[name] = ReadBytes(folder.File(name));
    return contents;
}

// Each source's outcome in a report, whatever order the lines came in and however long each took,
// its target named within the destination.
std::set<std::string> Outcomes(const std::vector<QJsonObject>& lines, const TempDir& destination)
{
    std::set<std::string> outcomes;
    for (QJsonObject line : lines) {
        line.remove("ms");
        line["target"] = line["target"].toString().remove(QString::fromStdString(destination.File("")));
        outcomes.insert(QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString());
    }
    return outcomes;
}

std::vector<std::string> DifferingNames(const std::map<std::string, std::vector<uint8_t>>& a,
                                        const std::map<std::string, std::vector<uint8_t>>& b)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : a)
        if (!b.contains(name) || b.at(name) != bytes) names.push_back(name);
    for (const auto& [name, bytes] : b)
        if (!a.contains(name)) names.push_back(name);
    return names;
}

}  // namespace

class ParallelRunTest : public CliProgramTest {
protected:
    // Varied sources: palettes, grey, alpha, interlacing, odd sizes, RLE, bit fields, plug-in
    // formats, a JPEG; and two sources of one name in different folders, next to each other in
    // the list.
    void SetUp() override
    {
        for (const char* name : {"basn0g01.png", "basn0g08.png", "basn2c08.png", "basn3p04.png",
                                 "basn3p08.png", "basn4a08.png", "basn6a08.png", "basi3p02.png",
                                 "s35n3p04.png", "tbbn3p08.png", "f02n2c08.png"})
            sources.push_back(CopySource(PngSuite + "/" + name, name));
        for (const char* name : {"core-1bit.bmp", "core-24bit.bmp", "v3-4bit.bmp", "v3-rle8.bmp",
                                 "v3-24bit-top-down.bmp", "v5-32bit-argb.bmp",
                                 "v3-16bit-565-bitfields.bmp"})
            sources.push_back(CopySource(TestData + "/bmp/" + name, name));
        for (const char* name : {"gif-interlaced.gif", "tiff-rgb-lzw-strips.tif", "webp-lossy.webp"})
            sources.push_back(CopySource(TestData + "/spi/" + name, name));
        sources.push_back(WriteJpegSource("photo.jpg", {96, 64, false, 0}));
        // Larger files late in the list: several jobs start them first.
        sources.push_back(WriteJpegSource("large.jpg", {1200, 900, false, 0}));
        sources.push_back(WriteJpegSource("large-progressive.jpg", {900, 1200, true, 0}));
        sources.push_back(CopySource(TestData + "/bmp/v3-24bit.bmp", "first/same.bmp"));
        sources.push_back(CopySource(TestData + "/bmp/v3-8bit.bmp", "second/same.bmp"));
        sources.push_back(CopySource(TestData + "/bmp/v3-rle4.bmp", "after-same.bmp"));
    }

    std::vector<std::string> sources;
};

TEST_F(ParallelRunTest, ManyJobsWriteTheSameFilesAsOne)
{
    struct Row {
        std::vector<std::string> options;
        const char* sameTarget;  // the target both same-named sources map to
        int winnerWidth;         // its width: the first source's, the second one failing
        std::vector<std::string> drawings;  // sources only a bitmap target takes
    };
    const Row rows[] = {
        {{"--to", "png", "--exist", "overwrite"}, "same.png", 9, {}},
        {{"--to", "png", "--exist", "skip"}, "same.png", 9, {}},
        {{"--to", "jpeg", "--quality", "70", "--progressive", "--exist", "overwrite"}, "same.jpg", 9, {}},
        // Icons and metafiles are drawn with Qt's painter and fonts, several at once.
        {{"--to", "bmp", "--resize", "50,75", "--exist", "overwrite"}, "same.bmp", 4,
         {TestData + "/icon/multi.ico", TestData + "/icon/depths.ico", TestData + "/metafile/text.emf",
          TestData + "/metafile/drawing.wmf", TestData + "/metafile/frame.emf",
          TestData + "/metafile/placeable.wmf"}},
    };
    for (const Row& row : rows) {
        const std::string label = row.options[1] + " " + row.options.back();
        std::map<std::string, std::vector<uint8_t>> byJobs[2];
        std::set<std::string> outcomes[2];
        const char* jobs[] = {"1", "4"};
        for (int run = 0; run < 2; ++run) {
            TempDir folder;
            TempDir reports;
            std::vector<std::string> arguments = row.options;
            arguments.insert(arguments.end(), {"--jobs", jobs[run], "--report", reports.File("report.jsonl")});
            arguments.insert(arguments.end(), sources.begin(), sources.end());
            arguments.insert(arguments.end(), row.drawings.begin(), row.drawings.end());
            const TCliResult result = ConvertInto(folder, arguments);
            ASSERT_EQ(result.Status, 1) << label << " --jobs " << jobs[run] << "\n" << result.Err;
            byJobs[run] = FolderContents(folder);
            outcomes[run] = Outcomes(ReportLines(reports.File("report.jsonl")), folder);
            const std::string same = folder.File(row.sameTarget);
            const TDecoded winner = row.options[1] == "png"    ? DecodePng(same)
                                    : row.options[1] == "jpeg" ? DecodeJpeg(same)
                                                               : DecodeBmp(same);
            EXPECT_EQ(winner.Width, row.winnerWidth) << label << " --jobs " << jobs[run];
        }
        EXPECT_EQ(byJobs[0].size(), sources.size() - 1 + row.drawings.size()) << label;
        EXPECT_EQ(DifferingNames(byJobs[0], byJobs[1]), std::vector<std::string>{}) << label;
        EXPECT_EQ(outcomes[0], outcomes[1]) << label;
        EXPECT_EQ(outcomes[0].size(), sources.size() + row.drawings.size()) << label;
    }
}
