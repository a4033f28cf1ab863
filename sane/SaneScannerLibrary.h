#pragma once

#include "base/Result.h"
#include "sane/DeviceInfo.h"
#include "sane/DeviceOption.h"
#include "sane/OptionSetOutcome.h"
#include "sane/OptionTexts.h"
#include "sane/ScannerDevice.h"
#include "sane/ScannerWindows.h"
#include "scan/ImageHoldingLibrary.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vellory {

class AcquiredImage;
class DeviceOpener;
class DeviceSearch;
class RecordedDevice;
class SaneDevice;
class SaneRuntime;
class ScannerSettingsMemory;
struct ScannerWindowState;

// The scanner library on SANE: real scanners behind the seventeen operations, with its own
// windows supplied by the front end. One source and one image at a time. SANE starts when first
// needed and ends (sane_exit) with the library, once its source is closed: keep the library in
// main's scope, never in a static. Requests of a backend for a user name and password go to the
// windows' AskCredentials (see DeviceOpener).
class SaneScannerLibrary : public ImageHoldingLibrary {
public:
    // The frontend-tester device of SANE's "test" backend, always offered by Select Source.
    static constexpr const char* kTestDeviceName = "test:0";

    explicit SaneScannerLibrary(ScannerWindows& windows);
    ~SaneScannerLibrary() override;
    SaneScannerLibrary(const SaneScannerLibrary&) = delete;
    SaneScannerLibrary& operator=(const SaneScannerLibrary&) = delete;

    int SelectSource(OwnerWindow owner) override;
    // Keeps a source that is already open, so that a front end can open and configure it
    // before the batch opens it again.
    int OpenSource() override;
    int SetMultiTransfer(int enable) override;
    ImageHandle AcquireImage(OwnerWindow owner) override;
    // 3: no source open; 4: source open, scanner window closed; 5: scanner window open.
    int SourceState() override;
    int FreeImage(ImageHandle image) override;
    int CloseSource() override;
    void StreamNextImageTo(std::shared_ptr<PageStream> stream) override;

    // Discovery, as Select Source runs it: every device found, once, the virtual test scanner
    // always among them, in the order in which a run without a chosen device tries them; or why
    // SANE could not start. Takes seconds with real backends.
    Result<std::vector<DeviceInfo>> ListDevices();

    // Opens `name` from now on in this process instead of the one chosen with Select Source;
    // nothing is saved.
    void UseDevice(const std::string& name);
    // The device OpenSource opens: the one given to UseDevice, else the saved choice, else ""
    // (the first that ListDevices gives).
    std::string DeviceName() const;
    // What is known of a device by its name: the last discovery's details, else the name alone.
    DeviceInfo DescribeDevice(const std::string& name) const;

    // Open, or lost with its connection and opened again before the next page.
    bool IsSourceOpen() const;
    // Why the last OpenSource opened nothing (device name and the device's reason); empty
    // while a source is open.
    const std::string& SourceError() const { return sourceError_; }
    // The open source and its options; nullptr while none is open.
    ScannerDevice* Device();

    // Option access on the open source by the option's own name. Without an open source these
    // fail (SetOption with an error text) or give nullopt. SetOption between the sheets of a
    // feeder run ends the run first (the device accepts options only when idle), so the next
    // acquisition waits for Scan, which takes the new settings.
    OptionSetOutcome SetOption(const std::string& name, const std::string& text);
    std::optional<std::string> OptionText(const std::string& name);

    // Remembers each scanner's settings in `memory` (nullptr: nowhere): what it holds for a
    // scanner is set as its source opens, while `applies()` says so, and the scanner's values
    // are kept in it as its window closes, while `stores()` says so. What the scanner refuses
    // is left out, and the scanner window says so. The memory must outlive its use here.
    void RememberSettings(ScannerSettingsMemory* memory, std::function<bool()> applies,
                          std::function<bool()> stores);

private:
    static constexpr const char* kChooseHint = "\n\nChoose a scanner with Select Source.";

    // How a page is started: the next sheet of a feeder run (the device still scans), a press
    // of Scan (the window waits for it), or Retry after a failed page (at once).
    enum class PageStart { NextSheet, Scan, Retry };
    // How a page ended, where it did not fail. Closed: the user closed the window before it
    // began; Abandoned: the window left a read that did not end, and the device went with it.
    enum class PageOutcome { Image, Cancelled, FeederEmpty, Closed, Abandoned };

    // sane_init's answer; starts SANE at the first call.
    int StartSane();
    // Starts SANE and opens the chosen device (else the first one found).
    Result<std::unique_ptr<SaneDevice>> OpenDevice();

    // The acquisition's steps, in the order AcquireImage takes them.
    void OpenWindow();
    // nullopt: the user closed the window.
    std::optional<PageStart> ChoosePageStart(OwnerWindow owner);
    Result<PageOutcome> ScanPage(OwnerWindow owner, PageStart start);
    Result<PageOutcome> ReadOnePage(OwnerWindow owner, bool fromFeeder);
    ImageHandle HoldPage();
    // Tells the user why the page failed, and what they chose.
    ScannerWindows::ErrorChoice ReportFailure(OwnerWindow owner, const std::string& error);
    // Opens the device again when its connection was lost, with the settings of the last press
    // of Scan. On a failure, device_ may be gone.
    Result<void> Reconnect();
    void CloseWindow();
    // The values the device had at its first opening in this process, before anything was set
    // on it, are its defaults: every opening keeps them in one slot (where the windows offer
    // them at all).
    void KeepFirstDefaults(SaneDevice& device);
    // Sets what the memory holds for the device just opened; settingsNote_ says what it refused.
    void ApplyRemembered();
    void EndFeederRun();

    ScannerWindows& windows_;
    std::unique_ptr<DeviceOpener> opener_;
    std::unique_ptr<DeviceSearch> search_;
    std::mutex saneMutex_; // discovery may start SANE on a thread of the window's
    std::unique_ptr<SaneRuntime> sane_;
    // Shared with a page read only when its window leaves it (PageRead::Abandon).
    std::shared_ptr<SaneDevice> device_;
    std::unique_ptr<ScannerWindowState> window_; // set while the scanner window is open
    // Recorded at the last press of Scan (or Retry) for the pages it starts; set while the
    // scanner window is open.
    std::unique_ptr<RecordedDevice> pressed_;
    // The page read last, and the memory the next sheet of a feeder run fills (see the .cpp).
    std::unique_ptr<AcquiredImage> image_;
    std::shared_ptr<PageStream> stream_; // where the next page's rows go as they are read
    std::optional<std::string> deviceOverride_;
    std::optional<DeviceInfo> lostDevice_; // to open again; set while device_ is gone for it
    OptionTexts lostChanges_;              // what was set on it, to be set again
    std::string sourceError_;
    bool multiTransfer_ = false;
    bool feederRun_ = false; // the last page came from a feeder that has not reported empty
    std::vector<std::uint8_t> readBuffer_;
    ScannerSettingsMemory* memory_ = nullptr;
    std::function<bool()> memoryApplies_;
    std::function<bool()> memoryStores_;
    // What the remembered settings could not set at the last opening, for the window to show.
    std::string settingsNote_;
    std::map<std::string, std::shared_ptr<std::optional<OptionTexts>>> firstDefaults_; // by name
};

} // namespace vellory
