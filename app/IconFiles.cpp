#include "app/AppIcon.h"

#include <cstdio>

// Writes the icon's images for installation: vellory-16.png and vellory-32.png in the folder
// given as the only argument.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (int size : {16, 32}) {
        const QString path =
            QString::fromLocal8Bit(argv[1]) + QStringLiteral("/vellory-%1.png").arg(size);
        if (!vellory::AppIcon::Draw(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
