// Every source of a batch gets an outcome that is true: a folder, a second source with the same
// target and a file whose content is another format than its name says fail with a reason that
// names what is wrong, and the rest convert.
#include <fcntl.h>
#include <unistd.h>

#include "CliProgramFixture.h"
#include "PictureOracles.h"

TEST_F(CliProgramTest, SourcesThatCannotBeConvertedFailWithTheirReason)
{
    const std::string folder = in.File("pictures");
    std::filesystem::create_directory(folder);
    // Two sources, one target: the 32 x 32 picture comes first and keeps the name.
    const std::string first = CopySource(PngSuite + "/basn2c08.png", "photo.png");
    const std::string second = CopySource(TestData + "/bmp/core-24bit.bmp", "photo.bmp");
    const std::string misnamed = CopySource(TestData + "/newformats/heic-irot.heic", "holiday.jpg");
    const std::string fine = CopySource(TestData + "/spi/gif-palette.gif", "fine.gif");
    const struct {
        std::string source;
        std::string target;  // empty: none named
        std::string error;   // empty: converted
    } rows[] = {
        {folder, "", "this is a folder, not a picture file"},
        {first, out.File("photo.png"), ""},
        {second, out.File("photo.png"), first + " converts to the same target and comes first in the list"},
        {misnamed, out.File("holiday.png"),
         "the file holds a HEIF picture, not the format its extension .jpg names; name it .heic"},
        {fine, out.File("fine.png"), ""},
    };
    // The sources come as a list on standard input, as another program would pipe them.
    std::string list;
    for (const auto& row : rows) list += row.source + "\n";
    const std::string listFile = in.File("list.txt");
    WriteBytes(listFile, std::vector<uint8_t>(list.begin(), list.end()));
    const int input = ::open(listFile.c_str(), O_RDONLY | O_CLOEXEC);
    const TCliResult run = ConvertInto(out, {"--to", "png", "--jobs", "2", "--exist", "overwrite", "--report",
                                             in.File("report.jsonl"), "--list", "-"},
                                       {input, ""});
    ::close(input);

    EXPECT_EQ(run.Status, 1) << run.Err;
    const std::vector<QJsonObject> results = ReportLines(in.File("report.jsonl"));
    ASSERT_EQ(results.size(), std::size(rows)) << run.Err;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        const auto result = std::find_if(results.begin(), results.end(),
                                         [&](const QJsonObject& line) { return TextOf(line, "source") == row.source; });
        ASSERT_NE(result, results.end());
        EXPECT_EQ(TextOf(*result, "target"), row.target);
        EXPECT_EQ(TextOf(*result, "status"), row.error.empty() ? "converted" : "failed");
        EXPECT_EQ(TextOf(*result, "error"), row.error);
    }
    const TDecoded kept = DecodePng(out.File("photo.png"));
    ASSERT_TRUE(kept.Read);
    EXPECT_EQ(kept.Width, 32) << "the target is the first source's";
    std::vector<std::string> names = out.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fine.png", "photo.png"}));
}
