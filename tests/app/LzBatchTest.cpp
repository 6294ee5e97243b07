/*
 * Runs the window's conversion with tkLz chosen as the save format and checks what reaches the
 * destination folder, the result list, the dialogs and the status bar. A test writes its sources
 * into one temporary folder, queues them with AddSources and calls Convert. Answers to expected
 * questions are set beforehand, and onMessage acts in the middle of a batch, which is how
 * cancelling and list changes are timed. Tests that convert twice clear the source list in
 * between, because the window keeps its state.
 */
#include <QLabel>

#include "AppFixture.h"
#include "LzExpand.h"
#include "Paths.h"

class LzBatchTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        window->SetSavePicFormatIndex(tkLz);
    }

    // Returns the full path of the file it wrote, so the call can stand directly inside an
    // AddSources list.
    std::string WritePlain(const std::string& name, std::vector<uint8_t> bytes)
    {
        WriteBytes(in.File(name), bytes);
        return in.File(name);
    }
};

TEST_F(LzBatchTest, CopiesUnderTheSourceNameAndIgnoresThePictureOptions)
{
    window->ExistIgnore->setChecked(true);
    window->ErrNonStop->setChecked(true);
    window->AccseptBox->click();
    // The target already exists with other content. It must be replaced without a question,
    // although the picture options are set.
    WriteBytes(out.File("SETUP.EX_"), {'o', 'l', 'd'});
    AddSources({WritePlain("SETUP.EX_", {1, 2, 3, 4}), WritePlain("notes", {'x'})});
    Convert();
    EXPECT_EQ(Listed(), (std::vector<std::string>{out.File("SETUP.EX_"), out.File("notes")}));
    EXPECT_EQ(ReadBytes(out.File("SETUP.EX_")), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(dialogs.Records.empty());
    EXPECT_NE(window->ProgressForm, nullptr) << "the batch leaves the loading form alone";
    ExpectIdle();
}

TEST_F(LzBatchTest, FailuresAskWhetherToGoOn)
{
    struct Row {
        const char* name;
        int answer;
        size_t listed;
    };
    const Row rows[] = {{"Yes goes on", IDYES, 1}, {"No ends the batch", IDNO, 0}};
    for (const Row& row : rows) {
        // A fresh destination for each row lets the final count of names equal the listed files: 1
        // after Yes, 0 after No.
        TempDir folder;
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        window->SrcFilelist1->clear();
        dialogs.Records.clear();
        // The missing file comes first, so the answer alone decides whether "plain" is reached.
        AddSources({in.File("missing"), WritePlain("plain", {7})});
        dialogs.Answers = {row.answer};
        Convert();
        ASSERT_EQ(Asked("SystemMessageBox").size(), 1u) << row.name;
        EXPECT_EQ(Asked("SystemMessageBox")[0], Format("LzCopy Error [%d]. Continue ?", LZERROR_BADINHANDLE) +
                                                    "\n\n" + in.File("missing") + ": " +
                                                    LzFailureText(LZERROR_BADINHANDLE));
        EXPECT_EQ(dialogs.Records[0].Flags, MB_YESNO);
        EXPECT_EQ(dialogs.Records[0].Caption, "Veskconv");
        EXPECT_EQ(Listed().size(), row.listed) << row.name;
        // The failed file leaves nothing behind.
        EXPECT_FALSE(FileExists(folder.File("missing"))) << row.name;
        EXPECT_EQ(folder.Names().size(), row.listed) << row.name;
        ExpectIdle();
    }
}

TEST_F(LzBatchTest, CancelIsTestedBeforeEachFile)
{
    AddSources({WritePlain("a", {1}), WritePlain("b", {2})});
    // The click arrives during the message for "a", which is still finished and listed; the test
    // before "b" then stops the batch.
    onMessage = [this] { window->ConvCancel->click(); };
    Convert();
    EXPECT_EQ(Listed(), std::vector<std::string>{out.File("a")});
    EXPECT_EQ(Asked("ShowMessage"), std::vector<std::string>{"キャンセルしました"});
    ExpectIdle();

    // Cancel during the last file's message: the batch ends normally.
    window->SrcFilelist1->clear();
    dialogs.Records.clear();
    // onMessage still clicks cancel here, but "c" has no successor before which the click could be
    // tested, so no cancel message appears.
    AddSources({WritePlain("c", {3})});
    Convert();
    EXPECT_TRUE(Asked("ShowMessage").empty());
    ExpectIdle();
}

TEST_F(LzBatchTest, RepaintsTheListAtEverySixthFile)
{
    std::vector<std::string> sources;
    for (int i = 0; i < 13; ++i) sources.push_back(WritePlain("f" + std::to_string(i), {static_cast<uint8_t>(i)}));
    AddSources(sources);
    std::vector<int> repaintedAtFile;
    window->ImmediateUpdate = [&](QWidget* control) {
        EXPECT_EQ(control, window->DestFileList1);
        // handledMessages counts the files already finished, so adding one gives the current file:
        // 5 handled means file 6. With 13 files the repaints fall at 6 and 12, and the last file
        // gets none.
        repaintedAtFile.push_back(handledMessages + 1);
    };
    Convert();
    EXPECT_EQ(repaintedAtFile, (std::vector<int>{6, 12}));
    EXPECT_EQ(Listed().size(), 13u);
}

TEST_F(LzBatchTest, ATargetThatIsTheSourceIsRefused)
{
    const std::string source = WritePlain("self.txt", {'k', 'e', 'e', 'p'});
    // With the source folder as destination, self.txt would be copied onto itself. Its bytes must
    // survive, and answering Yes must not list it.
    window->DestDir1->setText(QString::fromStdString(in.File("")));
    AddSources({source});
    dialogs.Answers = {IDYES};
    Convert();
    ASSERT_EQ(Asked("SystemMessageBox").size(), 1u);
    const std::string asked = Asked("SystemMessageBox")[0];
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(asked.rfind(Format("LzCopy Error [%d]. Continue ?\n\n", LZERROR_BADVALUE), 0), 0u) << asked;
    EXPECT_NE(asked.find(source + ": LzCopy Error [-7]: "), std::string::npos) << asked;
    EXPECT_EQ(ReadBytes(source), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(Listed().empty());
}

// The batch goes over the list it started with: entries deleted meanwhile are still expanded.
TEST_F(LzBatchTest, DeletingEntriesDuringTheBatchChangesNothing)
{
    AddSources({WritePlain("a", {1}), WritePlain("b", {2})});
    onMessage = [this] { window->SrcFilelist1->clear(); };
    Convert();
    // The streamed text is evaluated only if the expectation fails, so Records[0] is not read
    // while the list is empty.
    EXPECT_TRUE(dialogs.Records.empty()) << dialogs.Records[0].Text;
    EXPECT_EQ(Listed().size(), 2u);
    ExpectIdle();
}

// The status bar counts the batch's files as a picture run does: a failed copy is handled too.
TEST_F(LzBatchTest, CountsItsFilesInTheStatusBar)
{
    AddSources({WritePlain("a", {1}), in.File("missing"), WritePlain("b", {2})});
    std::vector<std::string> seen;
    // The count is sampled while the question is open: "a" is done and the missing file is not yet
    // counted, giving 1 / 3. After Yes it counts as well, so the batch ends at 3 / 3.
    dialogs.WhileAsked = [&](const TDialogRecord&) { seen.push_back(window->RunCount1->text().toStdString()); };
    dialogs.Answers = {IDYES};
    Convert();
    EXPECT_EQ(seen, std::vector<std::string>{"1 / 3"}) << "the count while the failed copy is asked about";
    EXPECT_EQ(window->RunCount1->text(), "3 / 3");

    // A cancelled batch keeps the count it reached.
    window->SrcFilelist1->clear();
    AddSources({WritePlain("c", {3}), WritePlain("d", {4})});
    onMessage = [this] { window->ConvCancel->click(); };
    Convert();
    EXPECT_EQ(window->RunCount1->text(), "1 / 2");
}
