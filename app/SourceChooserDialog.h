#pragma once

#include "sane/ScannerWindows.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class QTreeWidget;

namespace vellory {

// Select Source: lists every scanner that discovery finds, or says why it found none (SANE could
// not start). Discovery runs on a worker thread while the window shows that it is searching, so
// the window stays responsive for the seconds real backends take.
class SourceChooserDialog : public QDialog {
    Q_OBJECT

public:
    SourceChooserDialog(std::string current, DeviceDiscovery discover, QWidget* parent = nullptr);
    ~SourceChooserDialog() override;

    // Runs the dialog; the chosen device's name, or nothing when cancelled.
    std::optional<std::string> Choose();

    bool Searching() const;

    // Cancel, Escape and the close box. Discovery cannot be interrupted, so while it runs the
    // window says that it stops and closes when discovery ends, answering all the while.
    void reject() override;

private:
    void DiscoveryFinished();
    void UpdateOk();

    std::string current_;
    DeviceDiscovery discover_;
    std::vector<DeviceInfo> found_;
    std::string error_; // why discovery found nothing; set by the worker before it ends
    QThread* worker_ = nullptr;
    bool searching_ = true;
    bool stopping_ = false;
    QLabel* status_;
    QProgressBar* busy_;
    QTreeWidget* list_;
    QDialogButtonBox* buttons_;
    QPushButton* ok_;
};

} // namespace vellory
