// Scaling by average letter widths keeps the design's proportions, but a caption in another face
// can still be wider than its scaled control. These widen such controls and keep a group box's
// items clear of its title.
#pragma once

class QWidget;

// The width control needs to show its whole caption (text, indicator or icon, and the style's
// margins), or 0 for a control without a caption.
int CaptionWidth(const QWidget* control);

// Widens every captioned control of form whose caption does not fit, as far as its parent and the
// neighbours it was designed apart from allow, and moves the items of every group box below the
// box's title, growing the box when they then pass its bottom.
void FitCaptions(QWidget* form);
