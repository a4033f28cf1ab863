#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

namespace vellory {

class CScanDlg;
class QtScannerWindows;
class SaneScannerLibrary;

// Pictures of the program for its documentation: scans three pages from the virtual test
// scanner into a temporary folder, answering every window as a user would, and saves the
// scanner window (with a preview and a dragged area, then with the first page), the main dialog
// and the About box as PNG files into a folder.
class ScreenshotTour : public QObject {
    Q_OBJECT

public:
    ScreenshotTour(CScanDlg& dialog, SaneScannerLibrary& library, QtScannerWindows& windows,
                   QString folder);

    void Start();

private:
    void Run();
    void Drive();
    void Save(QWidget& window, const QString& name);
    // A preview, and a scan area dragged on it as a user drags it.
    void PreviewAndDrag(QWidget& window);

    CScanDlg& dialog_;
    SaneScannerLibrary& library_;
    QtScannerWindows& windows_;
    QString folder_;
    QTemporaryDir scans_;
    QTimer driver_;
    int scansDone_ = 0;
    bool aboutSaved_ = false;
    bool previewed_ = false;
};

} // namespace vellory
