#pragma once

#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

namespace vellory {

class AreaPanel;

// Where the scanner window opens, and how big: the whole option form where the screen has room,
// beside the main dialog (its owner) rather than over it.
class WindowPlacement {
public:
    // `form`: the scroll area the option form is in; `glass`: the preview pane's column.
    WindowPlacement(QWidget& window, const QScrollArea& form, const AreaPanel& glass);

    // At the first opening: a size that fits the screen's available height, placed beside the
    // owner.
    void FitToScreen();

private:
    void PlaceBesideOwner(const QRect& available);
    // What the window manager's frame adds to the window's size.
    QSize FrameSize() const;

    QWidget& window_;
    const QScrollArea& form_;
    const AreaPanel& glass_;
};

} // namespace vellory
