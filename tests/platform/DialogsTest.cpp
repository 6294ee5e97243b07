/*
 * Checks how an error text is closed with a full stop and how a filter string of description and
 * pattern pairs becomes file dialog entries.
 */
#include <gtest/gtest.h>

#include "Dialogs.h"

TEST(Dialogs, ErrorReportsEndInAFullStop)
{
    EXPECT_EQ(ErrorReportText("'abc' は整数ではありません"), "'abc' は整数ではありません.");
    EXPECT_EQ(ErrorReportText("done."), "done.");
    // A closing parenthesis already ends the text, so no stop is added.
    EXPECT_EQ(ErrorReportText("index (3)"), "index (3)");
    EXPECT_EQ(ErrorReportText(""), "");
}

TEST(Dialogs, FiltersBecomeFileDialogEntries)
{
    EXPECT_EQ(FilterEntries("すべてのファイル (*.jpg;*.bmp)|*.jpg;*.bmp|ビットマップ (*.bmp)|*.bmp"),
              (std::vector<std::string>{"すべてのファイル (*.jpg *.bmp)", "ビットマップ (*.bmp)"}));
    // The pattern comes out behind exactly one space, though the description has none before its
    // parenthesis.
    EXPECT_EQ(FilterEntries("All Files(*.*)|*.*"), std::vector<std::string>{"All Files (*.*)"});
    EXPECT_EQ(FilterEntries("Plain|*.txt"), std::vector<std::string>{"Plain (*.txt)"});
    EXPECT_TRUE(FilterEntries("").empty());
}
