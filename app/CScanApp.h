#pragma once

#include <QApplication>

namespace vellory {

class CScanDlg;
class QtScannerWindows;
class SaneScannerLibrary;

// The application: builds the main dialog with the scanner library, its windows and the
// settings store, and runs it until it closes.
class CScanApp : public QApplication {
    Q_OBJECT

public:
    CScanApp(int& argc, char** argv);

    // Shows the main dialog modally; false once it has closed, so that the program ends.
    bool InitInstance();

protected:
    // Called once the dialog and its parts are wired, just before the dialog is shown; a tool
    // built on the program (the documentation's screenshots) drives it from here.
    virtual void OnDialogReady(CScanDlg& /*dialog*/, SaneScannerLibrary& /*library*/,
                               QtScannerWindows& /*windows*/) {}
};

} // namespace vellory
