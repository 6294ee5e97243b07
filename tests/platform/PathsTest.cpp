/*
 * Checks how paths are split into folder, name and extension, how an extension is replaced, and
 * that case conversion leaves letters outside ASCII alone.
 */
#include <gtest/gtest.h>

#include "Paths.h"

TEST(Paths, ExtensionIsAfterTheLastDotOfTheName)
{
    struct Row {
        const char* path;
        const char* extension;
        const char* name;
        const char* asJpeg;
    };
    // A dot in a folder's name does not count, so "/pics/a.b/photo" has no extension and .jpg is
    // appended. In ".hidden" the whole name is the extension, which leaves "/pics/.jpg".
    const Row rows[] = {
        {"/pics/Cat.Gif", ".Gif", "Cat.Gif", "/pics/Cat.jpg"},
        {"/pics/a.b.bmp", ".bmp", "a.b.bmp", "/pics/a.b.jpg"},
        {"/pics/a.b/photo", "", "photo", "/pics/a.b/photo.jpg"},
        {"photo.tar.gz", ".gz", "photo.tar.gz", "photo.tar.jpg"},
        {"/pics/Cat", "", "Cat", "/pics/Cat.jpg"},
        {"/pics/.hidden", ".hidden", ".hidden", "/pics/.jpg"},
        {"/pics/trailing.", ".", "trailing.", "/pics/trailing.jpg"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ExtractFileExt(row.path), row.extension) << row.path;
        EXPECT_EQ(ExtractFileName(row.path), row.name) << row.path;
        EXPECT_EQ(ChangeFileExt(row.path, ".jpg"), row.asJpeg) << row.path;
    }
    // The folder part keeps its closing slash.
    EXPECT_EQ(ExtractFilePath("/pics/a.b/photo"), "/pics/a.b/");
    EXPECT_EQ(ExtractFilePath("photo"), "");
}

TEST(Paths, CaseRulesTouchOnlyAsciiLetters)
{
    EXPECT_EQ(AnsiLowerCase("JPG"), "jpg");
    EXPECT_EQ(AnsiUpperCase("/out/Ｃat"), "/OUT/ＣAT");
    EXPECT_EQ(AnsiLowerCase("ＡＢ.PNG"), "ＡＢ.png");
    EXPECT_TRUE(SameText("BmP", "bmp"));
}
