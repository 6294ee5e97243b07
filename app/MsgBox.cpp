#include "MsgBox.h"

#include <algorithm>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "CaptionFit.h"
#include "FormScale.h"
#include "Translate.h"

namespace {

// The designed dialog and its label, in designed units.
constexpr int DesignedWidth = 321;
constexpr int DesignedHeight = 99;
constexpr int DesignedLabelWidth = 289;
// Kept clear between a widened dialog and the screen's edges.
constexpr int DialogScreenMargin = 16;

}  // namespace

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
    setFixedSize(TFormScale(font()).Size(DesignedWidth, DesignedHeight));
    move(256, 188);
    PlaceDesigned(Message, 20, 16, DesignedLabelWidth, 21);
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

namespace {

// The room a screen leaves a dialog: its available width less a margin on each side.
int ScreenRoom(const QWidget& dialog)
{
    const QScreen* screen = dialog.parentWidget() != nullptr ? dialog.parentWidget()->screen() : dialog.screen();
    if (screen == nullptr) return 0;
    return screen->availableGeometry().width() - 2 * TFormScale(dialog.font()).X(DialogScreenMargin);
}

}  // namespace

void TMessageBox::SetTargetExists(const QString& target)
{
    const QString question = QStringLiteral(" File Exsists. Overwrite?");
    const QFontMetrics metrics = Message->fontMetrics();
    // The label's own padding and a character's slack: the path is measured apart from the question.
    const int padding = Message->width() - Message->contentsRect().width() + metrics.averageCharWidth();
    WidenFor(metrics.horizontalAdvance(target) + metrics.horizontalAdvance(question) + padding);
    const int roomForPath =
        std::max(0, Message->contentsRect().width() - metrics.horizontalAdvance(question));
    Message->setText(metrics.elidedText(target, Qt::ElideMiddle, roomForPath) + question);
    Message->setToolTip(target);
    CentreOverOwner();
}

void TMessageBox::WidenFor(int textWidth)
{
    const TFormScale scale(font());
    const QSize designed = scale.Size(DesignedWidth, DesignedHeight);
    const int margins = designed.width() - scale.X(DesignedLabelWidth);
    const int wanted = std::max(designed.width(), textWidth + margins);
    const int width = std::min(wanted, std::max(designed.width(), ScreenRoom(*this)));
    setFixedSize(width, designed.height());
    Message->resize(width - margins, Message->height());
    // The buttons keep their places relative to the middle of the dialog.
    const int shift = (width - designed.width()) / 2;
    for (const auto& [button, x] : {std::pair{BitBtn1, 28}, std::pair{BitBtn2, 128}, std::pair{BitBtn3, 228}})
        button->move(scale.X(x) + shift, button->y());
}

void TMessageBox::CentreOverOwner()
{
    const QWidget* owner = parentWidget();
    if (owner == nullptr) return;
    QRect place(QPoint(), size());
    place.moveCenter(owner->window()->frameGeometry().center());
    if (const QScreen* screen = owner->screen()) {
        const QRect room = screen->availableGeometry();
        place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() - place.width())));
        place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() - place.height())));
    }
    move(place.topLeft());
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
