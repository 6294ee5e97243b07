/*
 * Pairs two arrow buttons with a line edit that holds the number as text. Position reads and
 * clamps that text, SetPosition writes it back, and Step joins the two, with lastPosition_ as the
 * fallback for text that is no number.
 */
#include "UpDown.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

TUpDown::TUpDown(QWidget* parent, QLineEdit* associate, int minimum, int maximum, int position)
    : QWidget(parent),
      associate_(associate),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)),
      min_(minimum),
      max_(maximum),
      lastPosition_(position)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* button : {up_, down_}) {
        button->setAutoRepeat(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    // A number typed out of range, or no number, shows what is used once the field is left.
    connect(associate_, &QLineEdit::editingFinished, this, [this] { SetPosition(Position()); });
    SetPosition(position);
}

int TUpDown::Position() const
{
    bool valid = false;
    const int typed = associate_->text().trimmed().toInt(&valid);
    // In a range of 5 to 100, "250" gives 100 and is remembered; "abc" after that gives 100 again.
    if (valid) lastPosition_ = std::clamp(typed, min_, max_);
    return lastPosition_;
}

void TUpDown::SetPosition(int value)
{
    lastPosition_ = std::clamp(value, min_, max_);
    associate_->setText(QString::number(lastPosition_));
}

void TUpDown::Step(int delta)
{
    // Starts from the text, so a typed "42" steps to 43 even before the field is left.
    SetPosition(Position() + delta);
}
