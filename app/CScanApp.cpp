/*
 * Sets up the application's identity, then builds the scanner library, the stores and the main
 * dialog as locals of InitInstance and connects them by callbacks. The dialog runs modally, and
 * all these parts are gone when InitInstance returns.
 */
#include "app/CScanApp.h"

#include "app/AppIcon.h"
#include "app/CScanDlg.h"
#include "app/QtScannerWindows.h"
#include "sane/SaneScannerLibrary.h"
#include "sane/ScannerSettingsFile.h"
#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"

namespace vellory {

CScanApp::CScanApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("vellory"));
    setApplicationVersion(QStringLiteral(VELLORY_VERSION));
    setDesktopFileName(QStringLiteral("vellory"));
    // The scanner's windows and the prompts carry the program's icon too.
    setWindowIcon(AppIcon::Icon());
}

bool CScanApp::InitInstance() {
    // The order of these declarations matters: locals are destroyed in reverse, so the dialog goes
    // first, while the library its destructor calls and the stores it refers to still exist. The
    // callbacks below hold references to these locals for the same span.
    QtScannerWindows windows;
    SaneScannerLibrary library(windows);
    ScannerSettingsFile scannerSettings(ScannerSettingsFile::DefaultPath());
    QSettingsValueStore values;
    SettingsStore settings(values);
    CScanDlg dialog(library, settings);
    // The description is asked for at once and again after each source selection, so it looks up
    // the name at every call.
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
    dialog.RememberScannerSettings(library, scannerSettings);
    dialog.SetPageNotSavedListener(
        [&windows](const std::string& reason) { windows.PageNotSaved(reason); });

    OnDialogReady(dialog, library, windows);
    dialog.exec();
    return false;
}

} // namespace vellory
