// The window's own controls: the preview image and the source list that takes dropped files.
#pragma once

#include <QListWidget>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "Picture.h"

// Shows its picture stretched to fill the control, without keeping the aspect ratio.
class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent);

    TPicture& Picture() { return picture_; }
    TProgressEvent OnProgress;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPicture picture_;
};

// A list box that accepts files dropped from a file manager and reports its keys.
class TFileListBox : public QListWidget {
public:
    explicit TFileListBox(QWidget* parent);

    // The dropped paths in the order the file manager gives them, and the drop point.
    std::function<void(const std::vector<std::string>& paths, QPoint point)> OnFileDrop;
    std::function<void(int key)> OnKeyDown;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
