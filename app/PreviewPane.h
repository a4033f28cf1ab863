#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace vellory {

// The scanner window's picture of the glass: a preview of the whole area with the scan area on
// it as a rectangle the user drags (inside it to move it, on its edges and corners to size it,
// elsewhere to draw a new one), or the last page scanned, alone. The area is in fractions of
// the whole area, 0 to 1, so that the pane knows nothing of the device's units.
class PreviewPane : public QWidget {
    Q_OBJECT

public:
    explicit PreviewPane(QWidget* parent = nullptr);

    // The proportions of the whole area, for the outline of the glass before any preview.
    void SetWholeArea(const QSizeF& size);
    // A picture of the whole area: shown with the area on it.
    void ShowPreview(const QImage& picture);
    // A page as scanned, without the area, until ShowArea or a click on the pane.
    void ShowPage(const QImage& page);
    void ShowArea();
    // Forgets the preview, for another device or after the source changed.
    void ClearPreview();
    // An empty rectangle: the device has no scan area to choose.
    void SetArea(const QRectF& fraction);

    QRectF Area() const { return area_; }
    bool ShowingPage() const { return showingPage_; }
    bool HasPreview() const { return !preview_.isNull(); }
    // Where the picture (the whole area, or the page) is drawn, in the pane's coordinates.
    QRectF PictureRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user dragged the area: once, when the drag ends.
    void AreaChanged(const QRectF& fraction);
    // A click on a page shown brought the area back.
    void AreaShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum Grip { kNone = 0, kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kMove = 16, kNew = 32 };

    int GripAt(const QPointF& position) const;
    QRectF AreaOnScreen() const;
    QPointF ToFraction(const QPointF& position) const;
    void ShowCursorFor(int grip);
    qreal HandleSize() const;

    QImage preview_;
    QImage page_;
    bool showingPage_ = false;
    QSizeF whole_{216, 297};
    QRectF area_;
    int grip_ = kNone;
    QPointF pressedAt_; // fraction
    QRectF pressedArea_;
};

} // namespace vellory
