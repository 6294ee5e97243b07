// The overwrite prompt: a fixed dialog with a message and the buttons OK (1), abort (3) and
// ignore (5); its close box answers 2.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TMessageBox : public QDialog {
public:
    explicit TMessageBox(QWidget* parent);

    QLabel* Message;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;

    // The question for an existing target. A path too long for the label keeps its start and its
    // end around an ellipsis, so the question stays whole; the tooltip holds the whole path.
    void SetTargetExists(const QString& target);

    void BitBtn1Click() { done(1); }
    void BitBtn2Click() { done(3); }
    void BitBtn3Click() { done(5); }

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
};
