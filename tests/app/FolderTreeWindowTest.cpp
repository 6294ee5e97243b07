// Folder trees and name templates in the window: a folder added with its sub-folders has its tree
// mirrored below the destination as `veskconv-cli -r` mirrors it, a template names the targets as
// --name does, and both choices outlive the window.
#include <sys/stat.h>
#include <utime.h>

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "AppFixture.h"
#include "CliProcess.h"
#include "NameTemplate.h"

namespace {

using TTree = std::map<std::string, std::vector<uint8_t>>;

// Why the template code refuses text, in the language the window speaks.
std::string ParseFailure(const std::string& text)
{
    try {
        TNameTemplate::Parse(text);
    } catch (const ENameTemplate& error) {
        return error.what();
    }
    return "(accepted)";
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Every file below folder by its path relative to folder, with its bytes.
TTree TreeOf(const std::string& folder)
{
    TTree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            tree[std::filesystem::relative(entry.path(), folder).string()] = ReadBytes(entry.path().string());
    return tree;
}

std::vector<std::string> PathsOf(const TTree& tree)
{
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : tree) paths.push_back(path);
    return paths;
}

class FolderTreeWindowTest : public AppTest {
protected:
    // Window and program find their presets under a configuration folder of the test's own.
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", config.File("").c_str(), 1);
        AppTest::SetUp();
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // A tree: pictures at three depths, one name in two folders, hidden names, a file no reader
    // takes, a link back to the top (a loop) and a second way into a sub-folder.
    std::string MakeTree()
    {
        for (const char* folder : {"tree/sub/deeper", "tree/.hidden"})
            std::filesystem::create_directories(in.File(folder));
        WriteBitmap("tree/a.bmp", 4, 3);
        WriteBitmap("tree/sub/a.bmp", 5, 2);
        WriteBitmap("tree/sub/deeper/c.bmp", 2, 6);
        WriteBitmap("tree/.hidden/h.bmp");
        WriteBitmap("tree/.h.bmp");
        std::ofstream(in.File("tree/notes.txt")) << "not a picture";
        std::filesystem::create_directory_symlink("..", in.File("tree/sub/loop"));
        std::filesystem::create_directory_symlink("sub/deeper", in.File("tree/shortcut"));
        return in.File("tree");
    }

    std::vector<std::string> Sources() const
    {
        std::vector<std::string> entries;
        for (int i = 0; i < window->SrcFilelist1->count(); ++i)
            entries.push_back(window->SrcFilelist1->item(i)->text().toStdString());
        return entries;
    }

    void AskTemplate(const std::optional<std::string>& answer)
    {
        dialogs.TextAnswers = {answer};
        window->NameTemplateBtn->click();
    }

    std::vector<std::string> Messages() const { return Asked("ShowMessage"); }

    TempDir config;
};

}  // namespace

TEST_F(FolderTreeWindowTest, AFolderWithItsSubFoldersIsMirroredBelowTheDestination)
{
    const std::string tree = MakeTree();
    window->SubFolders1->click();
    dialogs.FolderAnswers = {tree};
    window->AddFolderBtn->click();
    // Byte order, each folder's files where its name falls; the loop and the second way into
    // "deeper" add nothing twice.
    EXPECT_EQ(Sources(), (std::vector<std::string>{tree + "/a.bmp", tree + "/shortcut/c.bmp", tree + "/sub/a.bmp"}));

    // A file added by itself goes to the destination itself, whatever folder it lies in.
    dialogs.FileAnswers = {{in.File("tree/sub/deeper/c.bmp")}};
    window->FileSelectBtn->click();
    Convert();
    const TTree written = TreeOf(out.File(""));
    EXPECT_EQ(PathsOf(written), (std::vector<std::string>{"a.bmp", "c.bmp", "shortcut/c.bmp", "sub/a.bmp"}));
    EXPECT_TRUE(Messages().empty()) << Messages().front();

    // The command line's -r writes the same tree, byte for byte.
    const TempDir program;
    const TCliResult run = RunCli({"-r", "--to", "bmp", "-o", program.File(""), tree});
    ASSERT_EQ(run.Status, 0) << run.Err;
    TTree treeOnly = written;
    treeOnly.erase("c.bmp");
    EXPECT_TRUE(TreeOf(program.File("")) == treeOnly) << "have " << ::testing::PrintToString(PathsOf(TreeOf(program.File(""))));
}

TEST_F(FolderTreeWindowTest, WithoutSubFoldersAFolderAddsItsOwnPicturesOnly)
{
    const std::string tree = MakeTree();
    AddSources({tree});
    EXPECT_EQ(Sources(), std::vector<std::string>{tree + "/a.bmp"});
    Convert();
    EXPECT_EQ(PathsOf(TreeOf(out.File(""))), std::vector<std::string>{"a.bmp"});
}

// The destination's earlier targets are no sources when it lies inside the folder added.
TEST_F(FolderTreeWindowTest, ADestinationInsideTheFolderIsNotWalked)
{
    const std::string tree = MakeTree();
    std::filesystem::create_directory(in.File("tree/converted"));
    WriteBitmap("tree/converted/a.bmp");
    window->DestDir1->setText(QString::fromStdString(in.File("tree/converted")));
    window->SubFolders1->click();
    AddSources({tree});
    EXPECT_EQ(Sources(), (std::vector<std::string>{tree + "/a.bmp", tree + "/shortcut/c.bmp", tree + "/sub/a.bmp"}));
}

TEST_F(FolderTreeWindowTest, ATemplateNamesTheTargetsBelowTheirMirroredFolders)
{
    const std::string tree = MakeTree();
    // A known day for {date}: bitmaps carry no EXIF date, so the file's own time names them.
    std::tm noon{};
    noon.tm_year = 2024 - 1900;
    noon.tm_mon = 6;
    noon.tm_mday = 14;
    noon.tm_hour = 12;
    const utimbuf times{std::mktime(&noon), std::mktime(&noon)};
    for (const char* name : {"tree/a.bmp", "tree/sub/a.bmp", "tree/sub/deeper/c.bmp"})
        ASSERT_EQ(::utime(in.File(name).c_str(), &times), 0);
    struct Row {
        std::string name;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {"{n:3}-{name}", {"001-a.bmp", "shortcut/002-c.bmp", "sub/003-a.bmp"}},
        {"{w}x{h}/{name}.{ext}", {"4x3/a.bmp", "shortcut/2x6/c.bmp", "sub/5x2/a.bmp"}},
        {"{date}/{name}", {"2024-07-14/a.bmp", "shortcut/2024-07-14/c.bmp", "sub/2024-07-14/a.bmp"}},
        // {ext} in the file's name: no extension is added.
        {"{name}_{ext}", {"a_bmp", "shortcut/c_bmp", "sub/a_bmp"}},
    };
    window->SubFolders1->click();
    AddSources({tree});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AskTemplate(row.name);
        EXPECT_EQ(window->NameTemplateText(), row.name);
        const TempDir folder;
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        Convert();
        EXPECT_EQ(PathsOf(TreeOf(folder.File(""))), row.want);
        EXPECT_EQ(window->DestFileList1->count(), 3);
    }
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    // The field the user edits starts from the template in use.
    AskTemplate(std::nullopt);
    EXPECT_EQ(dialogs.Records.back().Details, "{name}_{ext}");
    EXPECT_EQ(window->NameTemplateText(), "{name}_{ext}") << "a cancelled question changes nothing";
}

// Sources whose names meet are settled as the command line's default settles them: the earlier
// source writes the target, the later fails naming it, and the run goes on.
TEST_F(FolderTreeWindowTest, TargetsATemplateGivesOneNameFailTheLaterSources)
{
    AddSources({WriteBitmap("a.bmp"), WriteBitmap("b.bmp"), WriteBitmap("c.bmp", 7, 7)});
    AskTemplate("{w}");
    window->ErrNonStop->click();
    Convert();
    EXPECT_EQ(PathsOf(TreeOf(out.File(""))), (std::vector<std::string>{"4.bmp", "7.bmp"}));
    ASSERT_EQ(Asked("ShowReport").size(), 1u);
    const std::string details = dialogs.Records.back().Details;
    EXPECT_TRUE(Contains(details, in.File("b.bmp") + ": ")) << details;
    EXPECT_TRUE(Contains(details, in.File("a.bmp"))) << "the reason names the earlier source: " << details;
}

// A file the template cannot name fails alone, with the reason, and the run goes on.
TEST_F(FolderTreeWindowTest, AFileTheTemplateCannotNameFailsAlone)
{
    std::ofstream(in.File("damaged.bmp")) << "BM and then nothing of a bitmap";
    AddSources({WriteBitmap("..bmp"), in.File("damaged.bmp"), WriteBitmap("good.bmp")});
    AskTemplate("{name}/{w}");
    window->ErrNonStop->click();
    for (const TTargetKind kind : {tkBitmap, tkLz}) {
        SCOPED_TRACE(kind);
        dialogs.Records.clear();
        const TempDir folder;
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        window->SetSavePicFormatIndex(kind);
        Convert();
        if (kind == tkBitmap) {
            EXPECT_EQ(PathsOf(TreeOf(folder.File(""))), std::vector<std::string>{"good/4.bmp"});
            ASSERT_EQ(Asked("ShowReport").size(), 1u);
            const std::string details = dialogs.Records.back().Details;
            EXPECT_TRUE(Contains(details, in.File("..bmp") + ": ")) << details;
            EXPECT_TRUE(Contains(details, "\"./4.bmp\"")) << details;
            EXPECT_TRUE(Contains(details, in.File("damaged.bmp") + ": ")) << details;
        } else {
            EXPECT_TRUE(PathsOf(TreeOf(folder.File(""))).empty());
            EXPECT_TRUE(Contains(window->RunCount1->text().toStdString(), "3 / 3")) << "every file handled";
        }
    }
}

TEST_F(FolderTreeWindowTest, ATemplateThatCannotBeUsedIsRefusedWithTheReason)
{
    AskTemplate("{name}-{n}");
    for (const std::string text : {"{nope}", "{name", "/abs/{name}", "../{name}", "{n:0}", "a//{name}"}) {
        SCOPED_TRACE(text);
        dialogs.Records.clear();
        AskTemplate(text);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_TRUE(Contains(Messages().back(), "\"" + text + "\"")) << Messages().back();
        EXPECT_TRUE(Contains(Messages().back(), ParseFailure(text))) << Messages().back();
        EXPECT_EQ(window->NameTemplateText(), "{name}-{n}") << "the template in use is kept";
        EXPECT_TRUE(window->NameTemplateBtn->isChecked());
    }
    // An empty template names the targets after their sources again.
    AskTemplate("");
    EXPECT_EQ(window->NameTemplateText(), "");
    EXPECT_FALSE(window->NameTemplateBtn->isChecked());
}

TEST_F(FolderTreeWindowTest, TheChoiceAndTheTemplateOutliveTheWindow)
{
    window->SubFolders1->click();
    AskTemplate("{date}/{name}");
    window->close();
    window.reset();
    window = std::make_unique<TVesk1>(dialogs);
    EXPECT_TRUE(window->SubFolders1->isChecked());
    EXPECT_EQ(window->NameTemplateText(), "{date}/{name}");
    EXPECT_TRUE(window->NameTemplateBtn->isChecked());

    window->SubFolders1->click();
    AskTemplate("");
    window->close();
    window.reset();
    window = std::make_unique<TVesk1>(dialogs);
    EXPECT_FALSE(window->SubFolders1->isChecked());
    EXPECT_EQ(window->NameTemplateText(), "");
}

// A preset keeps both as the command line's -r and --name, and the program converts the tree with
// it as the window does.
TEST_F(FolderTreeWindowTest, APresetCarriesTheTreeAndTheTemplateToTheProgram)
{
    const std::string tree = MakeTree();
    window->SetSavePicFormatIndex(tkPng);
    window->SubFolders1->click();
    AskTemplate("{n:2}/{name}-{w}");
    dialogs.TextAnswers = {"tree"};
    QMenu* menu = window->PresetBtn->menu();
    emit menu->aboutToShow();
    menu->actions().front()->trigger();
    const std::vector<uint8_t> saved = ReadBytes(config.File("veskconv/presets/tree.conf"));
    EXPECT_EQ(std::string(saved.begin(), saved.end()),
              "to=png\nmetadata=all\ncolour=keep\nbackground=#ffffff\nrecursive=true\nname={n:2}/{name}-{w}\n");

    AddSources({tree});
    Convert();
    const TempDir program;
    const TCliResult run = RunCli({"--preset", "tree", "-o", program.File(""), tree});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(PathsOf(TreeOf(out.File(""))),
              (std::vector<std::string>{"01/a-4.png", "shortcut/02/c-2.png", "sub/03/a-5.png"}));
    EXPECT_TRUE(TreeOf(program.File("")) == TreeOf(out.File("")));

    // Loaded into a window that has neither, the preset sets both; one without them clears them.
    window->SubFolders1->click();
    AskTemplate("");
    emit menu->aboutToShow();
    for (QAction* action : menu->actions())
        if (action->text() == "tree") action->trigger();
    EXPECT_TRUE(window->SubFolders1->isChecked());
    EXPECT_EQ(window->NameTemplateText(), "{n:2}/{name}-{w}");
    std::ofstream(config.File("veskconv/presets/bad.conf")) << "to=png\nname={size}\n";
    emit menu->aboutToShow();
    for (QAction* action : menu->actions())
        if (action->text() == "bad") action->trigger();
    ASSERT_FALSE(Messages().empty());
    EXPECT_TRUE(Contains(Messages().back(), "bad.conf:2: name={size}: " + ParseFailure("{size}"))) << Messages().back();
    EXPECT_EQ(window->NameTemplateText(), "{n:2}/{name}-{w}") << "a damaged preset changes nothing";
}
