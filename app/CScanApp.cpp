#include "app/CScanApp.h"

#include "app/AppIcon.h"
#include "app/CScanDlg.h"
#include "app/QtScannerWindows.h"
#include "app/ScreenshotTour.h"
#include "sane/SaneScannerLibrary.h"
#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"

#include <QByteArray>

namespace vellory {

CScanApp::CScanApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("vellory"));
    setApplicationDisplayName(QStringLiteral("Vellory"));
    setApplicationVersion(QStringLiteral(VELLORY_VERSION));
    setDesktopFileName(QStringLiteral("vellory"));
    // The scanner's windows and the prompts carry the program's icon too.
    setWindowIcon(AppIcon::Icon());
}

bool CScanApp::InitInstance() {
    QtScannerWindows windows;
    SaneScannerLibrary library(windows);
    QSettingsValueStore values;
    SettingsStore settings(values);
    CScanDlg dialog(library, settings);

    // Only for docs/screenshots.sh: a folder to save pictures of the windows into.
    const QByteArray screenshots = qgetenv("VELLORY_SCREENSHOT");
    ScreenshotTour tour(dialog, library, windows, QString::fromLocal8Bit(screenshots));
    if (!screenshots.isEmpty()) {
        tour.Start();
    }

    dialog.exec();
    return false;
}

} // namespace vellory
