#pragma once

#include "app/CScanApp.h"
#include "tools/screenshots/ScreenshotTour.h"

#include <QString>

#include <optional>

namespace vellory {

// The program as it runs for the user, with the screenshot tour driving it.
class ScreenshotApp : public CScanApp {
    Q_OBJECT

public:
    ScreenshotApp(int& argc, char** argv, QString folder);

protected:
    void OnDialogReady(CScanDlg& dialog, SaneScannerLibrary& library,
                       QtScannerWindows& windows) override;

private:
    QString folder_;
    std::optional<ScreenshotTour> tour_;
};

} // namespace vellory
