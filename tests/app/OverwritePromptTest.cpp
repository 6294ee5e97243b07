// The overwrite prompt with a path longer than its label.
#include <QFontMetrics>
#include <QLabel>

#include "AppFixture.h"
#include "FormScale.h"
#include "MsgBox.h"

// The label keeps its designed size, scaled to the font: a long path is shortened in its middle so
// the question stays readable, and the tooltip gives the whole path.
TEST_F(AppTest, TheOverwritePromptFitsLongPathsIntoItsLabel)
{
    const std::string question = " File Exsists. Overwrite?";
    const std::string longPath =
        "/home/someone/Pictures/holidays/2026 summer in the mountains/day three/raw exports/"
        "IMG_20260712_153012_panorama_final_version.bmp";
    const std::string shortPath = "/tmp/a.bmp";
    for (const std::string& path : {longPath, shortPath}) {
        TMessageBox& prompt = *window->MessageBox;
        prompt.SetTargetExists(QString::fromStdString(path));
        const QString shown = prompt.Message->text();
        const int room = prompt.Message->contentsRect().width();
        EXPECT_LE(prompt.Message->fontMetrics().horizontalAdvance(shown), room)
            << "have " << shown.toStdString() << " in a label " << room << " px wide";
        EXPECT_TRUE(shown.endsWith(QString::fromStdString(question))) << shown.toStdString();
        EXPECT_EQ(prompt.Message->toolTip().toStdString(), path);
        const bool fits = prompt.Message->fontMetrics().horizontalAdvance(
                              QString::fromStdString(path + question)) <= room;
        if (fits) {
            EXPECT_EQ(shown.toStdString(), path + question);
        } else {
            EXPECT_TRUE(shown.startsWith("/home")) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        }
    }
    EXPECT_EQ(window->MessageBox->Message->text().toStdString(), shortPath + question);
    EXPECT_EQ(window->MessageBox->Message->size(), TFormScale(window->MessageBox->font()).Rect(20, 16, 289, 21).size());
}
