/*
 * Drives the main window through its own controls and checks what the controls, the two lists and
 * the dialogs show afterwards. The fixture's dialogs stand between the window and the user: a test
 * queues the replies first, acts on a control, then reads back the options and messages that were
 * recorded. Replies are used up in order, so the sequence of clicks has to match the sequence of
 * queued replies. The dialogs outlive a window that is reset and made again, so their records run
 * on across both windows.
 */
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include "AppFixture.h"
#include "Controls.h"
#include "FileFormats.h"
#include "FormScale.h"
#include "QtDialogs.h"
#include "UpDown.h"

TEST_F(AppTest, StartsIdleWithTheBitmapTarget)
{
    EXPECT_EQ(window->windowTitle().toStdString(), "Vesk's Graphic Converter");
    EXPECT_EQ(window->SavePicFormatIndex(), tkBitmap);
    EXPECT_EQ(window->SavePicFormat1->title().toStdString(), " Convert Format ");
    EXPECT_FALSE(window->Progressive1->isEnabled());
    EXPECT_FALSE(window->Progressive1->isChecked());
    EXPECT_FALSE(window->CompressionQuality1->isEnabled());
    EXPECT_EQ(window->CompressionQuality1->text(), "80");
    EXPECT_FALSE(window->UpDown1->isEnabled());
    EXPECT_EQ(window->UpDown1->Position(), 80);
    for (QLineEdit* percent : {window->WidthAcc, window->HeightAcc}) {
        EXPECT_EQ(percent->text(), "100");
        EXPECT_FALSE(percent->isEnabled());
    }
    EXPECT_FALSE(window->UpDown2->isEnabled());
    EXPECT_FALSE(window->UpDown3->isEnabled());
    EXPECT_FALSE(window->AccseptBox->isChecked());
    EXPECT_FALSE(window->ErrNonStop->isChecked());
    EXPECT_FALSE(window->ExistIgnore->isChecked());
    EXPECT_TRUE(window->PreView1->isEnabled());
    EXPECT_FALSE(window->PreView1->isChecked());
    // isVisibleTo asks whether the image would show if the window did, so the check also works
    // while the window itself is not on screen.
    EXPECT_FALSE(window->Image1->isVisibleTo(window.get()));
    EXPECT_EQ(window->SrcFilelist1->count(), 0);
    EXPECT_EQ(window->DestFileList1->count(), 0);
    EXPECT_EQ(window->Go1->text(), "&Convert ->");
    EXPECT_TRUE(window->ConvertFile1->isReadOnly());
    EXPECT_EQ(window->SrcFilelist1->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Designed places, scaled to the window's font; captioned controls may have grown to the right
    // or down from their designed corner.
    const TFormScale scale(window->font());
    EXPECT_EQ(window->SrcFilelist1->geometry(), scale.Rect(8, 8, 249, 165));
    EXPECT_EQ(window->DestFileList1->geometry(), scale.Rect(364, 8, 249, 165));
    EXPECT_EQ(window->DestDir1->geometry(), scale.Rect(356, 2, 281, 22));
    EXPECT_EQ(window->Go1->pos(), scale.Point(280, 32));
    EXPECT_GE(window->Go1->width(), scale.X(73));
    EXPECT_EQ(window->SavePicFormat1->pos(), scale.Point(232, 220));
    EXPECT_GE(window->SavePicFormat1->height(), scale.Y(85));
    EXPECT_NE(window->MessageBox, nullptr);
    EXPECT_NE(window->ProgressForm, nullptr);
    ExpectIdle();

    // With no destination chosen (a choice is kept as it is made), a new window has none either.
    window->DestDir1->clear();
    // The old window is destroyed first; assigning the new one directly would construct it while
    // the old one still exists.
    window.reset();
    window = std::make_unique<TVesk1>(dialogs);
    EXPECT_TRUE(window->DestDir1->text().isEmpty());
}

// Walks through the target kinds with the preview ticked, then switches the percent fields on and
// off. JPEG alone enables the quality and progression controls, and tkLz alone disables the
// preview box. The tkPng row comes after tkLz, so it also shows that the box is enabled again.
TEST_F(AppTest, TargetKindsEnableTheirOptions)
{
    struct Row {
        TTargetKind kind;
        bool jpegOptions;
        bool preview;
    };
    const Row rows[] = {{tkJpeg, true, true}, {tkBitmap, false, true}, {tkLz, false, false}, {tkPng, false, true}};
    // Ticked once, before the loop: every row then checks that the tick and the image have
    // survived the changes of kind so far.
    window->PreView1->click();
    for (const Row& row : rows) {
        window->SetSavePicFormatIndex(row.kind);
        EXPECT_EQ(window->Progressive1->isEnabled(), row.jpegOptions) << row.kind;
        EXPECT_EQ(window->CompressionQuality1->isEnabled(), row.jpegOptions) << row.kind;
        EXPECT_EQ(window->UpDown1->isEnabled(), row.jpegOptions) << row.kind;
        EXPECT_EQ(window->PreView1->isEnabled(), row.preview) << row.kind;
        // Disabling the preview box keeps its tick and the preview.
        EXPECT_TRUE(window->PreView1->isChecked());
        EXPECT_TRUE(window->Image1->isVisibleTo(window.get()));
    }

    window->AccseptBox->click();
    for (QWidget* control : std::initializer_list<QWidget*>{window->WidthAcc, window->HeightAcc, window->UpDown2, window->UpDown3})
        EXPECT_TRUE(control->isEnabled());
    window->AccseptBox->click();
    EXPECT_FALSE(window->WidthAcc->isEnabled());
}

// Text typed into an edit moves the spinner beside it: 250 is cut to 100, and 37 is taken as it
// is.
TEST_F(AppTest, SpinnersStayInTheirRange)
{
    window->CompressionQuality1->setText("250");
    EXPECT_EQ(window->UpDown1->Position(), 100);
    // Text that is no number leaves the position alone. The 100 expected here is the one left by
    // the step before, so the order of the two matters.
    window->CompressionQuality1->setText("x");
    EXPECT_EQ(window->UpDown1->Position(), 100);
    window->WidthAcc->setText("37");
    EXPECT_EQ(window->UpDown2->Position(), 37);
}

TEST_F(AppTest, OpenDialogOffersTheRegistryFormats)
{
    // One reply for each of the three clicks below: two files, one file, and an empty reply for a
    // cancelled dialog.
    dialogs.FileAnswers = {{"/a/one.bmp", "/a/two.png"}, {"/a/one.bmp"}, {}};
    window->FileSelectBtn->click();
    ASSERT_EQ(dialogs.OpenOptions.size(), 1u);
    // Refers into the recorded options, so it is read only before the next click adds another
    // record.
    const TOpenDialogOptions& options = dialogs.OpenOptions[0];
    // The filter is a row of caption|patterns pairs. The first pair joins all extensions with
    // semicolons, and one pair for each extension follows in the same order.
    EXPECT_EQ(options.Filter,
              "すべてのファイル (*.jpg;*.jpeg;*.dib;*.png;*.bmp;*.ico;*.emf;*.wmf)|"
              "*.jpg;*.jpeg;*.dib;*.png;*.bmp;*.ico;*.emf;*.wmf|"
              "JPEG イメージファイル (*.jpg)|*.jpg|JPEG イメージファイル (*.jpeg)|*.jpeg|"
              "Device Independent Bitmap (*.dib)|*.dib|PNG Format (*.png)|*.png|"
              "ビットマップ (*.bmp)|*.bmp|アイコン (*.ico)|*.ico|"
              "エンハンス メタファイル (*.emf)|*.emf|メタファイル (*.wmf)|*.wmf");
    EXPECT_TRUE(options.AllowMultiSelect && options.FileMustExist && options.PathMustExist && options.HideReadOnly);
    // FilterEntries keeps one entry for each pair and writes the patterns with spaces instead of
    // semicolons. A caption that already names its pattern does not get it twice.
    EXPECT_EQ(FilterEntries(options.Filter).front(),
              "すべてのファイル (*.jpg *.jpeg *.dib *.png *.bmp *.ico *.emf *.wmf)");
    EXPECT_EQ(FilterEntries(options.Filter)[1], "JPEG イメージファイル (*.jpg)");

    window->SetSavePicFormatIndex(tkLz);
    window->FileSelectBtn->click();
    // With the tkLz target the registry's formats do not limit the choice: one pair lets any file
    // through.
    EXPECT_EQ(dialogs.OpenOptions[1].Filter, "All Files(*.*)|*.*");
    window->FileSelectBtn->click();  // cancelled
    // 2 + 1 + 0 files. The second /a/one.bmp is added although the list already holds one.
    EXPECT_EQ(window->SrcFilelist1->count(), 3);
    EXPECT_EQ(window->SrcFilelist1->item(2)->text(), "/a/one.bmp");
}

// Each selected entry gets its own question, in list order, and only those answered with OK go. Of
// four entries, rows 0, 1 and 3 are selected and answered OK, Cancel, OK, so /a/2 (refused) and
// /a/3 (never asked about) remain.
TEST_F(AppTest, DeletionAsksForEachSelectedEntryOnce)
{
    AddSources({"/a/1", "/a/2", "/a/3", "/a/4"});
    for (int row : {0, 1, 3}) window->SrcFilelist1->item(row)->setSelected(true);
    dialogs.Answers = {IDOK, IDCANCEL, IDOK};
    window->SrcFilelist1KeyDown(Qt::Key_Delete);
    EXPECT_EQ(Asked("MessageBox"), (std::vector<std::string>{"/a/1 Delete OK?", "/a/2 Delete OK?", "/a/4 Delete OK?"}));
    EXPECT_EQ(dialogs.Records[0].Caption, "Warning");
    EXPECT_EQ(dialogs.Records[0].Flags, MB_OKCANCEL);
    ASSERT_EQ(window->SrcFilelist1->count(), 2);
    EXPECT_EQ(window->SrcFilelist1->item(0)->text(), "/a/2");
    // A refused entry stays selected even though its row has moved from 1 to 0.
    EXPECT_TRUE(window->SrcFilelist1->item(0)->isSelected());
    EXPECT_EQ(window->SrcFilelist1->item(1)->text(), "/a/3");

    window->SrcFilelist1->clearSelection();
    // Emptied so that the checks below see only new questions: with nothing selected, neither the
    // button nor another key may ask.
    dialogs.Records.clear();
    window->Trash1->click();
    EXPECT_TRUE(dialogs.Records.empty());
    window->SrcFilelist1KeyDown(Qt::Key_A);
    EXPECT_TRUE(dialogs.Records.empty());
}

// The question is about the list as a whole: two entries bring one question, and the third click
// asks again although the list is already empty. The list of results is not touched.
TEST_F(AppTest, ClearingAsksOnceEvenWhenEmpty)
{
    dialogs.Answers = {IDCANCEL, IDOK, IDOK};
    AddSources({"/a/1", "/a/1"});
    window->DestFileList1->addItem("kept");
    window->Clear1->click();
    EXPECT_EQ(window->SrcFilelist1->count(), 2);
    window->Clear1->click();
    EXPECT_EQ(window->SrcFilelist1->count(), 0);
    window->Clear1->click();
    EXPECT_EQ(Asked("MessageBox"), std::vector<std::string>(3, "All List Delete OK?"));
    EXPECT_EQ(window->DestFileList1->count(), 1);
}

TEST_F(AppTest, FolderBrowserStartsFromTheDestinationOrTheFirstSource)
{
    AddSources({"/pics/Cat.gif", "/other/Dog.gif"});
    window->DestDir1->clear();
    // The first browse picks a folder; the other two are cancelled.
    dialogs.FolderAnswers = {std::optional<std::string>("/chosen"), std::nullopt, std::nullopt};
    window->FolderSelectBtn->click();
    EXPECT_EQ(dialogs.BrowseOptions[0].SelectFolder, sfManual);
    // With no destination set, the browser starts in the folder of the first source, written with
    // its trailing slash; the second source plays no part.
    EXPECT_EQ(dialogs.BrowseOptions[0].SelectFolderName, "/pics/");
    EXPECT_EQ(window->DestDir1->text(), "/chosen");
    window->FolderSelectBtn->click();
    EXPECT_EQ(dialogs.BrowseOptions[1].SelectFolderName, "/chosen");
    // A cancelled browse keeps the destination chosen before.
    EXPECT_EQ(window->DestDir1->text(), "/chosen");

    // Nothing chosen and nothing listed: the browser starts from the drives.
    window->DestDir1->clear();
    // A new window starts with an empty source list, which takes away the other starting point.
    // The dialogs stay, so the next browse is record 2.
    window.reset();
    window = std::make_unique<TVesk1>(dialogs);
    window->FolderSelectBtn->click();
    EXPECT_EQ(dialogs.BrowseOptions[2].SelectFolder, sfDrives);

    TBrowseForFolderOptions missing;
    missing.SelectFolder = sfManual;
    missing.SelectFolderName = out.File("no-such-folder");
    // A starting folder that does not exist is replaced by another one, while an existing folder
    // comes back unchanged.
    EXPECT_NE(InitialBrowseFolder(missing), missing.SelectFolderName);
    missing.SelectFolderName = out.File("");
    EXPECT_EQ(InitialBrowseFolder(missing), out.File(""));
}

// A file is loaded when the current row changes while the preview is on. Choosing a row with the
// preview off loads nothing, and neither does ticking the box afterwards.
TEST_F(AppTest, PreviewLoadsTheFocusedEntryWhenShown)
{
    const std::string bitmap = WriteBitmap("a.bmp", 7, 5);
    AddSources({bitmap, in.File("missing.bmp"), in.File("b.xyz")});
    window->SrcFilelist1->setCurrentRow(0);
    EXPECT_EQ(window->Image1->Picture().Graphic(), nullptr);

    window->PreView1->click();
    EXPECT_TRUE(window->Image1->isVisibleTo(window.get()));
    EXPECT_EQ(window->Image1->Picture().Graphic(), nullptr);
    // Row 0 is already current, and setting it again would signal no change. The detour over row 1
    // makes it a change, and the missing file there accounts for the one message expected below.
    window->SrcFilelist1->setCurrentRow(1);
    window->SrcFilelist1->setCurrentRow(0);
    EXPECT_EQ(window->Image1->Picture().Width(), 7);
    EXPECT_EQ(Asked("ShowException"), std::vector<std::string>{"ファイル " + in.File("missing.bmp") + " は開けません."});

    window->SrcFilelist1->setCurrentRow(2);
    EXPECT_EQ(Asked("ShowException").back(), "拡張子 .xyz の画像形式は処理できません.");
    // A failed load leaves the last good picture in place.
    EXPECT_EQ(window->Image1->Picture().Width(), 7);

    // Row 1 failed with a message earlier; under tkLz the same row stays silent, because nothing
    // is loaded for preview.
    window->SetSavePicFormatIndex(tkLz);
    dialogs.Records.clear();
    window->SrcFilelist1->setCurrentRow(1);
    EXPECT_TRUE(dialogs.Records.empty());
}

// The entry that takes the focus after a deletion was not chosen by the user.
TEST_F(AppTest, DeletingTheCurrentEntryPreviewsNothing)
{
    // The second file is missing on purpose: loading it would record a ShowException, which gives
    // away an unwanted preview.
    AddSources({WriteBitmap("a.bmp", 7, 5), in.File("missing.bmp")});
    window->PreView1->click();
    window->SrcFilelist1->setCurrentRow(0);
    ASSERT_EQ(window->Image1->Picture().Width(), 7);
    dialogs.Answers = {IDOK};
    // setCurrentRow has also selected row 0, so this is the entry the button deletes.
    window->Trash1->click();
    ASSERT_EQ(window->SrcFilelist1->count(), 1);
    // The missing file has moved up into row 0 and is now the current entry.
    EXPECT_EQ(window->SrcFilelist1->currentRow(), 0);
    // The streamed text is evaluated only when the expectation fails, so [0] is not reached on an
    // empty list.
    EXPECT_TRUE(Asked("ShowException").empty()) << "the next entry was loaded: " << Asked("ShowException")[0];
    EXPECT_EQ(window->Image1->Picture().Width(), 7);

    // Choosing it afterwards previews it.
    window->SrcFilelist1->setCurrentRow(-1);
    // The row already is 0 after the deletion; only the step through -1 makes this a change that
    // triggers the preview.
    window->SrcFilelist1->setCurrentRow(0);
    EXPECT_EQ(Asked("ShowException").size(), 1u);
}
