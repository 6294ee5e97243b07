/*
 * Runs whole conversions through the main window and checks what is left afterwards: files on
 * disk, entries in the destination list and the dialogs recorded on the way. A test fills the
 * source list and sets the window's controls, calls Convert, then compares Listed and Asked with
 * what it expects. The onMessage hook lets a test act in the middle of a run, which is how
 * cancelling, switching the target kind and emptying the source list are exercised. Tests that
 * loop over rows reuse one window, so each round has to reset the controls, lists and records it
 * depends on.
 */
#include <QLabel>

#include "AppFixture.h"
#include "Controls.h"
#include "FileSync.h"
#include "MsgBox.h"
#include "Paths.h"
#include "Streams.h"

namespace {

// The length is compared first because std::equal reads as many bytes as head holds, which would
// run past the end of a shorter file. An empty head matches anything.
bool StartsWith(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> head)
{
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

}  // namespace

TEST_F(AppTest, TargetPathsReplaceTheExtensionInTheDestination)
{
    struct Row {
        const char* folder;
        const char* source;
        const char* extension;
        const char* target;
    };
    // Only a dot in the file name itself starts an extension, and only the last one: "a.b.bmp"
    // keeps "a.b", while the dot in "/pi.cs/Cat" belongs to the folder and leaves "Cat" whole. A
    // trailing slash on the destination is not doubled, and an empty destination gives a path at
    // the root.
    const Row rows[] = {
        {"/Out/Dir", "/pics/Cat.Gif", ".jpg", "/Out/Dir/Cat.jpg"},
        {"/Out/Dir/", "/pics/Cat.Gif", ".jpg", "/Out/Dir/Cat.jpg"},
        {"/out", "/pics/Cat", ".png", "/out/Cat.png"},
        {"/out", "/pics/a.b.bmp", ".jpg", "/out/a.b.jpg"},
        {"/out", "/pi.cs/Cat", ".bmp", "/out/Cat.bmp"},
        {"", "/pics/Cat.gif", ".jpg", "/Cat.jpg"},
    };
    for (const Row& row : rows) {
        // TargetPathOf is not passed the destination; it takes it from this field, so the text
        // must be set before the call.
        window->DestDir1->setText(row.folder);
        EXPECT_EQ(window->TargetPathOf(row.source, row.extension), row.target) << row.source;
    }
}

TEST_F(AppTest, EmptyListEndsAtOnce)
{
    // The leftover entry shows that a run empties the destination list even when it has no sources
    // to convert.
    window->DestFileList1->addItem("old");
    Convert();
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(dialogs.Records.empty());
    ExpectIdle();
}

TEST_F(AppTest, BitmapSourcesBecomeBitmapFiles)
{
    const std::string a = WriteBitmap("a.bmp", 5, 4);
    const std::string b = WriteBitmap("b.bmp", 3, 2, pf8bit);
    AddSources({a, b});
    Convert();
    EXPECT_EQ(Listed(), (std::vector<std::string>{out.File("a.bmp"), out.File("b.bmp")}));
    EXPECT_EQ(ReadBytes(out.File("a.bmp")), ReadBytes(a));
    EXPECT_EQ(handledMessages, 2);
    EXPECT_EQ(repaints, 2) << "the destination list is repainted for every file";
    // The label still holds the last source after the run has ended.
    EXPECT_EQ(window->ConvertFile1->text().toStdString(), b);
    EXPECT_EQ(window->ProgressForm, nullptr);
    EXPECT_FALSE(HasUnsyncedFiles()) << "the run's new files are flushed before it ends";
    ExpectIdle();
}

TEST_F(AppTest, ExistingTargetsAreSkippedAskedOrOverwritten)
{
    struct Row {
        const char* name;
        bool existIgnore;
        int answer;  // the prompt's result; -1 when no prompt is expected
        bool overwritten;
        bool laterFileConverted;
    };
    const Row rows[] = {
        {"Exist Ignore", true, -1, false, true},
        {"OK", false, 1, true, true},
        // Closing a question is not a yes; neither is a prompt that could not be shown.
        {"close box", false, 2, false, true},
        {"no answer", false, 0, false, true},
        {"abort", false, 3, false, false},
        {"ignore", false, 5, false, true},
    };
    for (const Row& row : rows) {
        // A new destination folder for each row keeps b.bmp from already existing because an
        // earlier row wrote it, which would bring up a second prompt.
        TempDir folder;
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        window->SrcFilelist1->clear();
        dialogs.Records.clear();
        WriteBytes(folder.File("a.bmp"), {'o', 'l', 'd'});
        AddSources({WriteBitmap("a.bmp"), WriteBitmap("b.bmp")});
        window->ExistIgnore->setChecked(row.existIgnore);
        if (row.answer != -1) dialogs.Answers = {row.answer};
        Convert();

        EXPECT_EQ(Asked("TMessageBox").size(), row.answer != -1 ? 1u : 0u) << row.name;
        if (row.answer != -1) {
            EXPECT_TRUE(window->MessageBox->Message->text().endsWith(" File Exsists. Overwrite?"));
            EXPECT_EQ(window->MessageBox->Message->toolTip().toStdString(), folder.File("a.bmp"));
            EXPECT_EQ(window->MessageBox->windowTitle(), "Warning");
        }
        // Overwriting is judged by content, since a.bmp exists in every row: if its bytes are
        // still "old", the file was left alone.
        EXPECT_EQ(ReadBytes(folder.File("a.bmp")) != std::vector<uint8_t>({'o', 'l', 'd'}), row.overwritten) << row.name;
        EXPECT_EQ(FileExists(folder.File("b.bmp")), row.laterFileConverted) << row.name;
        // Skipped files are not listed. "OK" gives 1 + 1 = 2 entries, "Exist Ignore" 0 + 1 = 1,
        // and "abort" 0 + 0 = 0 because it also stops b.bmp.
        EXPECT_EQ(Listed().size(), (row.overwritten ? 1u : 0u) + (row.laterFileConverted ? 1u : 0u)) << row.name;
        ExpectIdle();
    }
}

TEST_F(AppTest, CancelStopsBeforeTheNextFile)
{
    AddSources({WriteBitmap("a.bmp"), WriteBitmap("b.bmp"), WriteBitmap("c.bmp")});
    // The click arrives during the first file's message, when a.bmp is already being converted, so
    // that file is finished and listed while b.bmp and c.bmp are never started.
    onMessage = [this] {
        if (window->ConvCancel->isEnabled()) window->ConvCancel->click();
    };
    Convert();
    EXPECT_EQ(Listed(), std::vector<std::string>{out.File("a.bmp")});
    EXPECT_EQ(Asked("ShowMessage"), std::vector<std::string>{"キャンセルしました"});
    EXPECT_EQ(dialogs.Records.back().Caption, "Veskconv");
    ExpectIdle();

    // A cancel during the last file's message ends the run without the message.
    window->SrcFilelist1->clear();
    dialogs.Records.clear();
    TempDir folder;
    window->DestDir1->setText(QString::fromStdString(folder.File("")));
    // The hook set above is still in place, so the message of this only file brings the cancel.
    AddSources({WriteBitmap("d.bmp")});
    Convert();
    EXPECT_TRUE(Asked("ShowMessage").empty());
    ExpectIdle();
}

TEST_F(AppTest, FailuresAreReportedPerTarget)
{
    struct Row {
        TTargetKind kind;
        bool errorNonstop;
        bool boxShown;
    };
    // Error Nonstop silences the failure box for the bitmap target only; JPEG and PNG show it
    // whether the option is ticked or not.
    const Row rows[] = {{tkBitmap, false, true}, {tkBitmap, true, false}, {tkJpeg, false, true},
                        {tkJpeg, true, true},    {tkPng, false, true},    {tkPng, true, true}};
    for (const Row& row : rows) {
        TempDir folder;
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        window->SrcFilelist1->clear();
        dialogs.Records.clear();
        const std::string broken = in.File("broken.bmp");
        // Five bytes carry the BMP signature but are far too short for a header, so loading fails
        // whatever the target kind.
        WriteBytes(broken, {'B', 'M', 1, 2, 3});
        AddSources({broken, WriteBitmap("good.bmp")});
        window->SetSavePicFormatIndex(row.kind);
        window->ErrNonStop->setChecked(row.errorNonstop);
        Convert();
        const std::string target = window->TargetPathOf(broken, row.kind == tkJpeg ? ".jpg" : row.kind == tkPng ? ".png" : ".bmp");
        const std::vector<std::string> asked = Asked("MessageBox");
        // This has to be an ASSERT: asked[0] and dialogs.Records[0] are read below and would be
        // out of range if the box had not appeared.
        ASSERT_EQ(asked.size(), row.boxShown ? 1u : 0u) << row.kind << " " << row.errorNonstop;
        // The fixed line first; the reason follows on its own line.
        if (row.boxShown) {
            EXPECT_EQ(asked[0].substr(0, asked[0].find('\n')),
                      "[" + broken + "]->[" + target + "]の変換に失敗しました");
        }
        if (row.boxShown) {
            EXPECT_EQ(dialogs.Records[0].Caption, "Error!");
            EXPECT_EQ(dialogs.Records[0].Flags, 257u);
        }
        // The one entry is good.bmp, which shows that a failure, with or without a box, does not
        // stop the files after it.
        EXPECT_EQ(Listed().size(), 1u);
        EXPECT_FALSE(FileExists(target));
        ExpectIdle();
    }
}

TEST_F(AppTest, CancelInTheFailureBoxEndsTheRun)
{
    const std::string broken = in.File("broken.bmp");
    WriteBytes(broken, {'B', 'M'});
    AddSources({WriteBitmap("first.bmp"), broken, WriteBitmap("last.bmp")});
    // Cancel here ends the whole run rather than skipping one file: what was converted before the
    // failure stays, and last.bmp is not attempted.
    dialogs.Answers = {IDCANCEL};
    Convert();
    EXPECT_EQ(Listed(), std::vector<std::string>{out.File("first.bmp")});
    EXPECT_TRUE(FileExists(out.File("first.bmp")));
    EXPECT_FALSE(FileExists(out.File("last.bmp")));
    ExpectIdle();
}

TEST_F(AppTest, TheTargetKindIsReadForEveryFile)
{
    // "LzUnCompress" picked during a picture run sends the DIB through the bitmap branch.
    AddSources({WriteBitmap("a.bmp"), WriteBitmap("b.bmp"), WriteBitmap("c.dib")});
    onMessage = [this] {
        // The change made at the first message is in time for b.bmp, and the one at the second for
        // c.dib, while a.bmp keeps the bitmap kind it started with.
        if (handledMessages == 1) window->SetSavePicFormatIndex(tkPng);
        if (handledMessages == 2) window->SetSavePicFormatIndex(tkLz);
    };
    Convert();
    EXPECT_EQ(Listed(), (std::vector<std::string>{out.File("a.bmp"), out.File("b.png"), out.File("c.bmp")}));
    // The leading bytes prove that the content was converted too, not just the extension.
    EXPECT_TRUE(StartsWith(ReadBytes(out.File("b.png")), {0x89, 'P', 'N', 'G'}));
    EXPECT_TRUE(StartsWith(ReadBytes(out.File("c.bmp")), {'B', 'M'}));
}

TEST_F(AppTest, ResizedBitmapsUseThePercentages)
{
    // The odd width makes the rounding visible: 641 * 50 / 100 is 320.5 and must come out as 320,
    // while 480 * 25 / 100 is exactly 120.
    AddSources({WriteBitmap("big.bmp", 641, 480)});
    window->AccseptBox->click();
    window->WidthAcc->setText("50");
    window->HeightAcc->setText("25");
    Convert();
    TBitmap written;
    written.LoadFromFile(out.File("big.bmp"));
    EXPECT_EQ(written.Width(), 320);
    EXPECT_EQ(written.Height(), 120);
    EXPECT_EQ(written.PixelFormat(), pf24bit);

    window->WidthAcc->setText("0");
    Convert();
    // The records are not cleared between the two runs, so this single box also shows that the
    // first run had no failure. The empty list shows that its entry was dropped when the second
    // began.
    EXPECT_EQ(Asked("MessageBox").size(), 1u);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(AppTest, QualityThatIsNoNumberEndsTheRunBeforeAnyFile)
{
    AddSources({WriteBitmap("a.bmp")});
    window->SetSavePicFormatIndex(tkJpeg);
    window->CompressionQuality1->setText("abc");
    Convert();
    // The bad number is reported once as an exception, not as a failure box for each file.
    EXPECT_EQ(Asked("ShowException"), std::vector<std::string>{"'abc' は整数ではありません."});
    EXPECT_FALSE(FileExists(out.File("a.jpg")));
    ExpectIdle();
}

// The run goes over the list it started with: entries deleted during the run are still converted.
TEST_F(AppTest, DeletingEntriesDuringARunChangesNothing)
{
    AddSources({WriteBitmap("a.bmp"), WriteBitmap("b.bmp")});
    // The list is emptied at the first message, before b.bmp has had its turn. A run that looked
    // entries up by index as it went would miss it or fail.
    onMessage = [this] { window->SrcFilelist1->clear(); };
    Convert();
    EXPECT_TRUE(Asked("ShowException").empty());
    EXPECT_EQ(Listed(), (std::vector<std::string>{out.File("a.bmp"), out.File("b.bmp")}));
    ExpectIdle();
}

// Two sources with one target: the first writes it, the second fails naming the first, and no
// question is asked about a target the run itself wrote.
TEST_F(AppTest, ASecondSourceWithTheSameTargetFailsWithoutAQuestion)
{
    std::filesystem::create_directory(in.File("other"));
    // The two pictures differ in size so that the width read back at the end, 4 or 5, tells which
    // source the target came from.
    const std::string first = WriteBitmap("photo.bmp", 4, 3);
    const std::string second = WriteBitmap("other/photo.bmp", 5, 2);
    window->ErrNonStop->setChecked(true);
    AddSources({first, second});
    Convert();

    EXPECT_EQ(Listed(), std::vector<std::string>{out.File("photo.bmp")});
    EXPECT_TRUE(Asked("TMessageBox").empty()) << "asked about the run's own target";
    // With Error Nonstop ticked the failure goes into a report instead of a box. The ASSERT comes
    // first because the last record's Details are searched next.
    ASSERT_EQ(Asked("ShowReport").size(), 1u);
    EXPECT_NE(dialogs.Records.back().Details.find(second + ": リストで先にある " + first +
                                                   " が同じターゲットに変換されます"),
              std::string::npos)
        << dialogs.Records.back().Details;
    TBitmap written;
    written.LoadFromFile(out.File("photo.bmp"));
    EXPECT_EQ(written.Width(), 4) << "the target is the first source's";
    ExpectIdle();
}
