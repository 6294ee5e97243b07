/*
 * Checks the table that maps file extensions to graphic classes: its built-in entries, lookup, the
 * filter text for file dialogs and removal. Entries keep the order in which they were added, while
 * lookup and filters favour the newest. Filters and removal also follow the class hierarchy, which
 * the fake classes model through the parent pointer in their class information. Most tests work on
 * a fresh local list, so their additions and removals do not affect one another.
 */
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "FileFormats.h"
#include "Icon.h"
#include "Metafile.h"

namespace {

// Stand-ins for the classes later units register.
class TFakeJpeg : public TBitmap {
public:
    VESK_GRAPHIC_CLASS()
};
class TFakePlugin : public TBitmap {
public:
    VESK_GRAPHIC_CLASS()
};
// Deriving from the fake JPEG class makes PNG a subclass entry, so whatever selects or removes
// JPEG must take PNG along.
class TFakePng : public TFakeJpeg {
public:
    VESK_GRAPHIC_CLASS()
};
// The second field names the parent class information and must match the C++ base, because the
// expected filters and removals depend on this chain.
const TGraphicClassInfo TFakeJpeg::Class{"TFakeJpeg", &TBitmap::Class, CreateGraphic<TFakeJpeg>};
const TGraphicClassInfo TFakePlugin::Class{"TFakePlugin", &TBitmap::Class, CreateGraphic<TFakePlugin>};
const TGraphicClassInfo TFakePng::Class{"TFakePng", &TFakeJpeg::Class, CreateGraphic<TFakePng>};

// The built-in table with the later units' entries in their start-up order.
TFileFormatsList StartedRegistry()
{
    TFileFormatsList list;
    // The four platform entries come first, so this one has index 4 and the finished list holds
    // eight. The extension is given in capitals and is stored in lower case.
    list.Add("PNG", "PNG Format", &TFakePng::Class);
    list.Add("dib", "Device Independent Bitmap", &TBitmap::Class);
    list.Add("jpeg", "JPEG イメージファイル", &TFakeJpeg::Class);
    list.Add("jpg", "JPEG イメージファイル", &TFakeJpeg::Class);
    return list;
}

}  // namespace

TEST(FileFormats, StartsWithThePlatformEntries)
{
    const TFileFormatsList list;
    ASSERT_EQ(list.Entries().size(), 4u);
    const char* extensions[] = {"wmf", "emf", "ico", "bmp"};
    const char* descriptions[] = {"メタファイル", "エンハンス メタファイル", "アイコン", "ビットマップ"};
    TGraphicClass classes[] = {&TMetafile::Class, &TMetafile::Class, &TIcon::Class, &TBitmap::Class};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list.Entries()[i].Extension, extensions[i]);
        EXPECT_EQ(list.Entries()[i].Description, descriptions[i]);
        EXPECT_EQ(list.Entries()[i].GraphicClass, classes[i]);
    }
    // Repeated calls must return the same object, or formats registered through one call would be
    // lost to the next.
    EXPECT_EQ(&FormatRegistry(), &FormatRegistry());
}

TEST(FileFormats, LookupIgnoresCaseAndTheNewestEntryWins)
{
    TFileFormatsList list = StartedRegistry();
    EXPECT_EQ(list.Entries()[4].Extension, "png");
    EXPECT_EQ(list.ClassOfExtension("JPG"), &TFakeJpeg::Class);
    EXPECT_EQ(list.ClassOfExtension("Png"), &TFakePng::Class);
    EXPECT_EQ(list.ClassOfExtension("bmp"), &TBitmap::Class);
    EXPECT_EQ(list.ClassOfExtension("xyz"), nullptr);
    EXPECT_EQ(list.ClassOfExtension(""), nullptr);

    // The older bmp entry stays in the list and is merely hidden from lookup by the newer one.
    list.Add("BMP", "plug-in bitmap", &TFakePlugin::Class);
    EXPECT_EQ(list.ClassOfExtension("bmp"), &TFakePlugin::Class);
    // An empty extension is an ordinary key: it finds nothing until an entry is added for it.
    list.Add("", "no extension", &TFakePlugin::Class);
    EXPECT_EQ(list.ClassOfExtension(""), &TFakePlugin::Class);
}

TEST(FileFormats, FilterListsEveryEntryNewestFirst)
{
    const TFileFormatsList list = StartedRegistry();
    // The text alternates labels and patterns, separated by bars. A combined item comes first,
    // followed by one item for each entry.
    EXPECT_EQ(list.PictureFilter(&TGraphic::Class),
              "すべてのファイル (*.jpg;*.jpeg;*.dib;*.png;*.bmp;*.ico;*.emf;*.wmf)|"
              "*.jpg;*.jpeg;*.dib;*.png;*.bmp;*.ico;*.emf;*.wmf|"
              "JPEG イメージファイル (*.jpg)|*.jpg|JPEG イメージファイル (*.jpeg)|*.jpeg|"
              "Device Independent Bitmap (*.dib)|*.dib|PNG Format (*.png)|*.png|"
              "ビットマップ (*.bmp)|*.bmp|アイコン (*.ico)|*.ico|"
              "エンハンス メタファイル (*.emf)|*.emf|メタファイル (*.wmf)|*.wmf");
}

TEST(FileFormats, FilterOfOneClassAndOfRepeatedExtensions)
{
    TFileFormatsList list = StartedRegistry();
    // With a single matching entry the combined item is left out; with none, as on the next check,
    // the text is empty.
    EXPECT_EQ(list.PictureFilter(&TIcon::Class), "アイコン (*.ico)|*.ico");
    EXPECT_EQ(list.PictureFilter(&TFakePlugin::Class), "");
    EXPECT_EQ(list.PictureFilter(&TFakeJpeg::Class),
              "すべてのファイル (*.jpg;*.jpeg;*.png)|*.jpg;*.jpeg;*.png|"
              "JPEG イメージファイル (*.jpg)|*.jpg|JPEG イメージファイル (*.jpeg)|*.jpeg|"
              "PNG Format (*.png)|*.png");

    list.Add("bmp", "plug-in bitmap", &TFakePlugin::Class);
    list.Add("", "no extension", &TFakePlugin::Class);
    // Two entries belong to this class, but the one without an extension is skipped, so there is
    // again no combined item.
    EXPECT_EQ(list.PictureFilter(&TFakePlugin::Class), "plug-in bitmap (*.bmp)|*.bmp");
    const std::string all = list.PictureFilter(&TGraphic::Class);
    // Searching with rfind from position 0 tests for a prefix. The new bmp entry leads the list,
    // and the check below finds the old one still in its place before ico.
    EXPECT_EQ(all.rfind("すべてのファイル (*.bmp;*.jpg;", 0), 0u) << all;
    EXPECT_NE(all.find(";*.bmp;*.ico;"), std::string::npos) << all;
}

TEST(FileFormats, RemovalTakesDerivedClassesToo)
{
    TFileFormatsList list = StartedRegistry();
    list.RemoveFormats(&TFakeJpeg::Class);
    EXPECT_EQ(list.ClassOfExtension("jpg"), nullptr);
    EXPECT_EQ(list.ClassOfExtension("png"), nullptr);
    EXPECT_EQ(list.ClassOfExtension("dib"), &TBitmap::Class);
    // Of eight entries, jpeg, jpg and png go. The dib entry stays because its class is the parent
    // of the removed one, not a descendant.
    EXPECT_EQ(list.Entries().size(), 5u);
    // Every entry's class descends from TGraphic, so removing that class empties the list.
    list.RemoveFormats(&TGraphic::Class);
    EXPECT_TRUE(list.Entries().empty());
}
