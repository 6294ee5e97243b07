// The main window: the source list, the destination folder, the target kind and its options, and
// the conversion run that turns every source into one target file.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Conversion.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "NameTemplate.h"
#include "Presets.h"
#include "RunTally.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;
class QWidget;
class TFileListBox;
class TImage;
class TMessageBox;
class TPicture;
class TProgressForm;
class TSPIs;
class TUpDown;

// The caption of the program's plain messages and error reports: the program file's name, every
// letter after the first in lower case, as the platform titles an application.
constexpr const char* ApplicationTitle = "Veskconv";

// The text of the box that ends the program when its start fails.
std::string ApplicationErrorText(const Exception& error, const std::string& programName);

// The continue flag of a run: 1 lets a run go on, 0 asks it to stop before its next file.
extern uint8_t ConvContinue;

// Whether a writer lets the run go on after its file.
enum class TRunStep { GoOn, Stop };

// The metadata and colour choices as the words the command line and presets take for them.
const char* MetadataWord(TMetadataChoice choice);
std::optional<TMetadataChoice> MetadataChoiceNamed(std::string_view word);
const char* ColourWord(TColourChoice choice);
std::optional<TColourChoice> ColourChoiceNamed(std::string_view word);

class TVesk1 : public QMainWindow {
public:
    // Creates the controls and, before the window is shown, lets the plug-in collection search
    // its folders and register its formats.
    explicit TVesk1(TDialogs& dialogs);
    ~TVesk1() override;

    // Toolbar strip and its controls.
    QWidget* Panel3;
    QToolButton* FileSelectBtn;
    QToolButton* Trash1;
    QToolButton* Clear1;
    QToolButton* Go2;
    QToolButton* FolderSelectBtn;
    QLineEdit* DestDir1;
    // What the targets keep of their sources' metadata: a menu of TMetadataChoice, in order.
    QToolButton* MetadataBtn;
    std::vector<QAction*> MetadataActions;
    // What becomes of colour profiles: a menu of TColourChoice, in order.
    QToolButton* ColourBtn;
    std::vector<QAction*> ColourActions;
    // The background of targets without transparency: a menu of colours.
    QToolButton* BackgroundBtn;
    // Presets: the choices saved under a name, and the saved ones to load (the command line's
    // --preset reads the same files).
    QToolButton* PresetBtn;
    // Adds a folder's pictures, as a drop of the folder does.
    QToolButton* AddFolderBtn;
    // Asks the template the targets are named by; shown pressed while one is in use.
    QToolButton* NameTemplateBtn;
    // The main panel and its controls.
    QFrame* Panel1;
    TFileListBox* SrcFilelist1;
    // Whether a folder added to the list brings its whole tree, whose sub-folders the run then
    // mirrors below the destination; under the list it fills.
    QCheckBox* SubFolders1;
    QListWidget* DestFileList1;
    QPushButton* Go1;
    QPushButton* ConvCancel;
    QCheckBox* ErrNonStop;
    QCheckBox* ExistIgnore;
    QLineEdit* ConvertFile1;
    QFrame* Panel2;
    TImage* Image1;
    QCheckBox* PreView1;
    QGroupBox* SavePicFormat1;
    // The item after the four designed ones: the group has no room left at the designed size, so
    // it stands beside the group, level with its last item, and is exclusive with the four.
    static constexpr int MoreFormatsItem = 4;
    std::vector<QRadioButton*> SavePicFormatItems;
    // The fifth item of the group: the targets beyond the four designed ones, listed beside it.
    QComboBox* MoreFormats1;
    QCheckBox* Progressive1;
    // Whether the further targets that can keep every pixel exactly do.
    QCheckBox* Lossless1;
    QLineEdit* CompressionQuality1;
    TUpDown* UpDown1;
    QCheckBox* AccseptBox;
    QLabel* Label1;
    QLineEdit* WidthAcc;
    TUpDown* UpDown2;
    QLabel* Label2;
    QLineEdit* HeightAcc;
    TUpDown* UpDown3;
    // The status bar: "n / m" files of the running (or last) run handled, and a bar.
    QStatusBar* StatusBar1;
    QLabel* RunCount1;
    QProgressBar* RunProgress1;

    // Forms created with the window.
    TMessageBox* MessageBox;
    TProgressForm* ProgressForm;
    std::unique_ptr<TSPIs> SPIs1;
    TBrowseForFolderOptions SHBrowseForFolderEx1;

    int SavePicFormatIndex() const;
    void SetSavePicFormatIndex(int index);
    // The target the group's choice names: its item's kind, or the listed one for the fifth item.
    TTargetKind ChosenTargetKind() const;
    // Chooses a target by its kind's number, as the settings keep it; false, with the choice
    // kept, for a number the window has no target of.
    bool ChooseTargetKind(int kind);
    TMetadataChoice MetadataChoice() const;
    void SetMetadataChoice(TMetadataChoice choice);
    TColourChoice ColourChoice() const;
    void SetColourChoice(TColourChoice choice);
    TRgb Background() const { return background_; }
    void SetBackground(TRgb colour);

    // Commands.
    void Go1Click();
    void ConvCancelClick();
    void SavePicFormat1Click();
    void AccseptBoxClick();
    void FileSelectBtnClick();
    void FileDrop1FileDrop(const std::vector<std::string>& paths);
    // Adds the files a file manager's "Open with" names, like a drop.
    void OpenCommandLineFiles(const QStringList& arguments);
    void Trush1Click();
    void SrcFilelist1KeyDown(int key);
    void Clear1Click();
    void PreView1Click();
    void SrcFilelist1Click();
    void FolderSelectBtnClick();
    void AddFolderBtnClick();
    // Asks the name template; an empty one names the targets after their sources again, one that
    // cannot be used is refused with the reason and the template in use kept.
    void NameTemplateBtnClick();
    // The template in use; empty when the targets are named after their sources.
    std::string NameTemplateText() const;
    void Image1Progress(TProgressStage stage, uint8_t percentDone);
    // Asks a name and saves the choices as that preset.
    void SavePresetClick();
    // Sets the choices as the preset says, those it leaves out as the command line's defaults, so
    // that the window converts as `veskconv-cli --preset NAME` does. A damaged preset changes nothing.
    void LoadPreset(const std::string& name);
    // The choices that take part in converting to the chosen target, as a preset keeps them.
    TPresetEntries PresetEntries() const;

    // Writers, one file each.
    TRunStep SaveAsJpeg(const std::string& source, const std::string& target);
    TRunStep SaveAsPng(const std::string& source, const std::string& target);
    TRunStep SaveAsMoreTarget(const std::string& source, const std::string& target, TTargetKind kind);
    void LzUnCompressAll();

    // The target path of a source: the destination text, a separator, and the source's name with
    // the target kind's extension.
    std::string TargetPathOf(const std::string& source, const std::string& extension) const;
    // The index-th source's target in a run to kind: in its mirrored sub-folder below the
    // destination, named by the template when one is in use. Raises when the template cannot name it.
    std::string RunTargetOf(int index, TTargetKind kind);

    // Handles pending events once without waiting (the window's chance to react between files).
    std::function<void()> ProcessOneMessage;
    // Repaints a control at once.
    std::function<void(QWidget*)> ImmediateUpdate;

protected:
    // Closing the window during a run cancels the run.
    void closeEvent(QCloseEvent* event) override;
    // Ctrl+O adds files; Esc cancels a run.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A source of the list: its path and the sub-folder below the destination its target goes in.
    struct TListSource {
        std::string Path;
        std::string SubFolder;
    };

    void CreatePanel3();
    void CreateMetadataButton();
    void CreateColourButtons();
    void CreatePresetButton();
    void CreateTreeControls();
    // Puts a source into the list with the sub-folder of the tree it came from ("" or "a/b/").
    void AddListSource(const std::string& path, const std::string& subFolder);
    std::vector<TListSource> ListedSources() const;
    // Makes the folders between the destination and target. The destination itself is the user's
    // to make: a missing one fails the files as it always did.
    std::optional<std::string> MakeSubFoldersOf(const std::string& target) const;
    // Uses the template, none for an empty text; raises ENameTemplate for one that cannot be used.
    void UseNameTemplate(const std::string& text);
    // The menu lists the presets there are when it opens.
    void FillPresetMenu();
    // A request with the window's choices for every target.
    TConversionRequest RequestFor(const std::string& source, const std::string& target, TTargetKind kind) const;
    // As RequestFor, with the size the window gives targets of kind.
    TConversionRequest SizedRequestFor(const std::string& source, const std::string& target, TTargetKind kind) const;
    void CreatePanel1();
    void CreateOptions();
    void CreateMoreTargets();
    // Converts with the request's choices; the target is listed, or the failure box shown.
    TRunStep ConvertListed(const TConversionRequest& request);
    void CreateStatusBar1();
    void Connect();
    // Runs a command; an error that leaves it goes to the standard error report.
    void Guard(const std::function<void()>& command);
    bool DestinationChosen();
    // The destination typed, a relative one taken from the home folder and shown whole.
    std::string AbsoluteDestination();
    bool DestinationReady();
    // Keys the whole window answers, the tab order and what a screen reader says of the fields.
    void SetUpKeyboard();
    void RunPictureTargets();
    TTargetKind PictureTargetKind() const;
    void ConvertOneFile(int index, int& refreshCounter, bool& stop);
    bool SettleExistingTarget(const std::string& target, bool& stop);
    void ConvertToBitmap(const std::string& source, const std::string& target, bool& stop);
    // Counts the failure; when asked, shows the failure box with the error's reason on its second
    // line, whose Cancel stops the run.
    TRunStep FileFailed(const std::string& source, const std::string& target,
                        const std::exception& error, bool ask);
    void ShowRunSummary(int count);
    // A new run of total files: its tally starts empty and the status bar shows "0 / total".
    void BeginRunCount(int total);
    // Shows the files the run has handled (converted, skipped or failed) of the files in it.
    void ShowRunCount();
    // Converts one file on a worker thread with a picture of its own while the window keeps
    // handling its events; the picture it loaded then becomes the preview's, as if the preview
    // had loaded it. Widgets are read before, and written after, on the window's thread.
    void ConvertOffThread(const TConversionRequest& request);
    // Hands the loading progress of a picture on the worker to Image1Progress on this thread.
    TProgressEvent ProgressOnWindowThread();
    // The index-th source of the list as the run started with it.
    std::string SourceAt(int index) const;
    // Why source may not write target: an earlier source of the run has; none when none has.
    std::optional<std::string> TargetTakenBy(const std::string& source, const std::string& target);
    void DropProgressForm();
    void EndRun();
    void FlushRun();
    void SaveSettings() const;
    void RestoreSettings();
    // Every choice is written as it is made, so that a program killed before its window closes
    // loses none; connected once the restored values are in place.
    void SaveSettingsOnChange();

    TDialogs& dialogs_;
    bool running_ = false;
    // The window was closed during the run: the run ends before its next file, asking nothing.
    bool closedDuringRun_ = false;
    TRunTally tally_;
    TRgb background_;
    int runTotal_ = 0;
    // The source list as the run started: a list changed during the run does not change it.
    std::vector<TListSource> runSources_;
    // The template the targets are named by; none names them after their sources.
    std::optional<TNameTemplate> nameTemplate_;
    // The folder the open dialog last took files from; where it starts next.
    std::string openFolder_;
    // The targets of the run's files so far, each with the source it belongs to.
    std::map<std::string, std::string> runTargets_;
};
