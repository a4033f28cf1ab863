#include "app/AppIcon.h"

#include <QPainter>
#include <QRect>
#include <QSize>
#include <QSvgGenerator>

#include <cstdio>

// Writes the icon's files for installation into the folder given as the only argument:
// vellory-SIZE.png for each size the desktops look for, and vellory.svg, the scalable icon, the
// same drawing at 16 pixels a unit.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString path = folder + QStringLiteral("/vellory-%1.png").arg(size);
        if (!vellory::AppIcon::Draw(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    const QString svgPath = folder + QStringLiteral("/vellory.svg");
    QSvgGenerator svg;
    svg.setFileName(svgPath);
    svg.setSize(QSize(256, 256));
    svg.setViewBox(QRect(0, 0, 256, 256));
    svg.setTitle(QStringLiteral("Vellory"));
    QPainter painter;
    if (!painter.begin(&svg)) {
        std::fprintf(stderr, "cannot write %s\n", svgPath.toLocal8Bit().constData());
        return 1;
    }
    vellory::AppIcon::Paint(painter, 16);
    return painter.end() ? 0 : 1;
}
