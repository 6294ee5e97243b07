#include "ProgressBar.h"

#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

TProgressForm::TProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      ProgressBar1(new QProgressBar(this)),
      BitBtn1(new QPushButton(QString::fromUtf8("キャンセル"), this))
{
    setWindowTitle(QString::fromUtf8("読込み中・・・"));
    setFixedSize(331, 82);
    ProgressBar1->setGeometry(0, 0, 331, 23);
    ProgressBar1->setRange(0, 100);
    BitBtn1->setGeometry(112, 48, 93, 25);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
}
