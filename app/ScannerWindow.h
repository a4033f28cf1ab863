#pragma once

#include "sane/ScannerWindowState.h"
#include "sane/ScannerWindows.h"

#include <QDialog>

#include <optional>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace vellory {

class OptionForm;
class PageRead;
class ScannerDevice;
struct ReadProgress;

// The scanner window of an acquisition: the device and its options, Scan and Close, and while
// a page is read a progress bar with Cancel. It stays open from one image to the next until the
// library closes it; while it is open the rest of the program waits behind it.
class ScannerWindow : public QDialog {
    Q_OBJECT

public:
    explicit ScannerWindow(QWidget* parent = nullptr);

    // Shows the window (opening it if needed) and waits for Scan or Close. Close hides it.
    ScannerWindows::ScanCommand WaitForScan(ScannerDevice& device, const ScannerWindowState& state);
    // Between feeder sheets: Close once the user closed the window, else the next sheet.
    ScannerWindows::FeederChoice ContinueFeeder(const ScannerWindowState& state);
    // Runs the read on a worker thread and returns when it is over; Cancel cancels it. Closing
    // the window cancels a single page, but lets the sheet of a feeder run finish and stops
    // the run after it.
    void ReadPage(PageRead& read);
    ScannerWindows::ErrorChoice ShowScanError(const std::string& message);
    // The library closed the window: it hides and lets go of the device, which the library may
    // free next.
    void EndSession();

    bool Reading() const { return read_ != nullptr; }
    // Waiting for Scan or Close.
    bool Waiting() const { return waiting_ != nullptr; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowDevice(ScannerDevice& device);
    // The hint line while the window waits.
    void ShowState(const ScannerWindowState& state);
    void ShowSourceChange();
    void ShowParameters();
    void ShowProgress(const ReadProgress& progress);
    // At the first opening: a size that fits the screen's available height.
    void FitToScreen();
    void PlaceBesideOwner(const QRect& available);
    void SetReading(bool reading);
    void Finish(ScannerWindows::ScanCommand command);

    ScannerDevice* device_ = nullptr;
    PageRead* read_ = nullptr;
    QEventLoop* waiting_ = nullptr;
    std::optional<ScannerWindows::ScanCommand> command_;
    bool closeRequested_ = false;
    // Scan was pressed with the document feeder as the source: sheets follow without a wait.
    bool feederRun_ = false;
    bool sized_ = false;
    int sheetsThisRun_ = 0;
    ScannerWindowState shownState_;

    QLabel* deviceLabel_;
    QLabel* deviceDetails_;
    QScrollArea* scroll_;
    OptionForm* options_;
    QLabel* parameters_;
    QLabel* state_;
    QLabel* message_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QPushButton* scan_;
    QPushButton* close_;
};

} // namespace vellory
