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

    // The question for an existing target, over the window that asks it. The dialog widens from
    // its designed size to show the whole path where the screen allows; a path still too long
    // keeps its start and its end around an ellipsis, so the question stays whole, and the
    // tooltip holds the whole path.
    void SetTargetExists(const QString& target);

    void BitBtn1Click() { done(1); }
    void BitBtn2Click() { done(3); }
    void BitBtn3Click() { done(5); }

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void WidenFor(int textWidth);
    void CentreOverOwner();
};
