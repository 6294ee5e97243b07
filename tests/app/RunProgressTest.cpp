// The count of a run in the status bar, and a window that answers while a file converts.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include "AppFixture.h"
#include "GatedPicture.h"
#include "Paths.h"
#include "ProgressBar.h"

namespace {

// Steps a test takes through the window's event loop while a run goes on: at every turn of the
// loop the next step is tried until it says it is done.
class TMeanwhile {
public:
    explicit TMeanwhile(std::vector<std::function<bool()>> steps) : steps_(std::move(steps))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            while (done_ < steps_.size() && steps_[done_]()) ++done_;
            if (done_ == steps_.size()) timer_.stop();
        });
        timer_.start(1);
    }
    // How many steps were done: all of them when the window kept handling its events.
    size_t Done() const { return done_; }

private:
    std::vector<std::function<bool()>> steps_;
    size_t done_ = 0;
    QTimer timer_;
};

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

// A click the way the user makes one: through the event queue, not a direct call.
void PostClick(QWidget& widget)
{
    const QPointF centre = QRectF(widget.rect()).center();
    const QPointF global = widget.mapToGlobal(centre);
    QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                         Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

}  // namespace

class RunProgressTest : public AppTest {
protected:
    std::string WriteGated(const std::string& name, std::vector<uint8_t> bytes = {'g'})
    {
        WriteBytes(in.File(name), bytes);
        return in.File(name);
    }

    std::string Count() const { return window->RunCount1->text().toStdString(); }

    TGate gate;
};

// The status bar takes the strip below the panel's lowest controls, whatever the font.
TEST_F(RunProgressTest, StartsBlankAndKeepsTheControlsClearOfTheStatusBar)
{
    const QFont designed = QApplication::font();
    for (const int pixelSize : {0, 16}) {
        if (pixelSize != 0) {
            QFont larger = designed;
            larger.setPixelSize(pixelSize);
            QApplication::setFont(larger);
            window.reset();
            window = std::make_unique<TVesk1>(dialogs);
        }
        window->show();
        const int statusTop = window->StatusBar1->geometry().top();
        for (QWidget* control : window->Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const int bottom = window->Panel1->mapTo(window.get(), control->geometry().bottomLeft()).y();
            EXPECT_LT(bottom, statusTop) << "a " << control->metaObject()->className() << " ends at " << bottom
                                         << ", the status bar starts at " << statusTop << " (font size "
                                         << pixelSize << ")";
        }
    }
    QApplication::setFont(designed);
    window.reset();
    window = std::make_unique<TVesk1>(dialogs);
    window->DestDir1->setText(QString::fromStdString(out.File("")));
    EXPECT_TRUE(window->RunCount1->text().isEmpty());
    EXPECT_FALSE(window->RunProgress1->isVisibleTo(window.get()));

    // An empty run counts nothing, and its bar does not turn into a busy indicator.
    Convert();
    EXPECT_EQ(Count(), "0 / 0");
    EXPECT_TRUE(window->RunProgress1->isVisibleTo(window.get()));
    EXPECT_GT(window->RunProgress1->maximum(), window->RunProgress1->minimum());
}

// While each file converts, the count shows the files handled before it: converted, skipped and
// failed alike. The final count stays after the run.
TEST_F(RunProgressTest, TheCountShowsTheFilesHandledBeforeEachFile)
{
    const std::vector<std::string> sources = {WriteGated("one.gated"), WriteGated("two.gated"),
                                              WriteGated("three.gated", {'x'}), WriteGated("four.gated")};
    WriteBytes(out.File("two.bmp"), {'o', 'l', 'd'});
    AddSources(sources);
    window->ExistIgnore->setChecked(true);
    window->ErrNonStop->setChecked(true);
    std::vector<std::string> seen;
    std::vector<std::function<bool()>> steps;
    for (int load = 1; load <= 3; ++load) {
        steps.push_back([this, load, &seen] {
            if (gate.Arrived() < load) return false;
            seen.push_back(Count());
            gate.Open();
            return true;
        });
    }
    dialogs.WhileAsked = [this, &seen](const TDialogRecord& record) { seen.push_back(record.Kind + " " + Count()); };
    const TMeanwhile meanwhile(steps);
    Convert();

    EXPECT_EQ(meanwhile.Done(), steps.size()) << "the window stopped handling its events while a file loaded";
    EXPECT_EQ(seen, (std::vector<std::string>{"0 / 4", "2 / 4", "3 / 4", "ShowReport 4 / 4"}));
    EXPECT_EQ(Asked("ShowReport"), std::vector<std::string>{"2 / 4 ファイルを変換しました (スキップ 1、失敗 1)。"});
    EXPECT_EQ(Count(), "4 / 4");
    EXPECT_EQ(window->RunProgress1->value(), 4);
    EXPECT_EQ(window->RunProgress1->maximum(), 4);
    ExpectIdle();
}

// A large file converts off the window's thread: the window repaints, loading progress reaches
// it, and Cancel clicked meanwhile stops the run before the next file.
TEST_F(RunProgressTest, TheWindowAnswersWhileAFileConverts)
{
    AddSources({WriteGated("large.gated"), WriteBitmap("next.bmp")});
    window->show();
    TPaintCounter cancelPaints(*window->ConvCancel);
    const TMeanwhile meanwhile({
        [this] { return gate.Arrived() == 1; },
        [this] { return window->ProgressForm->ProgressBar1->value() == 40; },
        [this, &cancelPaints] {
            cancelPaints.Paints = 0;
            PostClick(*window->ConvCancel);
            return true;
        },
        [this, &cancelPaints] {
            if (window->ConvCancel->isEnabled() || cancelPaints.Paints == 0) return false;
            gate.Open();
            return true;
        },
    });
    Convert();

    // 1: the file never reached the worker; 2: no loading progress; 3 and 4: no click or no repaint.
    EXPECT_EQ(meanwhile.Done(), 4u) << "the window stopped answering while the file loaded";
    EXPECT_EQ(Listed(), std::vector<std::string>{out.File("large.bmp")});
    EXPECT_EQ(Asked("ShowMessage"), std::vector<std::string>{"キャンセルしました"});
    EXPECT_FALSE(FileExists(out.File("next.bmp")));
    EXPECT_EQ(Count(), "1 / 2");
    ExpectIdle();
}

// The window closed while a file converts: the file ends without a question, even when it
// fails, and the run ends before the next file.
TEST_F(RunProgressTest, ClosingTheWindowWhileAFileConvertsAsksNothing)
{
    for (const TTargetKind kind : {tkBitmap, tkJpeg, tkPng}) {
        TempDir folder;
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        window->SrcFilelist1->clear();
        dialogs.Records.clear();
        window->SetSavePicFormatIndex(kind);
        window->show();
        AddSources({WriteGated("failing.gated", {'x'}), WriteBitmap("next.bmp")});
        const int arrivedBefore = gate.Arrived();
        const TMeanwhile meanwhile({[&] {
            if (gate.Arrived() == arrivedBefore) return false;
            window->close();
            gate.Open();
            return true;
        }});
        Convert();
        EXPECT_EQ(meanwhile.Done(), 1u) << kind << ": the window stopped answering while the file loaded";
        EXPECT_TRUE(dialogs.Records.empty()) << kind << ": asked " << dialogs.Records[0].Text;
        EXPECT_TRUE(folder.Names().empty()) << kind << ": wrote " << folder.Names()[0];
        EXPECT_EQ(Count(), "1 / 2") << kind;
        ExpectIdle();
    }
}

// As when it loaded them itself, the preview holds the last picture a run loaded, even one whose
// target could not be written; a source that did not load leaves the picture before it.
TEST_F(RunProgressTest, ThePreviewKeepsTheLastPictureARunLoaded)
{
    struct Row {
        const char* covers;
        TTargetKind kind;
        std::string last;
        int width;
    };
    const std::string unwritable = WriteBitmap("blocked.bmp", 3, 2);
    const Row rows[] = {
        {"bitmap: the last source loaded", tkBitmap, WriteBitmap("small.bmp", 5, 1), 5},
        {"bitmap: a source that does not load", tkBitmap, in.File("missing.bmp"), 7},
        {"bitmap: a target that cannot be written", tkBitmap, unwritable, 3},
        {"JPEG: a source that does not load", tkJpeg, in.File("missing.bmp"), 7},
        {"PNG: the last source loaded", tkPng, WriteBitmap("small.bmp", 5, 1), 5},
    };
    for (const Row& row : rows) {
        TempDir folder;
        std::filesystem::create_directory(folder.File("blocked.bmp"));
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        window->SrcFilelist1->clear();
        window->Image1->Picture().Assign(nullptr);
        window->SetSavePicFormatIndex(row.kind);
        AddSources({WriteBitmap("first.bmp", 7, 5), row.last});
        Convert();
        EXPECT_EQ(window->Image1->Picture().Width(), row.width) << row.covers;
    }
}
