/*
 * Builds the main window, connects its controls to command methods and carries out those that edit
 * the source list, choose the target's options and show the preview. The checked target item
 * decides which options are enabled, what the open dialog offers and whether a preview may load.
 * Most commands run through Guard, which reports an error instead of letting it reach Qt.
 * Cancelling only clears the global ConvContinue, which a run has to look at.
 */
#include "VeskC.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "CaptionFit.h"
#include "Controls.h"
#include "Exceptions.h"
#include "FileFormats.h"
#include "FormScale.h"
#include "MsgBox.h"
#include "Paths.h"
#include "ProgressBar.h"
#include "SourcePaths.h"
#include "SPIs.h"
#include "TargetWriters.h"
#include "Translate.h"
#include "UpDown.h"

uint8_t ConvContinue = 1;

// A translation of the text must keep its four placeholders in this order: class name, program
// name, address, message.
std::string ApplicationErrorText(const Exception& error, const std::string& programName)
{
    // The failure has no code address here; the box keeps its place in the text.
    return Format(Tr("TVesk1", "%sがモジュール %s の %p で発生しました。\n%s"), error.ClassName(),
                  programName.c_str(), static_cast<const void*>(nullptr),
                  ErrorReportText(error.Message()).c_str());
}

namespace {

QString Text(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The window's font family: the Japanese proportional Gothic when installed, else a CJK font
// that covers the same texts. Its size is the design's 12 px, or the desktop's font size when the
// user chose a larger one; the forms scale their geometry to it.
QFont WindowFont(const char* family)
{
    QFont font;
    font.setFamilies({QString::fromUtf8(family), "MS PGothic", "Noto Sans CJK JP", "Noto Sans CJK SC"});
    // QFontInfo gives real pixels, where QFont::pixelSize() is -1 for a font set in points. A
    // desktop size of 16 px gives 16, one of 10 px gives 12.
    font.setPixelSize(std::max(12, QFontInfo(QFont()).pixelSize()));
    return font;
}

QToolButton* ToolButton(QWidget* parent, int left, QStyle::StandardPixmap picture, const char* tip)
{
    auto* button = new QToolButton(parent);
    PlaceDesigned(button, left, 2, 23, 22);
    button->setIcon(parent->style()->standardIcon(picture));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    return button;
}

QCheckBox* CheckBox(QWidget* parent, const char* caption, int left, int top, int width, int height)
{
    auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
    PlaceDesigned(box, left, top, width, height);
    return box;
}

QLineEdit* Edit(QWidget* parent, const char* text, int left, int top, int width, int height)
{
    auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
    PlaceDesigned(edit, left, top, width, height);
    return edit;
}

}  // namespace

// Keeps dialogs by reference, so it must outlive the window. The font is set before anything is
// sized, because TFormScale measures by it and child widgets inherit it. Captions are fitted and
// signals connected only after the Create methods have made the controls.
TVesk1::TVesk1(TDialogs& dialogs) : dialogs_(dialogs)
{
    SPIs1 = std::make_unique<TSPIs>();
    // Not the current folder: opening the program inside a folder of downloads must not run code
    // from it.
    SPIs1->SearchOptions = {spsSusieDir, spsAppDir, spsSystemDir, spsWindowsDir};
    SPIs1->AfterLoad();
    setWindowTitle("Vesk's Graphic Converter");
    setFont(WindowFont("ＭＳ Ｐゴシック"));
    // The outer size is 649 x 380 with the frame of the desktop it was designed on.
    resize(TFormScale(font()).Size(641, 353));
    auto* client = new QWidget(this);
    setCentralWidget(client);
    CreatePanel3();
    CreatePanel1();
    CreateTreeControls();
    CreateOptions();
    CreateStatusBar1();
    FitCaptions(this);
    MessageBox = new TMessageBox(this);
    ProgressForm = new TProgressForm(this);
    // Other handlers run inside this call, so ConvContinue may have become 0 by the time it
    // returns.
    ProcessOneMessage = [] { QCoreApplication::processEvents(); };
    ImmediateUpdate = [](QWidget* control) { control->repaint(); };
    Connect();
    SetUpKeyboard();
    // Comes before SaveSettingsOnChange, so that putting the old values back does not write them
    // out again.
    RestoreSettings();
    SaveSettingsOnChange();
    ConvContinue = 1;
}

// Defined here, where SPIs.h is included: the header only declares TSPIs, and the unique_ptr needs
// the complete type to delete it.
TVesk1::~TVesk1() = default;

void TVesk1::CreatePanel3()
{
    Panel3 = new QWidget(centralWidget());
    PlaceDesigned(Panel3, 0, 0, 641, 29);
    FileSelectBtn = ToolButton(Panel3, 8, QStyle::SP_DialogOpenButton, Tr("TVesk1", "Add files"));
    Trash1 = ToolButton(Panel3, 39, QStyle::SP_TrashIcon, Tr("TVesk1", "Delete selected files"));
    // Touches its neighbour: 39 plus the button width of 23 is 62.
    Clear1 = ToolButton(Panel3, 62, QStyle::SP_DialogResetButton, Tr("TVesk1", "Clear the list"));
    Go2 = ToolButton(Panel3, 269, QStyle::SP_MediaPlay, Tr("TVesk1", "Convert"));
    FolderSelectBtn =
        ToolButton(Panel3, 325, QStyle::SP_DirOpenIcon, Tr("TVesk1", "Choose the destination folder"));
    DestDir1 = Edit(Panel3, "", 356, 2, 281, 22);
    CreateMetadataButton();
    CreateColourButtons();
    CreatePresetButton();
}

void TVesk1::CreatePanel1()
{
    Panel1 = new QFrame(centralWidget());
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The 29 of Panel3 and these 324 make up the window's design height of 353.
    PlaceDesigned(Panel1, 0, 29, 641, 324);

    SrcFilelist1 = new TFileListBox(Panel1);
    PlaceDesigned(SrcFilelist1, 8, 8, 249, 165);
    SrcFilelist1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DestFileList1 = new QListWidget(Panel1);
    PlaceDesigned(DestFileList1, 364, 8, 249, 165);
    DestFileList1->setSelectionMode(QAbstractItemView::SingleSelection);

    Go1 = new QPushButton("&Convert ->", Panel1);
    PlaceDesigned(Go1, 280, 32, 73, 25);
    Go1->setFont(WindowFont("ＭＳ Ｐ明朝"));
    // Blue while it can be pressed; greyed as other controls while a run goes on.
    Go1->setStyleSheet("QPushButton:enabled { color: blue; }");
    ConvCancel = new QPushButton("Cancel", Panel1);
    PlaceDesigned(ConvCancel, 280, 108, 75, 21);
    ConvCancel->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    ConvCancel->setEnabled(false);
    ErrNonStop = CheckBox(Panel1, "Error Nonstop", 268, 144, 93, 17);
    ExistIgnore = CheckBox(Panel1, "Exist Ignore", 268, 164, 97, 17);
    ConvertFile1 = Edit(Panel1, "", 160, 196, 325, 20);
    ConvertFile1->setReadOnly(true);

    Panel2 = new QFrame(Panel1);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PlaceDesigned(Panel2, 8, 193, 113, 109);
    Image1 = new TImage(Panel2);
    PlaceDesigned(Image1, 1, 1, 111, 107);
    // Hidden to match the unticked PreView1; PreView1Click keeps the two in step.
    Image1->setVisible(false);
    PreView1 = CheckBox(Panel1, "&Preview", 144, 260, 65, 17);
}

void TVesk1::CreateOptions()
{
    SavePicFormat1 = new QGroupBox(" Convert Format ", Panel1);
    PlaceDesigned(SavePicFormat1, 232, 220, 125, 85);
    // An item's index is compared with tkJpeg and tkLz and looked up by tkBitmap, so the captions
    // must stay in the order of those kinds.
    const char* items[] = {"JPEG Compress", "Windows Bitmap", "LzUnCompress", "PNG Compress"};
    for (int i = 0; i < 4; ++i) {
        auto* item = new QRadioButton(items[i], SavePicFormat1);
        // The tops are 15, 31, 47 and 63; at 16 high the rows touch and end at 79, inside the
        // box's 85.
        PlaceDesigned(item, 8, 15 + 16 * i, 110, 16);
        SavePicFormatItems.push_back(item);
    }
    SavePicFormatItems[tkBitmap]->setChecked(true);
    // Has to follow the loop, because MoreFormatsItem is 4, the index after the four items made
    // there.
    CreateMoreTargets();

    Progressive1 = CheckBox(Panel1, "Progressive", 372, 228, 93, 21);
    // Progressive, quality and lossless start disabled by hand to suit the bitmap target checked
    // above; checking an item in code emits no clicked signal that would run SavePicFormat1Click.
    Progressive1->setEnabled(false);
    CompressionQuality1 = Edit(Panel1, "80", 372, 256, 33, 20);
    CompressionQuality1->setEnabled(false);
    UpDown1 = new TUpDown(Panel1, CompressionQuality1, 5, 100, 80);
    PlaceDesigned(UpDown1, 405, 256, 15, 20);
    UpDown1->setEnabled(false);
    // Beside the quality it replaces.
    Lossless1 = CheckBox(Panel1, Tr("TVesk1", "Lossless"), 426, 258, 85, 17);
    Lossless1->setToolTip(Tr("TVesk1", "Keep every pixel exactly (WebP, AVIF and JPEG XL targets)"));
    Lossless1->setEnabled(false);

    AccseptBox = CheckBox(Panel1, "Accsept Change", 516, 212, 101, 17);
    Label1 = new QLabel("Width", Panel1);
    PlaceDesigned(Label1, 528, 240);
    WidthAcc = Edit(Panel1, "100", 564, 236, 37, 20);
    WidthAcc->setEnabled(false);
    UpDown2 = new TUpDown(Panel1, WidthAcc, 0, 100, 100);
    PlaceDesigned(UpDown2, 601, 236, 15, 20);
    UpDown2->setEnabled(false);
    Label2 = new QLabel("Height", Panel1);
    PlaceDesigned(Label2, 528, 268);
    HeightAcc = Edit(Panel1, "100", 564, 264, 37, 20);
    HeightAcc->setEnabled(false);
    UpDown3 = new TUpDown(Panel1, HeightAcc, 0, 100, 100);
    PlaceDesigned(UpDown3, 601, 264, 15, 20);
    UpDown3->setEnabled(false);
}

void TVesk1::Connect()
{
    // Makes a slot from a method: the inner lambda takes no arguments, so Qt drops those of the
    // signal, such as the new row. It holds handler by value because it runs long after command
    // has returned.
    const auto command = [this](void (TVesk1::*handler)()) {
        return [this, handler] { Guard([this, handler] { (this->*handler)(); }); };
    };
    connect(Go1, &QPushButton::clicked, this, command(&TVesk1::Go1Click));
    connect(Go2, &QToolButton::clicked, this, command(&TVesk1::Go1Click));
    connect(ConvCancel, &QPushButton::clicked, this, command(&TVesk1::ConvCancelClick));
    for (QRadioButton* item : SavePicFormatItems)
        connect(item, &QRadioButton::clicked, this, command(&TVesk1::SavePicFormat1Click));
    // Picking a further target chooses the item that stands for them.
    connect(MoreFormats1, &QComboBox::activated, this, [this] { SetSavePicFormatIndex(MoreFormatsItem); });
    // The quality field depends on this box too, so a click works out the enabled states anew.
    connect(Lossless1, &QCheckBox::clicked, this, command(&TVesk1::SavePicFormat1Click));
    connect(AccseptBox, &QCheckBox::clicked, this, command(&TVesk1::AccseptBoxClick));
    connect(FileSelectBtn, &QToolButton::clicked, this, command(&TVesk1::FileSelectBtnClick));
    connect(Trash1, &QToolButton::clicked, this, command(&TVesk1::Trush1Click));
    connect(Clear1, &QToolButton::clicked, this, command(&TVesk1::Clear1Click));
    connect(PreView1, &QCheckBox::clicked, this, command(&TVesk1::PreView1Click));
    connect(FolderSelectBtn, &QToolButton::clicked, this, command(&TVesk1::FolderSelectBtnClick));
    connect(AddFolderBtn, &QToolButton::clicked, this, command(&TVesk1::AddFolderBtnClick));
    connect(NameTemplateBtn, &QToolButton::clicked, this, command(&TVesk1::NameTemplateBtnClick));
    connect(SrcFilelist1, &QListWidget::currentRowChanged, this, command(&TVesk1::SrcFilelist1Click));
    SrcFilelist1->OnFileDrop = [this](const std::vector<std::string>& paths, QPoint) {
        Guard([this, &paths] { FileDrop1FileDrop(paths); });
    };
    SrcFilelist1->OnKeyDown = [this](int key) { Guard([this, key] { SrcFilelist1KeyDown(key); }); };
    Image1->OnProgress = [this](TObject*, TProgressStage stage, uint8_t percent, bool,
                                const TRect&, const std::string&) { Image1Progress(stage, percent); };
}

// Exceptions must not pass through Qt's event loop, so a command called from a signal ends here at
// the latest. Only std::exception and its descendants are caught.
void TVesk1::Guard(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& error) {
        dialogs_.ShowException(error);
    }
}

int TVesk1::SavePicFormatIndex() const
{
    // The items are exclusive, so the first checked one is the answer; -1 means that none is
    // checked.
    for (size_t i = 0; i < SavePicFormatItems.size(); ++i)
        if (SavePicFormatItems[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

// The index must be that of an existing item: -1 from SavePicFormatIndex may not be passed back.
// The click handler is called directly because setChecked emits no clicked signal.
void TVesk1::SetSavePicFormatIndex(int index)
{
    SavePicFormatItems[static_cast<size_t>(index)]->setChecked(true);
    SavePicFormat1Click();
}

void TVesk1::ConvCancelClick()
{
    ConvContinue = 0;
    // Greyed at once, so the request shows as taken and cannot be repeated.
    ConvCancel->setEnabled(false);
}

void TVesk1::SavePicFormat1Click()
{
    const int item = SavePicFormatIndex();
    const bool jpeg = item == tkJpeg;
    const bool more = item == MoreFormatsItem;
    Progressive1->setEnabled(jpeg);
    // Set before lossy is worked out, which reads this box's enabled state.
    Lossless1->setEnabled(more && TakesOption(TargetWriterOf(ChosenTargetKind()), "--lossless"));
    // A tick left from an earlier target counts only while the box is enabled. A further target
    // that takes "--lossless" loses its quality field when the box is ticked; one that does not
    // take it keeps the field, ticked or not.
    const bool lossy = jpeg || (more && !(Lossless1->isEnabled() && Lossless1->isChecked()));
    CompressionQuality1->setEnabled(lossy);
    UpDown1->setEnabled(lossy);
    // SrcFilelist1Click checks this state as well as the tick, so nothing is loaded for preview
    // while tkLz is chosen.
    PreView1->setEnabled(item != tkLz);
}

void TVesk1::AccseptBoxClick()
{
    const bool resize = AccseptBox->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{WidthAcc, HeightAcc, UpDown2, UpDown3})
        control->setEnabled(resize);
}

void TVesk1::FileSelectBtnClick()
{
    TOpenDialogOptions options;
    options.Filter = SavePicFormatIndex() == tkLz ? "All Files(*.*)|*.*"
                                                  : FormatRegistry().PictureFilter(&TGraphic::Class);
    options.AllowMultiSelect = true;
    options.FileMustExist = true;
    options.PathMustExist = true;
    options.HideReadOnly = true;
    options.Sizable = true;
    // The dialog starts where files were last taken from, in this session or an earlier one.
    options.InitialDir = openFolder_;
    const std::vector<std::string> paths = dialogs_.OpenFiles(options);
    for (const std::string& path : paths) SrcFilelist1->addItem(Text(path));
    // A dialog that returns no files leaves the remembered folder and the saved settings as they
    // were.
    if (paths.empty()) return;
    openFolder_ = ExtractFilePath(paths.front());
    SaveSettings();
}

void TVesk1::OpenCommandLineFiles(const QStringList& arguments)
{
    // Relative names are taken from the process's current folder at this moment, so nothing may
    // change that folder beforehand.
    FileDrop1FileDrop(CommandLinePaths(arguments, QDir::currentPath()));
}

void TVesk1::Trush1Click()
{
    if (SrcFilelist1->selectedItems().isEmpty()) return;
    int row = 0;
    // The row advances only past an entry that stays. With B and C selected in A, B, C, removing B
    // moves C into row 1, where it is asked about next; refusing B keeps it and goes on to row 2.
    while (row < SrcFilelist1->count()) {
        QListWidgetItem* entry = SrcFilelist1->item(row);
        if (!entry->isSelected()) {
            ++row;
            continue;
        }
        const std::string text = entry->text().toStdString();
        if (dialogs_.MessageBox(Format("%s Delete OK?", text.c_str()), "Warning", MB_OKCANCEL) != IDOK) {
            ++row;
            continue;
        }
        // The entry that takes the focus was not chosen by the user: it is not previewed.
        const QSignalBlocker quiet(SrcFilelist1);
        // takeItem hands the entry over to the caller, so it has to be deleted here.
        delete SrcFilelist1->takeItem(row);
    }
}

void TVesk1::SrcFilelist1KeyDown(int key)
{
    if (key == Qt::Key_Delete) Trush1Click();
}

void TVesk1::Clear1Click()
{
    // Clearing can change the current row and so call SrcFilelist1Click, whose checks for an empty
    // list and a missing current item cover that.
    if (dialogs_.MessageBox("All List Delete OK?", "Warning", MB_OKCANCEL) == IDOK) SrcFilelist1->clear();
}

void TVesk1::PreView1Click()
{
    Image1->setVisible(PreView1->isChecked());
}

void TVesk1::SrcFilelist1Click()
{
    if (SrcFilelist1->count() == 0 || !PreView1->isEnabled() || !PreView1->isChecked()) return;
    const QListWidgetItem* focused = SrcFilelist1->currentItem();
    if (focused == nullptr) return;
    // An error raised while loading leaves this method and is shown by Guard when a row change
    // started it.
    Image1->Picture().LoadFromFile(focused->text().toStdString());
}

void TVesk1::FolderSelectBtnClick()
{
    // The dialog starts at the destination already typed, or else at the folder of the first
    // source. With neither, the options keep what an earlier call left in them, since they are a
    // member.
    if (DestDir1->text().isEmpty() && SrcFilelist1->count() > 0) {
        SHBrowseForFolderEx1.SelectFolder = sfManual;
        SHBrowseForFolderEx1.SelectFolderName = ExtractFilePath(SrcFilelist1->item(0)->text().toStdString());
    } else if (!DestDir1->text().isEmpty()) {
        SHBrowseForFolderEx1.SelectFolder = sfManual;
        SHBrowseForFolderEx1.SelectFolderName = DestDir1->text().toStdString();
    }
    const QPoint corner = centralWidget()->mapToGlobal(QPoint(0, 0));
    SHBrowseForFolderEx1.Position = {corner.x(), corner.y()};
    // No folder returned means no choice was made, and the destination text stays.
    if (const auto folder = dialogs_.BrowseForFolder(SHBrowseForFolderEx1)) DestDir1->setText(Text(*folder));
}

void TVesk1::Image1Progress(TProgressStage stage, uint8_t percentDone)
{
    // The ending stage is passed over, so the bar keeps the last percentage reported before it.
    // The form may be gone, hence the null check.
    if (ProgressForm == nullptr || stage == psEnding) return;
    ProgressForm->ProgressBar1->setValue(percentDone);
}
