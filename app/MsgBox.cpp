#include "MsgBox.h"

#include <algorithm>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "CaptionFit.h"
#include "FormScale.h"
#include "Translate.h"

TMessageBox::TMessageBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      Message(new QLabel(this)),
      BitBtn1(new QPushButton("OK", this)),
      BitBtn2(new QPushButton(QString::fromUtf8(Tr("TMessageBox", "中止")), this)),
      BitBtn3(new QPushButton(QString::fromUtf8(Tr("TMessageBox", "無視(&I)")), this))
{
    setWindowTitle("MessageBox");
    // A dialog is a window of its own and does not inherit its owner's font by itself; it is
    // designed in the main window's font.
    if (parent != nullptr) setFont(parent->font());
    setFixedSize(TFormScale(font()).Size(321, 99));
    move(256, 188);
    PlaceDesigned(Message, 20, 16, 289, 21);
    Message->setWordWrap(false);
    PlaceDesigned(BitBtn1, 28, 64, 75, 25);
    PlaceDesigned(BitBtn2, 128, 64, 75, 25);
    PlaceDesigned(BitBtn3, 228, 64, 75, 25);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    BitBtn3->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);
    BitBtn2->setAutoDefault(false);
    BitBtn3->setAutoDefault(false);
    FitCaptions(this);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

void TMessageBox::SetTargetExists(const QString& target)
{
    const QString question = QStringLiteral(" File Exsists. Overwrite?");
    const QFontMetrics metrics = Message->fontMetrics();
    const int roomForPath =
        std::max(0, Message->contentsRect().width() - metrics.horizontalAdvance(question));
    Message->setText(metrics.elidedText(target, Qt::ElideMiddle, roomForPath) + question);
    Message->setToolTip(target);
}

// The close box answers 2; Esc is the ignore button's key.
void TMessageBox::reject()
{
    done(2);
}

void TMessageBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        BitBtn3Click();
        return;
    }
    QDialog::keyPressEvent(event);
}
