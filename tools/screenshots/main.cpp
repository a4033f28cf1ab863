// vellory_screenshots FOLDER: the desktop program, driven through a three-page batch on SANE's
// virtual test scanner, saving pictures of its windows into FOLDER. Run by docs/screenshots.sh.
#include "tools/screenshots/ScreenshotApp.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vellory_screenshots FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    vellory::ScreenshotApp app(argc, argv, folder);
    app.InitInstance();
    return 0;
}
