// Why a file failed: the reason under the failure box's fixed line, and the summary of a run
// under "Error Nonstop".
#include <cerrno>
#include <cstring>

#include "AppFixture.h"
#include "Picture.h"

namespace {

// The reason a reader gives for source, read directly through the picture holder.
std::string ReaderReason(const std::string& source)
{
    try {
        TPicture picture;
        picture.LoadFromFile(source);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

std::string FailureLine(const std::string& source, const std::string& target)
{
    return "[" + source + "]->[" + target + "]の変換に失敗しました";
}

}  // namespace

TEST_F(AppTest, TheFailureBoxGivesTheReasonOnItsSecondLine)
{
    const std::string damaged = in.File("damaged.bmp");
    WriteBytes(damaged, {'B', 'M', 1, 2, 3});
    const std::string good = WriteBitmap("good.bmp");
    // A destination that is a file: the run starts, and making each target fails.
    const std::string fileFolder = out.File("a-file");
    WriteBytes(fileFolder, {'x'});
    struct Row {
        const char* covers;
        TTargetKind kind;
        std::string source;
        std::string folder;
        std::function<std::string(const std::string& target)> reason;
    };
    const Row rows[] = {
        {"bitmap: damaged source", tkBitmap, damaged, out.File(""),
         [&](const std::string&) { return ReaderReason(damaged); }},
        {"JPEG: damaged source", tkJpeg, damaged, out.File(""),
         [&](const std::string&) { return ReaderReason(damaged); }},
        {"bitmap: a destination that is a file", tkBitmap, good, fileFolder,
         [](const std::string& target) {
             return "ファイル " + target + " を作成できません: " + std::strerror(ENOTDIR);
         }},
        {"PNG: a destination that is a file", tkPng, good, fileFolder,
         [](const std::string& target) {
             return "ファイル " + target + " を作成できません: " + std::strerror(ENOTDIR);
         }},
        {"JPEG: a destination that is a file", tkJpeg, good, fileFolder,
         [](const std::string& target) {
             return "ファイル " + target + " を作成できません: " + std::strerror(ENOTDIR);
         }},
    };
    for (const Row& row : rows) {
        dialogs.Records.clear();
        window->SrcFilelist1->clear();
        window->DestDir1->setText(QString::fromStdString(row.folder));
        window->SetSavePicFormatIndex(row.kind);
        AddSources({row.source});
        Convert();
        const std::string target =
            window->TargetPathOf(row.source, TargetExtensionOf(row.kind, row.source));
        EXPECT_EQ(Asked("MessageBox"),
                  std::vector<std::string>{FailureLine(row.source, target) + "\n" + row.reason(target)})
            << row.covers;
        EXPECT_TRUE(Asked("ShowReport").empty()) << row.covers << ": a summary without Error Nonstop";
        ExpectIdle();
    }
}

TEST_F(AppTest, ErrorNonstopEndsTheRunWithASummaryOfEveryFile)
{
    const std::string damaged = in.File("damaged.bmp");
    WriteBytes(damaged, {'B', 'M', 1, 2, 3});
    const std::string missing = in.File("missing.bmp");
    const std::string existing = WriteBitmap("existing.bmp");
    WriteBytes(out.File("existing.bmp"), {'o', 'l', 'd'});
    AddSources({WriteBitmap("first.bmp"), damaged, existing, missing, WriteBitmap("last.bmp")});
    window->ErrNonStop->setChecked(true);
    window->ExistIgnore->setChecked(true);
    Convert();

    EXPECT_TRUE(Asked("MessageBox").empty()) << "failures under Error Nonstop pass in silence";
    ASSERT_EQ(Asked("ShowReport"), std::vector<std::string>{"2 / 5 ファイルを変換しました (スキップ 1、失敗 2)。"});
    const TDialogRecord& summary = dialogs.Records.back();
    EXPECT_EQ(summary.Kind, "ShowReport") << "the summary comes last, after the run";
    EXPECT_EQ(summary.Caption, ApplicationTitle);
    EXPECT_EQ(summary.Details, damaged + ": " + ReaderReason(damaged) + "\n" + missing + ": ファイル " +
                                   missing + " は開けません: " + std::strerror(ENOENT));
    EXPECT_EQ(Listed(), (std::vector<std::string>{out.File("first.bmp"), out.File("last.bmp")}));
    ExpectIdle();
}

TEST_F(AppTest, ASummaryCountsWhatACancelledRunDid)
{
    AddSources({WriteBitmap("a.bmp"), WriteBitmap("b.bmp"), WriteBitmap("c.bmp")});
    window->ErrNonStop->setChecked(true);
    onMessage = [this] { window->ConvCancel->click(); };
    Convert();
    EXPECT_EQ(Asked("ShowMessage"), std::vector<std::string>{"キャンセルしました"});
    EXPECT_EQ(Asked("ShowReport"), std::vector<std::string>{"1 / 3 ファイルを変換しました (スキップ 0、失敗 0)。"});
    EXPECT_EQ(dialogs.Records.back().Details, "");
}

TEST_F(AppTest, AnEmptyListEndsWithoutASummary)
{
    window->ErrNonStop->setChecked(true);
    Convert();
    EXPECT_TRUE(dialogs.Records.empty());
}
