#include "app/AppIcon.h"

#include <algorithm>

#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygon>

namespace vellory {

namespace {

const QColor kOutline(0x2b, 0x3a, 0x55);
const QColor kPaper(0xff, 0xff, 0xff);
const QColor kFold(0xc8, 0xd2, 0xe0);
const QColor kText(0x8a, 0x96, 0xa8);
const QColor kBeam(0x2e, 0xc4, 0x6e);
const QColor kBeamEdge(0x17, 0x7a, 0x42);
const QColor kGlow(0x2e, 0xc4, 0x6e, 0x60);

// An outline's pen: one pixel up to 4 pixels a unit (where the layout is pixel by pixel), then a
// quarter of a unit, so that large icons keep their line, with sharp corners.
QPen OutlinePen(const QColor& color, int k) {
    QPen pen(color);
    if (k >= 4) {
        pen.setWidth(k / 4);
        pen.setJoinStyle(Qt::MiterJoin);
    }
    return pen;
}

} // namespace

void AppIcon::Paint(QPainter& painter, int unit) {
    const int k = unit;
    const auto cell = [k](int x, int y, int w, int h) { return QRect(x * k, y * k, w * k, h * k); };

    // The sheet with its top right corner folded down.
    const QRect sheet = cell(3, 1, 10, 14);
    const int fold = 3 * k;
    QPolygon outline;
    outline << sheet.topLeft() << QPoint(sheet.right() - fold, sheet.top())
            << QPoint(sheet.right(), sheet.top() + fold) << sheet.bottomRight()
            << sheet.bottomLeft();
    painter.setPen(OutlinePen(kOutline, k));
    painter.setBrush(kPaper);
    painter.drawPolygon(outline);
    QPolygon corner;
    corner << QPoint(sheet.right() - fold, sheet.top())
           << QPoint(sheet.right() - fold, sheet.top() + fold)
           << QPoint(sheet.right(), sheet.top() + fold);
    painter.setBrush(kFold);
    painter.drawPolygon(corner);

    // Lines of text above and below the beam.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kText);
    const int row = k == 1 ? 1 : k / 2 + 1;
    for (int y : {5, 7, 12}) {
        painter.drawRect(QRect(5 * k, y * k, (y == 5 ? 4 : 6) * k, row));
    }

    // The light bar reaching past both edges of the sheet, with a faint glow above it.
    painter.setBrush(kGlow);
    painter.drawRect(cell(1, 8, 14, 1));
    if (k == 1) {
        // Two pixel rows: an outline would leave no room for the light itself.
        painter.fillRect(cell(1, 9, 14, 1), kBeam);
        painter.fillRect(cell(1, 10, 14, 1), kBeamEdge);
    } else {
        painter.setPen(OutlinePen(kBeamEdge, k));
        painter.setBrush(kBeam);
        painter.drawRect(cell(1, 9, 14, 2).adjusted(0, 0, -1, -1));
    }
}

QImage AppIcon::Draw(int size) {
    // Whole pixels a unit keep every edge sharp; other sizes are scaled from the next such.
    const int drawn = std::max(16, (size + 15) / 16 * 16);
    QImage image(drawn, drawn, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        Paint(painter, drawn / 16);
    }
    if (drawn == size) {
        return image;
    }
    return image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QIcon AppIcon::Icon() {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(Draw(16)));
    icon.addPixmap(QPixmap::fromImage(Draw(32)));
    icon.addPixmap(QPixmap::fromImage(Draw(48)));
    icon.addPixmap(QPixmap::fromImage(Draw(64)));
    return icon;
}

} // namespace vellory
