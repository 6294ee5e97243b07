#include "ProgressBar.h"

#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include "CaptionFit.h"
#include "FormScale.h"
#include "Translate.h"

TProgressForm::TProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      ProgressBar1(new QProgressBar(this)),
      BitBtn1(new QPushButton(QString::fromUtf8(Tr("TProgressForm", "キャンセル")), this))
{
    setWindowTitle(QString::fromUtf8(Tr("TProgressForm", "読込み中・・・")));
    // A dialog is a window of its own and does not inherit its owner's font by itself; it is
    // designed in the main window's font.
    if (parent != nullptr) setFont(parent->font());
    setFixedSize(TFormScale(font()).Size(331, 82));
    PlaceDesigned(ProgressBar1, 0, 0, 331, 23);
    ProgressBar1->setRange(0, 100);
    PlaceDesigned(BitBtn1, 112, 48, 93, 25);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    FitCaptions(this);
}
