// A run never answers for the user, never writes where the user did not choose, and writes every
// legal target name.
#include <QKeyEvent>
#include <algorithm>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "AppFixture.h"
#include "CliProcess.h"
#include "MsgBox.h"
#include "Paths.h"
#include "Translate.h"

namespace {

const std::vector<uint8_t> Old = {'o', 'l', 'd'};

// Shows the program's own forms for real, so their buttons and close box give the results.
class TRealForms : public TScriptedDialogs {
public:
    int ShowModal(const std::string& formName, const std::function<int()>& show) override
    {
        TScriptedDialogs::ShowModal(formName, show);
        return show();
    }
};

void PressKey(QWidget& widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
}

}  // namespace

TEST_F(AppTest, ClosingTheWindowCancelsTheRunWithoutAnswering)
{
    for (const TTargetKind kind : {tkBitmap, tkLz}) {
        TempDir folder;
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        window->SrcFilelist1->clear();
        dialogs.Records.clear();
        window->SetSavePicFormatIndex(kind);
        window->show();
        // The second target exists, so a question would come; the third source fails, so a
        // failure box would.
        WriteBytes(folder.File("b.bmp"), Old);
        AddSources({WriteBitmap("a.bmp"), WriteBitmap("b.bmp"), in.File("missing.bmp")});
        onMessage = [this] { window->close(); };
        Convert();
        EXPECT_EQ(Listed(), std::vector<std::string>{folder.File("a.bmp")}) << kind;
        EXPECT_TRUE(dialogs.Records.empty()) << kind << ": asked " << dialogs.Records[0].Text;
        EXPECT_EQ(ReadBytes(folder.File("b.bmp")), Old) << kind;
        EXPECT_EQ(folder.Names().size(), 2u) << kind;
        EXPECT_FALSE(window->isVisible());
        ExpectIdle();
    }

    // The next run, when the window is shown again, is not cancelled by the last close.
    onMessage = nullptr;
    window->SetSavePicFormatIndex(tkBitmap);
    window->show();
    window->DestDir1->setText(QString::fromStdString(out.File("")));
    window->SrcFilelist1->clear();
    AddSources({WriteBitmap("c.bmp")});
    Convert();
    EXPECT_EQ(Listed(), std::vector<std::string>{out.File("c.bmp")});
}

// The overwrite prompt shown for real: only "OK" (or Enter) overwrites.
TEST_F(AppTest, ThePromptOverwritesOnlyOnOk)
{
    struct Row {
        const char* name;
        std::function<void(TMessageBox&)> answer;
        bool overwritten;
        bool laterFileConverted;
    };
    const Row rows[] = {
        {"close box", [](TMessageBox& box) { box.close(); }, false, true},
        {"Esc", [](TMessageBox& box) { PressKey(box, Qt::Key_Escape); }, false, true},
        {"無視(&I)", [](TMessageBox& box) { box.BitBtn3->click(); }, false, true},
        {"Enter", [](TMessageBox& box) { PressKey(box, Qt::Key_Return); }, true, true},
        {"OK", [](TMessageBox& box) { box.BitBtn1->click(); }, true, true},
        {"中止", [](TMessageBox& box) { box.BitBtn2->click(); }, false, false},
    };
    window.reset();
    TRealForms forms;
    TVesk1 shown(forms);
    shown.ProcessOneMessage = [] {};
    shown.ImmediateUpdate = [](QWidget*) {};
    for (const Row& row : rows) {
        TempDir folder;
        shown.DestDir1->setText(QString::fromStdString(folder.File("")));
        shown.SrcFilelist1->clear();
        WriteBytes(folder.File("a.bmp"), Old);
        shown.FileDrop1FileDrop({WriteBitmap("a.bmp"), WriteBitmap("b.bmp")});
        QTimer answer;
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, [&] { row.answer(*shown.MessageBox); });
        answer.start(0);
        // An answer that did not close the prompt must not leave the test waiting.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] { shown.MessageBox->done(-1); });
        rescue.start(10000);
        shown.Go1Click();
        EXPECT_EQ(ReadBytes(folder.File("a.bmp")) != Old, row.overwritten) << row.name;
        EXPECT_EQ(FileExists(folder.File("b.bmp")), row.laterFileConverted) << row.name;
    }
}

TEST_F(AppTest, AnEmptyDestinationIsRefused)
{
    // Unique names, so that a file that did reach the root folder is known to be the test's.
    const std::string name = "veskconv-root-" + std::to_string(::getpid()) + ".bmp";
    const std::string second = "veskconv-root-" + std::to_string(::getpid()) + "-2.bmp";
    for (const TTargetKind kind : {tkBitmap, tkLz}) {
        window->SetSavePicFormatIndex(kind);
        window->SrcFilelist1->clear();
        window->DestFileList1->clear();
        dialogs.Records.clear();
        window->DestDir1->clear();
        AddSources({WriteBitmap(name)});
        Convert();
        EXPECT_EQ(Asked("ShowMessage"), std::vector<std::string>{"出力先フォルダーが指定されていません。変換の前に選んでください。"})
            << kind;
        EXPECT_FALSE(FileExists("/" + name)) << kind;
        ::unlink(("/" + name).c_str());
        EXPECT_TRUE(Listed().empty()) << kind;
        ExpectIdle();

        // Emptied during a run, the destination ends the run before the next file.
        dialogs.Records.clear();
        window->DestDir1->setText(QString::fromStdString(out.File("")));
        AddSources({WriteBitmap(second)});
        onMessage = [this] { window->DestDir1->clear(); };
        Convert();
        onMessage = nullptr;
        EXPECT_EQ(Listed(), std::vector<std::string>{out.File(name)}) << kind;
        EXPECT_EQ(Asked("ShowMessage").size(), 1u) << kind;
        EXPECT_FALSE(FileExists("/" + second)) << kind;
        ::unlink(("/" + second).c_str());
        ::unlink(out.File(name).c_str());
        ExpectIdle();
    }
}

// A temporary name longer than its target would make a 248-byte target name fail.
TEST_F(AppTest, EveryTargetWriterTakesLongNames)
{
    const std::string stem(244, 'n');
    const std::string source = WriteBitmap(stem + ".bmp", 3, 2);
    for (const TTargetKind kind : {tkBitmap, tkJpeg, tkPng, tkLz}) {
        TempDir folder;
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        window->SrcFilelist1->clear();
        dialogs.Records.clear();
        window->SetSavePicFormatIndex(kind);
        AddSources({source});
        Convert();
        const std::string target = window->TargetPathOf(source, TargetExtensionOf(kind, source));
        EXPECT_EQ(Listed(), std::vector<std::string>{target}) << kind;
        EXPECT_TRUE(dialogs.Records.empty()) << kind;
        EXPECT_EQ(folder.Names(), std::vector<std::string>{ExtractFileName(target)}) << kind;
    }
    for (const char* kind : {"bmp", "jpeg", "png", "lz"}) {
        TempDir folder;
        const TCliResult run = RunCli({"--to", kind, source, "-o", folder.File("")});
        EXPECT_EQ(run.Status, 0) << kind << "\n" << run.Err;
        EXPECT_EQ(folder.Names().size(), 1u) << kind;
    }
}

// A destination that does not exist is asked about once, before any file: No ends the run with
// nothing written, Yes makes it. A relative one is taken from the home folder and shown whole.
TEST_F(AppTest, AMissingDestinationIsMadeOnlyWhenTheUserSaysSo)
{
    AddSources({WriteBitmap("a.bmp"), WriteBitmap("b.bmp")});
    const std::string missing = out.File("new/deeper");
    const std::string question =
        Format(Tr("TVesk1", "The destination folder %s does not exist.\nCreate it?"), missing.c_str());
    window->DestDir1->setText(QString::fromStdString(missing));
    dialogs.Answers = {IDNO};
    Convert();
    EXPECT_EQ(Asked("SystemMessageBox"), std::vector<std::string>{question});
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(Asked("MessageBox").empty()) << "no file failed: none was tried";
    EXPECT_TRUE(Listed().empty());
    ExpectIdle();

    dialogs.Records.clear();
    dialogs.Answers = {IDYES};
    Convert();
    EXPECT_EQ(Asked("SystemMessageBox").size(), 1u);
    EXPECT_TRUE(FileExists(missing + "/a.bmp") && FileExists(missing + "/b.bmp"));
    ExpectIdle();

    // Asked no more once it is there.
    dialogs.Records.clear();
    window->ExistIgnore->setChecked(true);
    Convert();
    EXPECT_TRUE(Asked("SystemMessageBox").empty());

    TempDir home;
    const std::string previousHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("HOME", home.File("").c_str(), 1);
    window->DestDir1->setText("pictures/converted");
    dialogs.Records.clear();
    dialogs.Answers = {IDYES};
    Convert();
    ::setenv("HOME", previousHome.c_str(), 1);
    const std::string made = (std::filesystem::path(home.File("")) / "pictures/converted").string();
    EXPECT_EQ(window->DestDir1->text().toStdString(), made);
    EXPECT_TRUE(FileExists(made + "/a.bmp"));
}

TEST_F(AppTest, TheKeyboardReachesEveryCommandInScreenOrder)
{
    QKeyEvent open(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier);
    QCoreApplication::sendEvent(window.get(), &open);
    EXPECT_EQ(dialogs.OpenOptions.size(), 1u) << "Ctrl+O opens the file dialog";

    // Esc outside a run does nothing; during one it cancels as the button does.
    PressKey(*window, Qt::Key_Escape);
    EXPECT_EQ(dialogs.Records.size(), 1u) << "Esc outside a run asked something";
    AddSources({WriteBitmap("a.bmp"), WriteBitmap("b.bmp"), WriteBitmap("c.bmp")});
    onMessage = [this] { PressKey(*window, Qt::Key_Escape); };
    Convert();
    EXPECT_EQ(Asked("ShowMessage"), std::vector<std::string>{"キャンセルしました"});
    EXPECT_EQ(Listed().size(), 1u);
    ExpectIdle();

    // Enter in the destination takes a relative folder from the home folder.
    TempDir home;
    const std::string previousHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("HOME", home.File("").c_str(), 1);
    window->DestDir1->setText("converted");
    PressKey(*window->DestDir1, Qt::Key_Return);
    ::setenv("HOME", previousHome.c_str(), 1);
    EXPECT_EQ(window->DestDir1->text().toStdString(), (std::filesystem::path(home.File("")) / "converted").string());

    // Tab: the toolbar left to right, the file being converted passed by; the fields are named.
    std::vector<QWidget*> toolbar;
    for (QWidget* control : window->Panel3->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control->focusPolicy() & Qt::TabFocus) toolbar.push_back(control);
    std::sort(toolbar.begin(), toolbar.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    ASSERT_GE(toolbar.size(), 5u);
    for (size_t i = 1; i < toolbar.size(); ++i) {
        QWidget* next = toolbar[i - 1]->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        EXPECT_EQ(next, toolbar[i]) << "after " << toolbar[i - 1]->toolTip().toStdString();
    }
    EXPECT_FALSE(window->ConvertFile1->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(window->DestDir1->accessibleName().isEmpty());
    EXPECT_FALSE(window->CompressionQuality1->accessibleName().isEmpty());
}
