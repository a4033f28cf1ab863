#include "app/WindowPlacement.h"

#include "app/AreaPanel.h"

#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace vellory {

WindowPlacement::WindowPlacement(QWidget& window, const QScrollArea& form, const AreaPanel& glass)
    : window_(window), form_(form), glass_(glass) {}

void WindowPlacement::FitToScreen() {
    // The whole form without scrolling when the screen has room, else what leaves room for
    // the title bar and a panel: the form scrolls.
    QWidget* owner = window_.parentWidget();
    QScreen* screen = owner != nullptr ? owner->screen() : window_.screen();
    const QRect available = screen->availableGeometry();
    const int lines = window_.fontMetrics().height();
    const QSize form = form_.widget()->sizeHint();
    const int bar = window_.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize pane = glass_.PaneSizeHint();
    // The form's own width and the pane's beside it; the height is the form's, as the pane
    // takes what it gets.
    const QSize around = window_.sizeHint() - form_.sizeHint();
    const QMargins margins = window_.layout()->contentsMargins();
    const int width = margins.left() + std::max(form.width() + bar, form_.minimumWidth()) + lines +
                      window_.layout()->spacing() + pane.width() + margins.right();
    const QSize wanted = QSize(width, around.height() + form.height() + lines)
                             .expandedTo(QSize(lines * 28, lines * 30));
    int widest = available.width() * 9 / 10;
    if (owner != nullptr && owner->isVisible()) {
        // Narrower, with a smaller preview, rather than over the main dialog; where even the
        // smallest window does not fit beside it, one with a preview still of use, so that it
        // covers as little of the dialog as it can (PlaceBesideOwner puts it on the side with
        // more room, against the screen's edge).
        const QRect dialog = owner->window()->frameGeometry();
        const int frame = FrameSize().width();
        const int room =
            std::max(available.right() - dialog.right(), dialog.left() - available.left()) - frame;
        const int smallest = window_.minimumSizeHint().width();
        const int usable = smallest + pane.width() / 2;
        widest = std::min(widest, room >= smallest ? room : usable);
    }
    window_.resize(std::min(wanted.width(), widest),
                   std::min(wanted.height(), available.height() * 3 / 4));
    PlaceBesideOwner(available);
}

QSize WindowPlacement::FrameSize() const {
    // Before the window is first shown the window system has not framed it yet: its frame is
    // taken to be the main dialog's, which the same window manager decorates.
    const QWidget* framed = window_.isVisible() || window_.parentWidget() == nullptr
                                ? &window_
                                : window_.parentWidget()->window();
    return framed->frameGeometry().size() - framed->geometry().size();
}

void WindowPlacement::PlaceBesideOwner(const QRect& available) {
    // The main dialog's status line, count and list stay in sight during the batch: right of
    // it, else left of it, else where the window covers the least of it.
    QWidget* owner = window_.parentWidget();
    if (owner == nullptr || !owner->isVisible()) {
        return;
    }
    const QRect dialog = owner->window()->frameGeometry();
    const QSize size = window_.size() + FrameSize();
    const int top = std::clamp(dialog.top(), available.top(),
                               std::max(available.top(), available.bottom() - size.height()));
    const int right = dialog.right() + 1;
    const int left = dialog.left() - size.width();
    int x;
    if (right + size.width() <= available.right() + 1) {
        x = right;
    } else if (left >= available.left()) {
        x = left;
    } else {
        // The side with the more room, against the screen's edge.
        x = available.right() - dialog.right() >= dialog.left() - available.left()
                ? available.right() + 1 - size.width()
                : available.left();
    }
    window_.move(x, top);
}

} // namespace vellory
