/*
 * Paints a picture with a rectangle on it and turns mouse drags into changes of that rectangle.
 * Painting and hit testing both take their geometry from PictureRect, so what is drawn and what
 * can be gripped agree. A press records the grip, the point and the area at that moment; moves
 * compute a new area from those, and the release either reports it or puts the old one back. While
 * a page is shown the area stays stored but is neither drawn nor gripped.
 */
#include "app/PreviewPane.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vellory {

namespace {

// A click that moves less than this (a fraction of the whole area) draws no new area.
constexpr qreal kSmallest = 0.01;

QRectF Clamped(QRectF area) {
    area = area.normalized();
    return QRectF(QPointF(std::clamp(area.left(), 0.0, 1.0), std::clamp(area.top(), 0.0, 1.0)),
                  QPointF(std::clamp(area.right(), 0.0, 1.0), std::clamp(area.bottom(), 0.0, 1.0)));
}

} // namespace

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("previewPane"));
    // Without tracking, moves arrive only while a button is down, and the cursor could not show
    // the grip under it beforehand.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PreviewPane::SetWholeArea(const QSizeF& size) {
    // A size without extent is ignored and the former proportions stay, as PictureRect needs a
    // shape to scale.
    if (size.width() > 0 && size.height() > 0) {
        whole_ = size;
        update();
    }
}

void PreviewPane::ShowPreview(const QImage& picture) {
    preview_ = picture;
    showingPage_ = false;
    update();
}

void PreviewPane::ShowPage(const QImage& page) {
    page_ = page;
    // A null page brings the area view back instead of an empty page.
    showingPage_ = !page.isNull();
    ShowCursorFor(kNone);
    update();
}

void PreviewPane::ShowArea() {
    showingPage_ = false;
    update();
}

void PreviewPane::ClearPreview() {
    preview_ = QImage();
    update();
}

void PreviewPane::SetArea(const QRectF& fraction) {
    // The test comes before Clamped, which would turn a negative width into a valid one. Anything
    // empty is stored as a null rectangle, the mark for "no area" that GripAt and paintEvent test.
    area_ = fraction.isEmpty() ? QRectF() : Clamped(fraction);
    update();
}

QSize PreviewPane::sizeHint() const {
    const int line = fontMetrics().height();
    return {line * 20, line * 20};
}

QSize PreviewPane::minimumSizeHint() const {
    const int line = fontMetrics().height();
    return {line * 5, line * 5};
}

// The margin of one HandleSize on each side leaves room for handles that straddle the picture's
// edge. In a pane of 400 by 400 with handles of 6, the room is 388 square; a glass of 216 by 297
// then becomes about 282 by 388, centred.
QRectF PreviewPane::PictureRect() const {
    QSizeF picture = whole_;
    if (showingPage_) {
        picture = page_.size();
    } else if (!preview_.isNull()) {
        picture = preview_.size();
    }
    const QRectF room =
        QRectF(rect()).adjusted(HandleSize(), HandleSize(), -HandleSize(), -HandleSize());
    picture.scale(room.size(), Qt::KeepAspectRatio);
    QRectF placed(QPointF(), picture);
    placed.moveCenter(room.center());
    return placed;
}

qreal PreviewPane::HandleSize() const {
    return std::max(6, fontMetrics().height() / 3);
}

// The reverse of ToFraction, for positions within the picture.
QRectF PreviewPane::AreaOnScreen() const {
    const QRectF picture = PictureRect();
    return QRectF(picture.left() + area_.left() * picture.width(),
                  picture.top() + area_.top() * picture.height(), area_.width() * picture.width(),
                  area_.height() * picture.height());
}

// Clamping lets a drag go on outside the picture and stick to its edge: with the picture's left at
// 50 and a width of 200, x = 150 gives 0.5 and x = 300 gives 1.
QPointF PreviewPane::ToFraction(const QPointF& position) const {
    const QRectF picture = PictureRect();
    return {std::clamp((position.x() - picture.left()) / picture.width(), 0.0, 1.0),
            std::clamp((position.y() - picture.top()) / picture.height(), 0.0, 1.0)};
}

// Edge grips are bits, so a corner is the sum of two: kLeft and kTop give 3. The reach extends to
// both sides of an edge. Left and top are tested first and win where an area is so small that
// opposite edges are both within reach.
int PreviewPane::GripAt(const QPointF& position) const {
    if (showingPage_ || area_.isNull() || !isEnabled()) {
        return kNone;
    }
    const QRectF area = AreaOnScreen();
    const qreal reach = HandleSize();
    if (!area.adjusted(-reach, -reach, reach, reach).contains(position)) {
        return PictureRect().contains(position) ? kNew : kNone;
    }
    int grip = kNone;
    if (std::abs(position.x() - area.left()) <= reach) {
        grip |= kLeft;
    } else if (std::abs(position.x() - area.right()) <= reach) {
        grip |= kRight;
    }
    if (std::abs(position.y() - area.top()) <= reach) {
        grip |= kTop;
    } else if (std::abs(position.y() - area.bottom()) <= reach) {
        grip |= kBottom;
    }
    return grip != kNone ? grip : kMove;
}

void PreviewPane::ShowCursorFor(int grip) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (grip == kMove) {
        shape = Qt::SizeAllCursor;
    } else if (grip == kNew) {
        shape = Qt::CrossCursor;
    } else if (grip == (kLeft | kTop) || grip == (kRight | kBottom)) {
        shape = Qt::SizeFDiagCursor;
    } else if (grip == (kRight | kTop) || grip == (kLeft | kBottom)) {
        shape = Qt::SizeBDiagCursor;
    } else if (grip == kLeft || grip == kRight) {
        shape = Qt::SizeHorCursor;
    } else if (grip == kTop || grip == kBottom) {
        shape = Qt::SizeVerCursor;
    }
    setCursor(shape);
}

void PreviewPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (showingPage_) {
        // Returning before grip_ is set means that this press only brings the area back and starts
        // no drag.
        ShowArea();
        emit AreaShown();
        return;
    }
    grip_ = GripAt(event->position());
    pressedAt_ = ToFraction(event->position());
    pressedArea_ = area_;
}

void PreviewPane::mouseMoveEvent(QMouseEvent* event) {
    if (grip_ == kNone) {
        ShowCursorFor(GripAt(event->position()));
        return;
    }
    const QPointF at = ToFraction(event->position());
    // Each move starts again from the area at the press, so limits met on the way leave no trace
    // when the pointer comes back.
    QRectF area = pressedArea_;
    if (grip_ == kNew) {
        area = QRectF(pressedAt_, at);
    } else if (grip_ == kMove) {
        // The whole area moves, and stops at the glass's edges without changing its size.
        const QPointF delta = at - pressedAt_;
        // An area from 0.2 to 0.6 moved by 0.7 is held to 0.4 and ends at 0.6 to 1. The limits are
        // in order because the stored area lies within 0 to 1.
        area.translate(std::clamp(delta.x(), -area.left(), 1.0 - area.right()),
                       std::clamp(delta.y(), -area.top(), 1.0 - area.bottom()));
    } else {
        // An edge may pass its opposite here; Clamped below swaps them, while grip_ and
        // pressedArea_ stay as they were, so dragging back works too.
        if (grip_ & kLeft) {
            area.setLeft(at.x());
        }
        if (grip_ & kRight) {
            area.setRight(at.x());
        }
        if (grip_ & kTop) {
            area.setTop(at.y());
        }
        if (grip_ & kBottom) {
            area.setBottom(at.y());
        }
    }
    area_ = Clamped(area);
    update();
}

void PreviewPane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || grip_ == kNone) {
        return;
    }
    const int grip = grip_;
    // Cleared before the signal, so that no drag is under way any more when a receiver runs.
    grip_ = kNone;
    if (area_.width() < kSmallest || area_.height() < kSmallest) {
        // A click, or a drag to nothing, keeps the area as it was.
        area_ = pressedArea_;
        update();
        return;
    }
    // A press on an edge or inside without a change stays silent; a newly drawn area is reported
    // even if it equals the old one.
    if (area_ != pressedArea_ || grip == kNew) {
        emit AreaChanged(area_);
    }
}

void PreviewPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF picture = PictureRect();
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(115));
    const QImage& shown = showingPage_ ? page_ : preview_;
    if (shown.isNull()) {
        // The glass, empty until a preview.
        painter.fillRect(picture, palette().color(QPalette::Base));
    } else {
        painter.drawImage(picture, shown);
    }
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    // Half a pixel outwards puts the one-pixel line around the picture instead of over its
    // outermost pixels.
    painter.drawRect(picture.adjusted(-0.5, -0.5, 0.5, 0.5));
    if (showingPage_ || area_.isNull()) {
        return;
    }

    // Outside the area is dimmed; the area has a frame and eight handles.
    const QRectF area = AreaOnScreen();
    QPainterPath outside;
    outside.addRect(picture);
    QPainterPath inside;
    inside.addRect(area);
    painter.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 90));
    const QColor frame = isEnabled() ? palette().color(QPalette::Highlight)
                                     : palette().color(QPalette::Disabled, QPalette::WindowText);
    painter.setPen(QPen(frame, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    // A disabled pane shows no handles, in keeping with GripAt, which offers no grip then.
    if (!isEnabled()) {
        return;
    }
    const qreal handle = HandleSize();
    painter.setPen(QPen(frame, 1));
    painter.setBrush(palette().color(QPalette::Base));
    for (const qreal x : {area.left(), area.center().x(), area.right()}) {
        for (const qreal y : {area.top(), area.center().y(), area.bottom()}) {
            // Three by three positions less the centre leave the eight handles.
            if (x == area.center().x() && y == area.center().y()) {
                continue;
            }
            painter.drawRect(QRectF(x - handle / 2, y - handle / 2, handle, handle));
        }
    }
}

} // namespace vellory
