/*
 * Answers requests for scanner dialogs with Qt windows over the given owner. Waiting, feeder, page
 * and error calls go through WindowFor, which reuses one ScannerWindow or creates it, while the
 * source chooser and the "No Scanner" message are built for a single call. Calls that only report
 * a result or end the session use the window if there is one and do not create it.
 */
#include "app/QtScannerWindows.h"

#include "app/CredentialsRelay.h"
#include "app/SourceChooserDialog.h"

#include <QMessageBox>
#include <QWidget>

namespace vellory {

namespace {
// The cast is unchecked: the handle must stand for a QWidget. A null handle gives a window without
// a parent.
QWidget* Owner(OwnerWindow owner) {
    return static_cast<QWidget*>(owner);
}
} // namespace

QtScannerWindows::QtScannerWindows() = default;

QtScannerWindows::~QtScannerWindows() {
    // If the owner has already destroyed the window, the QPointer is null and the delete does
    // nothing.
    delete window_.data();
}

// The reference holds only until the owner is destroyed or a call names another owner, which
// deletes the window. After an owner's end window_ reads null, so the next call builds a new one.
ScannerWindow& QtScannerWindows::WindowFor(OwnerWindow owner) {
    // One window for as long as its owner stays the same, so that it keeps its place and size
    // from one batch to the next.
    if (window_ == nullptr || window_->parentWidget() != Owner(owner)) {
        delete window_.data();
        window_ = new ScannerWindow(Owner(owner));
    }
    return *window_;
}

std::optional<std::string> QtScannerWindows::ChooseSource(OwnerWindow owner,
                                                          const std::string& current,
                                                          const DeviceDiscovery& discover) {
    SourceChooserDialog chooser(current, discover, Owner(owner));
    return chooser.Choose();
}

ScannerWindows::WaitChoice QtScannerWindows::WaitForScan(OwnerWindow owner, ScannerDevice& device,
                                                         const ScannerWindowState& state) {
    return WindowFor(owner).WaitForScan(device, state);
}

std::optional<Credentials> QtScannerWindows::AskCredentials(const CredentialsRequest& request) {
    return CredentialsRelay::Ask(request);
}

ScannerWindows::FeederChoice QtScannerWindows::ContinueFeeder(OwnerWindow owner, ScannerDevice&,
                                                              const ScannerWindowState& state) {
    return WindowFor(owner).ContinueFeeder(state);
}

void QtScannerWindows::ReadPage(OwnerWindow owner, PageRead& read) {
    WindowFor(owner).ReadPage(read);
}

ScannerWindows::ErrorChoice QtScannerWindows::ShowScanError(OwnerWindow owner,
                                                            const std::string& message) {
    return WindowFor(owner).ShowScanError(message);
}

ScannerWindows::ErrorChoice QtScannerWindows::ShowConnectionLost(OwnerWindow owner,
                                                                 const std::string& message) {
    return WindowFor(owner).ShowConnectionLost(message);
}

void QtScannerWindows::ShowSourceUnavailable(OwnerWindow owner, const std::string& message) {
    QMessageBox box(Owner(owner));
    box.setObjectName(QStringLiteral("SourceUnavailable"));
    box.setWindowTitle(QStringLiteral("No Scanner"));
    box.setIcon(QMessageBox::Warning);
    // Shows characters such as "<" in the message as they are, not as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(message));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

// The window object is kept, so WindowFor can return it for the next batch of the same owner.
void QtScannerWindows::CloseScannerWindow() {
    if (window_ != nullptr) {
        window_->EndSession();
        window_->ShowPageNotSaved({}); // the next batch starts with nothing unsaved
    }
}

// With no window, before the first use or after its owner's end, the name is dropped.
void QtScannerWindows::PageWritten(const std::string& name) {
    if (window_ != nullptr) {
        window_->ShowWrittenName(name);
    }
}

void QtScannerWindows::PageNotSaved(const std::string& reason) {
    if (window_ != nullptr) {
        window_->ShowPageNotSaved(reason);
    }
}

} // namespace vellory
