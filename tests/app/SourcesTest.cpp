// Sources that reach the list from outside the window: a file manager's "Open with" and dropped
// folders; and the menu entry that offers the program for the formats the registry reads.
#include <QDir>
#include <QMimeDatabase>
#include <filesystem>
#include <fstream>
#include <set>

#include "AppFixture.h"
#include "FileFormats.h"
#include "SourcePaths.h"

namespace {

class SourcesTest : public AppTest {
protected:
    std::vector<std::string> Sources() const
    {
        std::vector<std::string> entries;
        for (int i = 0; i < window->SrcFilelist1->count(); ++i)
            entries.push_back(window->SrcFilelist1->item(i)->text().toStdString());
        return entries;
    }

    void Touch(const std::string& name) { std::ofstream(in.File(name)) << "x"; }
};

// Runs the rest of a test in another current folder.
class TCurrentFolder {
public:
    explicit TCurrentFolder(const std::string& folder) : previous_(QDir::currentPath())
    {
        QDir::setCurrent(QString::fromStdString(folder));
    }
    ~TCurrentFolder() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

}  // namespace

TEST_F(SourcesTest, FilesOnTheCommandLineJoinTheListAsAbsolutePaths)
{
    std::filesystem::create_directory(in.File("sub"));
    Touch("sub/b.png");
    Touch("c d.bmp");
    const TCurrentFolder current(in.File(""));
    window->OpenCommandLineFiles({QString::fromStdString(in.File("a.jpg")),
                                  "sub/b.png",
                                  "./sub/../c d.bmp",
                                  QString::fromStdString("file://" + in.File("c%20d.bmp")),
                                  "",
                                  "/no/such/picture.gif",
                                  "sub/b.png"});
    // The order of the command line, the same file twice when named twice; a missing file is
    // listed like a dropped one and fails only when converted.
    EXPECT_EQ(Sources(), (std::vector<std::string>{in.File("a.jpg"), in.File("sub/b.png"), in.File("c d.bmp"),
                                                  in.File("c d.bmp"), "/no/such/picture.gif", in.File("sub/b.png")}));

    window->OpenCommandLineFiles({});
    EXPECT_EQ(Sources().size(), 6u);
}

// A dropped folder stands for the pictures directly inside it whose extensions the registry knows,
// in name order; its sub-folders are not entered (a dropped home folder must not fill the list
// with a whole tree), and hidden files are left out as a file manager hides them.
TEST_F(SourcesTest, ADroppedFolderAddsTheKnownPicturesInsideIt)
{
    for (const char* name : {"b.png", "A.BMP", "c.jpeg", "d.txt", "e.xyz", "noextension", ".hidden.png",
                             "f.Dib", "g.png.bak"})
        Touch(name);
    std::filesystem::create_directory(in.File("sub"));
    Touch("sub/inner.png");
    std::filesystem::create_directory(in.File("folder.png"));
    std::filesystem::create_symlink(in.File("b.png"), in.File("link.ico"));
    std::filesystem::create_symlink(in.File("sub"), in.File("linked-folder.wmf"));
    TempDir empty;

    AddSources({"/first.bmp", in.File(""), in.File("d.txt"), empty.File(""), "/no/such/folder"});
    const std::string folder = in.File("");
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/first.bmp", folder + "A.BMP", folder + "b.png", folder + "c.jpeg",
                                                  folder + "f.Dib", folder + "link.ico", in.File("d.txt"),
                                                  "/no/such/folder"}));

    // A folder named without its trailing "/" gives the same paths.
    window->SrcFilelist1->clear();
    std::string withoutSlash = folder;
    withoutSlash.pop_back();
    AddSources({withoutSlash});
    EXPECT_EQ(Sources().at(0), folder + "A.BMP");
}

TEST_F(SourcesTest, AFolderTakesThePluginsExtensionsToo)
{
    std::filesystem::copy_file(std::string(VESK_TEST_DATA_DIR) + "/spi/gif-palette.gif", in.File("a.gif"));
    Touch("b.tiff");
    AddSources({in.File("")});
    EXPECT_TRUE(Sources().empty()) << "without plug-ins the registry reads no GIF: " << Sources()[0];

    window.reset();
    TSusieFolder plugins(SHIPPED_PLUGIN_DIR);
    window = std::make_unique<TVesk1>(dialogs);
    window->OpenCommandLineFiles({QString::fromStdString(in.File(""))});
    EXPECT_EQ(Sources(), (std::vector<std::string>{in.File("a.gif"), in.File("b.tiff")}));
}

// The menu entry offers the program for every picture type the registry reads with the shipped
// plug-ins, and for nothing else, by the desktop's own MIME database.
TEST_F(SourcesTest, TheMenuEntryNamesTheTypesTheRegistryReads)
{
    QStringList offered;
    std::ifstream entry(VESK_DESKTOP_ENTRY);
    for (std::string line; std::getline(entry, line);)
        if (line.starts_with("MimeType="))
            offered = QString::fromStdString(line.substr(9)).split(';', Qt::SkipEmptyParts);
    ASSERT_FALSE(offered.isEmpty()) << "no MimeType in " << VESK_DESKTOP_ENTRY;

    window.reset();
    TSusieFolder plugins(SHIPPED_PLUGIN_DIR);
    window = std::make_unique<TVesk1>(dialogs);
    const QMimeDatabase types;
    std::set<QString> read;
    for (const TFileFormat& format : FormatRegistry().Entries()) {
        if (format.Extension.empty()) continue;
        const QMimeType type = types.mimeTypeForFile(QString::fromStdString("x." + format.Extension),
                                                     QMimeDatabase::MatchExtension);
        ASSERT_FALSE(type.isDefault()) << "the MIME database knows no type for ." << format.Extension;
        read.insert(type.name());
        EXPECT_TRUE(offered.contains(type.name())) << "the menu entry lacks " << type.name().toStdString()
                                                   << " for ." << format.Extension;
    }
    for (const QString& type : offered)
        EXPECT_TRUE(read.contains(type)) << "the menu entry offers " << type.toStdString()
                                         << ", which the registry does not read";
}
