// The keyboard: Ctrl+O adds files and Esc cancels a run from anywhere in the window, Enter in the
// destination takes it as typed, and Tab goes through the controls as they stand on the screen.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "Translate.h"
#include "VeskC.h"

namespace {

// The toolbar's controls left to right, whatever order they were made in.
std::vector<QWidget*> ToolbarInScreenOrder(QWidget& toolbar)
{
    std::vector<QWidget*> controls;
    for (QWidget* control : toolbar.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control->focusPolicy() & Qt::TabFocus) controls.push_back(control);
    std::stable_sort(controls.begin(), controls.end(),
                     [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    return controls;
}

}  // namespace

void TVesk1::SetUpKeyboard()
{
    // The file being converted is shown, not edited: Tab passes it by.
    ConvertFile1->setFocusPolicy(Qt::NoFocus);
    DestDir1->setAccessibleName(QString::fromUtf8(Tr("TVesk1", "Destination folder")));
    CompressionQuality1->setAccessibleName(QString::fromUtf8(Tr("TVesk1", "JPEG quality")));
    const std::vector<QWidget*> toolbar = ToolbarInScreenOrder(*Panel3);
    for (size_t i = 1; i < toolbar.size(); ++i) setTabOrder(toolbar[i - 1], toolbar[i]);
    connect(DestDir1, &QLineEdit::returnPressed, this, [this] { Guard([this] { AbsoluteDestination(); }); });
}

void TVesk1::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Open) && FileSelectBtn->isEnabled()) {
        FileSelectBtn->click();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && running_) {
        ConvCancel->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
