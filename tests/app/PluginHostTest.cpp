// The window reads plug-in formats through the sandboxed plug-in host: a plug-in that crashes,
// hangs, breaks the protocol or tries what the sandbox forbids fails only its own file, and the
// run goes on with a fresh host.
#include <filesystem>

#include "AppFixture.h"
#include "PluginCalls.h"
#include "PluginHostProtocol.h"

namespace {

// Runs plug-in calls through the host process, with a short time limit, for the guard's life.
class THostPlacement {
public:
    explicit THostPlacement(double timeoutSeconds)
    {
        SetPluginPlacement(TPluginPlacement::HostProcess, {VESKCONV_SPI_HOST, timeoutSeconds});
    }
    ~THostPlacement() { SetPluginPlacement(TPluginPlacement::InProcess); }
    THostPlacement(const THostPlacement&) = delete;
    THostPlacement& operator=(const THostPlacement&) = delete;
};

std::string WriteHostileSource(const TempDir& folder, const std::string& name, const std::string& command)
{
    const std::string text = "HOSTILE " + command + "\n";
    WriteBytes(folder.File(name), std::vector<uint8_t>(text.begin(), text.end()));
    return folder.File(name);
}

struct THostileSource {
    const char* name;
    std::string command;
    std::string reason;  // empty: converted
    int needs;           // the THostSandbox bits the row's point needs
};

}  // namespace

TEST_F(AppTest, AMisbehavingPluginFailsOnlyItsOwnFileInTheRun)
{
    window.reset();
    TSusieFolder folder(HOSTILE_PLUGIN_DIR);
    const THostPlacement host(1);
    window = std::make_unique<TVesk1>(dialogs);
    window->DestDir1->setText(QString::fromStdString(out.File("")));
    window->SetSavePicFormatIndex(tkBitmap);
    window->ErrNonStop->setChecked(true);

    TempDir elsewhere;
    const std::string secret = elsewhere.File("secret.txt");
    WriteBytes(secret, {'S', 'E', 'C', 'R', 'E', 'T', '!', '!'});
    const std::string written = elsewhere.File("written.txt");
    const std::string forbidden = ": 禁止されたシステム コールを呼び出そうとしました (シグナル 31)";
    const THostileSource rows[] = {
        {"crash", "crash", "プラグイン hostile.spi が crash.hst の読み込み中にクラッシュしました", 0},
        {"hang", "hang", "プラグイン hostile.spi が hang.hst の読み込みを 1 秒以内に終えませんでした", 0},
        {"protocol", "protocol",
         "プラグイン hostile.spi が protocol.hst の読み込み中にホストとの通信規約に違反しました", 0},
        {"read", "read " + secret,
         "プラグイン hostile.spi が read.hst の読み込み中にファイルへのアクセスを拒否されました", hsLandlock},
        {"write", "write " + written,
         "プラグイン hostile.spi が write.hst の読み込み中にクラッシュしました" + forbidden, hsSeccomp},
        {"socket", "socket",
         "プラグイン hostile.spi が socket.hst の読み込み中にクラッシュしました" + forbidden, hsSeccomp},
    };
    std::vector<std::string> sources;
    std::vector<std::string> converted;
    for (const THostileSource& row : rows) {
        sources.push_back(WriteHostileSource(in, std::string(row.name) + ".hst", row.command));
        // A fresh host must read the file after a misbehaving one.
        sources.push_back(WriteHostileSource(in, std::string(row.name) + "-after.hst", "fine"));
        converted.push_back(out.File(std::string(row.name) + "-after.bmp"));
    }
    AddSources(sources);
    Convert();

    ASSERT_EQ(Asked("ShowReport").size(), 1u);
    const std::string& details = dialogs.Records.back().Details;
    const int sandbox = PluginHostSandbox();
    for (const THostileSource& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string source = in.File(std::string(row.name) + ".hst");
        if ((sandbox & row.needs) != row.needs) {
            std::cout << "[ NOTE     ] row " << row.name << " not judged: the sandbox lacks a part here\n";
            continue;
        }
        EXPECT_NE(details.find(source + ": " + row.reason), std::string::npos)
            << "have \"" << details << "\", want a line \"" << source << ": " << row.reason << "\"";
    }
    const std::vector<std::string> listed = Listed();
    for (const std::string& target : converted)
        EXPECT_NE(std::find(listed.begin(), listed.end(), target), listed.end()) << target << " was not converted";
    if ((sandbox & hsSeccomp) != 0) {
        EXPECT_FALSE(std::filesystem::exists(written)) << "the plug-in wrote outside the destination";
    }
    ExpectIdle();
}
