#include "app/CScanApp.h"

#include "app/AppIcon.h"
#include "app/CScanDlg.h"
#include "app/QtScannerWindows.h"
#include "app/ScreenshotTour.h"
#include "sane/SaneScannerLibrary.h"
#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"

#include <QByteArray>

#include <optional>

namespace vellory {

CScanApp::CScanApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("vellory"));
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
    dialog.SetSourceDescription([&library] {
        const std::string name = library.DeviceName();
        if (name.empty()) {
            return std::string("No scanner selected: the first one found is used.");
        }
        const DeviceInfo device = library.DescribeDevice(name);
        return "Selected scanner: " + device.label + "\nDevice: " + name;
    });
    dialog.SetFileWrittenListener(
        [&windows](const std::string& name) { windows.PageWritten(name); });

    // Only for docs/screenshots.sh: a folder to save pictures of the windows into. Without it
    // the tour does not exist, and leaves nothing behind (its scans go to a temporary folder).
    const QByteArray screenshots = qgetenv("VELLORY_SCREENSHOT");
    std::optional<ScreenshotTour> tour;
    if (!screenshots.isEmpty()) {
        tour.emplace(dialog, library, windows, QString::fromLocal8Bit(screenshots));
        tour->Start();
    }

    dialog.exec();
    return false;
}

} // namespace vellory
