// A spinner bound to an edit: its position is the edit's number, kept within a range, and its
// arrows step the edit's text.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
public:
    TUpDown(QWidget* parent, QLineEdit* associate, int minimum, int maximum, int position);

    // The edit's number within the range; a text that is no number gives the last good position.
    int Position() const;
    void SetPosition(int value);
    int Min() const { return min_; }
    int Max() const { return max_; }

private:
    void Step(int delta);

    QLineEdit* associate_;
    QToolButton* up_;
    QToolButton* down_;
    int min_;
    int max_;
    mutable int lastPosition_;
};
