#pragma once

#include "sane/OptionSetOutcome.h"
#include "sane/ScannerWindowState.h"
#include "sane/ScannerWindows.h"

#include <QDialog>
#include <QRectF>

#include <optional>
#include <string>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace vellory {

class AreaPanel;
class OptionForm;
class PageRead;
class PageReader;
class ScannerDevice;
struct ReadProgress;

// The scanner window of an acquisition: the device and its options, a pane with a preview of the
// glass on which the scan area is dragged (it shows each page once read), Scan and Close, and
// while a page is read a progress bar with Cancel. It stays open from one image to the next until
// the library closes it; while it is open the rest of the program waits behind it.
// It lays the window out and leads the wait for Scan or Close; the glass (AreaPanel), the read's
// threads (PageReader), the first size and place (WindowPlacement) and the questions after a
// failed page (ScanErrorBox) are each a class of their own.
class ScannerWindow : public QDialog {
    Q_OBJECT

public:
    explicit ScannerWindow(QWidget* parent = nullptr);

    // Shows the window (opening it if needed) and waits for Scan or Close. Close hides it.
    ScannerWindows::WaitChoice WaitForScan(ScannerDevice& device, const ScannerWindowState& state);
    // Between feeder sheets: Close once the user closed the window, else the next sheet.
    ScannerWindows::FeederChoice ContinueFeeder(const ScannerWindowState& state);
    // Runs the read on a worker thread and returns when it is over; Cancel cancels it. Closing
    // the window cancels a single page, but lets the sheet of a feeder run finish and stops
    // the run after it.
    void ReadPage(PageRead& read);
    ScannerWindows::ErrorChoice ShowScanError(const std::string& message);
    // Retry (the library opens the scanner again and scans) or Stop (Close). Either way the
    // device the window showed is gone or going: the window lets go of it.
    ScannerWindows::ErrorChoice ShowConnectionLost(const std::string& message);
    // The library closed the window: it hides and lets go of the device, which the library may
    // free next.
    void EndSession();
    // The page shown last was written under `name`.
    void ShowWrittenName(const std::string& name);

    bool Reading() const { return read_ != nullptr; }
    // Waiting for Scan or Close.
    bool Waiting() const { return waiting_ != nullptr; }
    // The page read last was not saved, and why: said on a line of the hint that stays while
    // the window shows and waits again, until the next call; an empty reason takes it away.
    void ShowPageNotSaved(const std::string& reason);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    // Enter never scans from a field: see the constructor.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowDevice(ScannerDevice& device);
    // The hint line while the window waits.
    void ShowState(const ScannerWindowState& state);
    void ShowSourceChange();
    void ShowParameters();
    void ShowProgress(const ReadProgress& progress);
    void FitFormWidth();
    void SetReading(bool reading);
    void Finish(ScannerWindows::WaitChoice command);
    // Runs read.Run on a worker thread while the window's events go on; Cancel cancels it.
    void RunRead(PageRead& read);
    void RunPreview();
    // The pane's area from the device's area options, and the buttons that go with it.
    void ShowArea();
    void SetArea(const QRectF& fraction);
    // After the window itself set options (the area, the defaults): what the device took.
    void ShowWhatTheDeviceTook(const OptionSetOutcome& result);
    void UpdatePreviewControls();
    // Defaults: the scanner's own settings back, as it opened before anything was set.
    void RestoreDefaults();

    ScannerDevice* device_ = nullptr;
    PageRead* read_ = nullptr;
    QEventLoop* waiting_ = nullptr;
    std::optional<ScannerWindows::WaitChoice> command_;
    bool closeRequested_ = false;
    // Scan was pressed with the document feeder as the source: sheets follow without a wait.
    bool feederRun_ = false;
    bool sized_ = false;
    int sheetsThisRun_ = 0;
    bool previewing_ = false;
    ScannerWindowState shownState_;
    // That the last page was not saved, and why; shown on the hint line until the next page.
    QString notSaved_;

    QLabel* deviceLabel_;
    QLabel* deviceDetails_;
    QScrollArea* scroll_;
    OptionForm* options_;
    AreaPanel* glass_;
    QPushButton* preview_;
    QPushButton* wholeArea_;
    QPushButton* defaults_;
    QLabel* parameters_;
    QLabel* state_;
    QLabel* message_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QPushButton* scan_;
    QPushButton* close_;
    PageReader* reader_;
};

} // namespace vellory
