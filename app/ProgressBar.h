// The loading-progress form: a bar and a cancel button without an action of its own.
#pragma once

#include <QDialog>

class QProgressBar;
class QPushButton;

class TProgressForm : public QDialog {
public:
    explicit TProgressForm(QWidget* parent);

    QProgressBar* ProgressBar1;
    QPushButton* BitBtn1;
};
