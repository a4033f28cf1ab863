/*
 * Builds and starts the tour only once the dialog, library and windows it works on are handed over
 * by the application.
 */
#include "tools/screenshots/ScreenshotApp.h"

namespace vellory {

ScreenshotApp::ScreenshotApp(int& argc, char** argv, QString folder)
    : CScanApp(argc, argv), folder_(std::move(folder)) {}

void ScreenshotApp::OnDialogReady(CScanDlg& dialog, SaneScannerLibrary& library,
                                  QtScannerWindows& windows) {
    tour_.emplace(dialog, library, windows, folder_);
    tour_->Start();
}

} // namespace vellory
