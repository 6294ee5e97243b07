// The overwrite prompt with a path longer than its label.
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "AppFixture.h"
#include "FormScale.h"
#include "MsgBox.h"

// The prompt widens from its designed size to show the whole path where the screen allows, and
// shortens only what still does not fit in its middle, so the question stays readable; the
// tooltip gives the whole path. It opens over the window that asks.
TEST_F(AppTest, TheOverwritePromptShowsTheWholePathWhereTheScreenAllows)
{
    const std::string question = " File Exsists. Overwrite?";
    const std::string longPath =
        "/home/someone/Pictures/holidays/2026 summer in the mountains/day three/raw exports/"
        "IMG_20260712_153012_panorama_final_version.bmp";
    const std::string tooLong = "/home/" + std::string(400, 'x') + "/end.bmp";
    const std::string shortPath = "/tmp/a.bmp";
    // Too long for the designed label, short enough for any screen.
    const std::string mediumPath = "/home/someone/Pictures/holidays/2026 summer/IMG_0001.bmp";
    TMessageBox& prompt = *window->MessageBox;
    const TFormScale scale(prompt.font());
    const int screenWidth = window->screen()->availableGeometry().width();
    window->move(40, 30);
    for (const std::string& path : {mediumPath, longPath, tooLong, shortPath}) {
        SCOPED_TRACE(path);
        prompt.SetTargetExists(QString::fromStdString(path));
        const QString shown = prompt.Message->text();
        const int room = prompt.Message->contentsRect().width();
        const QFontMetrics metrics = prompt.Message->fontMetrics();
        EXPECT_LE(metrics.horizontalAdvance(shown), room) << "a label " << room << " px wide";
        EXPECT_TRUE(shown.endsWith(QString::fromStdString(question))) << shown.toStdString();
        EXPECT_EQ(prompt.Message->toolTip().toStdString(), path);
        EXPECT_GE(prompt.width(), scale.X(321)) << "never narrower than designed";
        EXPECT_LE(prompt.width(), std::max(scale.X(321), screenWidth)) << "never wider than the screen";
        EXPECT_EQ(prompt.height(), scale.Y(99));
        EXPECT_TRUE(prompt.Message->geometry().right() < prompt.width());
        EXPECT_TRUE(prompt.BitBtn3->geometry().right() < prompt.width());
        const bool fitsOnTheScreen =
            metrics.horizontalAdvance(QString::fromStdString(path + question)) + scale.X(321 - 289) + scale.X(32) <=
            screenWidth;
        if (fitsOnTheScreen) {
            EXPECT_EQ(shown.toStdString(), path + question);
            EXPECT_TRUE(path != mediumPath || prompt.width() > scale.X(321)) << "widened for the path";
        } else {
            EXPECT_NE(path, mediumPath) << "a screen of " << screenWidth << " px";
            EXPECT_TRUE(shown.startsWith("/home")) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        }
        // Over the window, as far as the screen allows.
        const QRect screen = window->screen()->availableGeometry();
        const QPoint middle = window->frameGeometry().center();
        EXPECT_TRUE(prompt.frameGeometry().contains(middle) || !screen.contains(QRect(
                        middle - QPoint(prompt.width() / 2, prompt.height() / 2), prompt.size())))
            << "the prompt at " << prompt.x() << "," << prompt.y();
    }
    EXPECT_EQ(prompt.Message->text().toStdString(), shortPath + question);
    EXPECT_EQ(prompt.Message->size(), scale.Rect(20, 16, 289, 21).size()) << "a short path keeps the designed size";
    EXPECT_EQ(prompt.size(), scale.Size(321, 99));
}
