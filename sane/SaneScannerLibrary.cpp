#include "sane/SaneScannerLibrary.h"

#include "sane/SavedSource.h"
#include "sane/ScannerSettingsMemory.h"
#include "sane/ScannerWindowState.h"
#include "sane/ScannerWindows.h"
#include "sane/detail/AcquiredImage.h"
#include "sane/detail/DeviceStatus.h"
#include "sane/detail/HeldPage.h"
#include "sane/detail/OptionSnapshot.h"
#include "sane/detail/RecordedDevice.h"
#include "sane/detail/SaneDevice.h"
#include "sane/detail/SanePageRead.h"
#include "sane/detail/SaneRuntime.h"
#include "sane/detail/SigpipeShield.h"
#include "trace/Trace.h"

#include <sane/sane.h>

#include <algorithm>

namespace vellory {

namespace {

// sane_read is asked for this much at a time: large enough that a page takes few calls.
constexpr std::size_t kReadChunk = 64 * 1024;

constexpr const char* kConnectionLost = "The connection to the scanner was lost.";

constexpr const char* kChooseHint = "\n\nChoose a scanner with Select Source.";

std::string StartFailure(SANE_Status status) {
    return "The scanner interface SANE could not start: " + StatusText(status) + ".";
}

// Vendor and model, then the device name, for every device alike.
std::string Label(const DeviceInfo& info) {
    std::string product = info.vendor;
    if (!info.model.empty()) {
        product += (product.empty() ? "" : " ") + info.model;
    }
    return product.empty() ? info.name : product + " (" + info.name + ")";
}

DeviceInfo TestDevice() {
    DeviceInfo info;
    info.name = SaneScannerLibrary::kTestDeviceName;
    info.vendor = "Noname";
    info.model = "frontend-tester";
    info.type = "virtual device"; // as the test backend itself names it
    info.testScanner = true;
    info.label = Label(info);
    return info;
}

DeviceInfo FromSane(const SANE_Device& device) {
    DeviceInfo info;
    info.name = device.name ? device.name : "";
    info.vendor = device.vendor ? device.vendor : "";
    info.model = device.model ? device.model : "";
    info.type = device.type ? device.type : "";
    info.testScanner = info.name == SaneScannerLibrary::kTestDeviceName;
    info.label = Label(info);
    return info;
}

// What the scanner window says of remembered values the scanner did not take: "The remembered
// resolution 4800 was not accepted by this scanner; its own value is used."
std::string RefusedNote(const OptionTexts& refused) {
    constexpr std::size_t kNamed = 3;
    constexpr std::size_t kLongestValue = 24;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < refused.size() && i < kNamed; ++i) {
        std::string value = refused[i].second;
        if (value.size() > kLongestValue) {
            value = value.substr(0, kLongestValue) + "...";
        }
        parts.push_back(refused[i].first + " " + value);
    }
    if (refused.size() > kNamed) {
        parts.push_back(std::to_string(refused.size() - kNamed) + " more");
    }
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    const bool one = refused.size() == 1;
    return "The remembered " + list + (one ? " was" : " were") +
           " not accepted by this scanner; its own " + (one ? "value is" : "values are") + " used.";
}

} // namespace

SaneScannerLibrary::SaneScannerLibrary(ScannerWindows& windows) : windows_(windows) {
    SaneRuntime::SetAuthorizer(
        [this](const std::string& resource) { return AskCredentials(resource); });
}

std::optional<Credentials> SaneScannerLibrary::AskCredentials(const std::string& resource) {
    CredentialsRequest request{resource, {}, 1, kCredentialsAttempts};
    {
        const std::lock_guard lock(credentialsMutex_);
        if (const auto typed = usersTyped_.find(resource); typed != usersTyped_.end()) {
            request.user = typed->second;
        }
        request.attempt = std::max(credentialsAttempt_, 1);
        credentialsAsked_ = true;
    }
    // Not under the lock: the answer may take the user a while, on another thread's dialog.
    std::optional<Credentials> answer = windows_.AskCredentials(request);
    const std::lock_guard lock(credentialsMutex_);
    if (answer) {
        usersTyped_[resource] = answer->user;
    } else {
        credentialsCancelled_ = true;
    }
    return answer;
}

SaneScannerLibrary::~SaneScannerLibrary() {
    // Every handle closes before SANE ends.
    CloseSource();
    images_.Clear();
    image_.reset();
    SaneRuntime::SetAuthorizer({});
    sane_.reset();
}

int SaneScannerLibrary::StartSane() {
    const std::lock_guard lock(saneMutex_);
    if (!sane_) {
        sane_ = SaneRuntime::Acquire();
    }
    return sane_->Status();
}

std::vector<DeviceInfo> SaneScannerLibrary::ListDevices() {
    const SigpipeShield shield;
    discovered_.clear();
    const SANE_Status started = static_cast<SANE_Status>(StartSane());
    if (started != SANE_STATUS_GOOD) {
        // Not even the test scanner can be opened then.
        discoveryError_ = StartFailure(started);
        return {};
    }
    discoveryError_.clear();
    std::vector<DeviceInfo> devices;
    const SANE_Device** list = nullptr;
    const Trace::Clock::time_point start = Trace::Start();
    const SANE_Status listed = sane_get_devices(&list, SANE_FALSE);
    if (Trace::On()) {
        int count = 0;
        while (listed == SANE_STATUS_GOOD && list && list[count]) {
            ++count;
        }
        Trace::Line("sane_get_devices: %s, %d devices (%.1f ms)", sane_strstatus(listed), count,
                    Trace::Milliseconds(start));
    }
    if (listed == SANE_STATUS_GOOD && list) {
        for (const SANE_Device** device = list; *device; ++device) {
            devices.push_back(FromSane(**device));
        }
    }
    // The virtual test scanner is always on offer, so that the program can be tried without
    // hardware, even where the test backend is not configured.
    const bool hasTest = std::any_of(devices.begin(), devices.end(),
                                     [](const DeviceInfo& d) { return d.testScanner; });
    if (!hasTest) {
        devices.push_back(TestDevice());
    }
    discovered_ = devices;
    return devices;
}

DeviceInfo SaneScannerLibrary::DescribeDevice(const std::string& name) const {
    if (name == kTestDeviceName) {
        return TestDevice();
    }
    for (const DeviceInfo& device : discovered_) {
        if (device.name == name) {
            return device;
        }
    }
    // Chosen in an earlier run: named as the search named it then.
    if (Result<DeviceInfo> saved = SavedSource::LoadDevice();
        saved && saved->name == name && !(saved->vendor + saved->model).empty()) {
        saved->label = Label(*saved);
        return *saved;
    }
    DeviceInfo info;
    info.name = name;
    info.label = name;
    return info;
}

void SaneScannerLibrary::UseDevice(const std::string& name) {
    deviceOverride_ = name;
}

std::string SaneScannerLibrary::DeviceName() const {
    return deviceOverride_ ? *deviceOverride_ : SavedSource::Load().ValueOr("");
}

Result<std::vector<DeviceInfo>> SaneScannerLibrary::Discover() {
    std::vector<DeviceInfo> devices = ListDevices();
    if (!discoveryError_.empty()) {
        return Failure{discoveryError_};
    }
    return devices;
}

int SaneScannerLibrary::SelectSource(OwnerWindow owner) {
    const std::optional<std::string> chosen =
        windows_.ChooseSource(owner, DeviceName(), [this] { return Discover(); });
    if (!chosen || chosen->empty()) {
        return 0;
    }
    // The user's choice replaces a device given for this process only; if it cannot be
    // saved, it still holds for this process.
    deviceOverride_.reset();
    if (!SavedSource::Save(DescribeDevice(*chosen))) {
        deviceOverride_ = *chosen;
        return 0;
    }
    return 1;
}

int SaneScannerLibrary::OpenSource() {
    if (device_) {
        return 1;
    }
    Result<std::unique_ptr<SaneDevice>> opened = OpenDevice();
    if (!opened) {
        sourceError_ = opened.Error();
        return 0;
    }
    device_ = std::move(*opened);
    lostDevice_.reset();
    sourceError_.clear();
    feederRun_ = false;
    KeepFirstDefaults(*device_);
    ApplyRemembered();
    return 1;
}

void SaneScannerLibrary::RememberSettings(ScannerSettingsMemory* memory,
                                          std::function<bool()> applies,
                                          std::function<bool()> stores) {
    memory_ = memory;
    memoryApplies_ = std::move(applies);
    memoryStores_ = std::move(stores);
}

void SaneScannerLibrary::KeepFirstDefaults(SaneDevice& device) {
    const auto [first, isNew] = firstDefaults_.try_emplace(device.Info().name, device.Defaults());
    if (!isNew) {
        device.KeepDefaults(first->second);
    }
}

void SaneScannerLibrary::ApplyRemembered() {
    settingsNote_.clear();
    if (memory_ == nullptr || !memoryApplies_ || !memoryApplies_()) {
        return;
    }
    const std::optional<OptionTexts> remembered = memory_->Load(device_->Info());
    if (!remembered) {
        return;
    }
    const OptionTexts refused = OptionSnapshot::Apply(*device_, *remembered);
    if (!refused.empty()) {
        settingsNote_ = RefusedNote(refused);
    }
}

Result<std::unique_ptr<SaneDevice>> SaneScannerLibrary::OpenDevice() {
    const SANE_Status started = static_cast<SANE_Status>(StartSane());
    if (started != SANE_STATUS_GOOD) {
        return Failure{StartFailure(started)};
    }
    std::string name = DeviceName();
    if (name.empty()) {
        // The first of what Select Source would offer, so that what a list shows is what a run
        // without a choice opens.
        const std::vector<DeviceInfo> devices = ListDevices();
        if (!devices.empty()) {
            name = devices.front().name;
        }
    }
    if (name.empty()) {
        return Failure{std::string("No scanner was found.") + kChooseHint};
    }
    SANE_Status status = SANE_STATUS_GOOD;
    std::unique_ptr<SaneDevice> device;
    for (int attempt = 1; attempt <= kCredentialsAttempts; ++attempt) {
        {
            const std::lock_guard lock(credentialsMutex_);
            credentialsAttempt_ = attempt;
            credentialsAsked_ = false;
            credentialsCancelled_ = false;
        }
        device = SaneDevice::Open(DescribeDevice(name), status);
        const std::lock_guard lock(credentialsMutex_);
        credentialsAttempt_ = 0;
        // An answer refused is asked again; a question cancelled (or none asked: the device
        // refuses this user whatever is typed) is not.
        if (device || status != SANE_STATUS_ACCESS_DENIED || !credentialsAsked_ ||
            credentialsCancelled_) {
            break;
        }
        if (Trace::On()) {
            Trace::Line("sane_open(\"%s\"): access refused, try %d of %d", name.c_str(), attempt,
                        kCredentialsAttempts);
        }
    }
    if (!device) {
        std::string error =
            "The scanner \"" + name + "\" could not be opened: " + StatusText(status) + ".";
        if (status == SANE_STATUS_ACCESS_DENIED) {
            error += " It needs a user name and password that it accepts.";
        }
        return Failure{error + kChooseHint};
    }
    return device;
}

int SaneScannerLibrary::SetMultiTransfer(int enable) {
    multiTransfer_ = enable != 0;
    return 1;
}

bool SaneScannerLibrary::IsSourceOpen() const {
    return device_ != nullptr || lostDevice_.has_value();
}

ScannerDevice* SaneScannerLibrary::Device() {
    return device_.get();
}

OptionSetOutcome SaneScannerLibrary::SetOption(const std::string& name, const std::string& text) {
    if (!device_) {
        OptionSetOutcome result;
        result.error = sourceError_.empty() ? "No scanner is open." : sourceError_;
        return result;
    }
    EndFeederRun();
    return device_->SetText(name, text);
}

std::optional<DeviceOption> SaneScannerLibrary::DescribeOption(const std::string& name) {
    return device_ ? device_->FindOption(name) : std::nullopt;
}

std::optional<std::string> SaneScannerLibrary::OptionText(const std::string& name) {
    if (!device_) {
        return std::nullopt;
    }
    const std::optional<DeviceOption> option = device_->FindOption(name);
    return option ? device_->GetText(option->index) : std::nullopt;
}

int SaneScannerLibrary::SourceState() {
    if (!IsSourceOpen()) {
        return kSourceManagerOpen;
    }
    return window_ ? kSourceEnabled : kSourceOpen;
}

void SaneScannerLibrary::EndFeederRun() {
    if (feederRun_ && device_) {
        // Ends the device's batch of sheets.
        device_->Cancel();
    }
    feederRun_ = false;
}

void SaneScannerLibrary::CloseWindow() {
    EndFeederRun();
    const bool wasOpen = window_ != nullptr;
    // The values the user scanned with, or set before closing, for the next time this scanner
    // opens; none from a device whose connection is gone.
    if (wasOpen && device_ && !device_->Lost() && memory_ != nullptr && memoryStores_ &&
        memoryStores_()) {
        memory_->Save(device_->Info(), OptionSnapshot::Take(*device_));
    }
    window_.reset();
    pressed_.reset();
    if (wasOpen) {
        windows_.CloseScannerWindow();
    }
}

ImageHandle SaneScannerLibrary::AcquireImage(OwnerWindow owner) {
    // One image at a time: one that was not freed goes now; its memory takes the next page.
    images_.Clear();
    if (!IsSourceOpen()) {
        image_.reset();
        window_.reset();
        windows_.ShowSourceUnavailable(owner, sourceError_.empty()
                                                  ? std::string("No scanner is open.") + kChooseHint
                                                  : sourceError_);
        return 0;
    }
    if (window_ && !multiTransfer_ && window_->pagesDelivered > 0) {
        // Without multiple transfers the window closes after each image.
        CloseWindow();
    }
    if (!window_) {
        window_ = std::make_unique<ScannerWindowState>();
        window_->settingsNote = std::move(settingsNote_);
        settingsNote_.clear();
        feederRun_ = false;
    }

    bool retry = false;
    for (;;) {
        bool nextSheet = false;
        if (!retry && feederRun_) {
            // The device is still scanning: the window gets the settings of the press, which
            // it cannot change.
            switch (windows_.ContinueFeeder(owner, *pressed_, *window_)) {
            case ScannerWindows::FeederChoice::NextSheet:
                nextSheet = true;
                break;
            case ScannerWindows::FeederChoice::WaitForUser:
                // Cancelled before the window shows the options the user may change.
                EndFeederRun();
                break;
            case ScannerWindows::FeederChoice::Close:
                CloseWindow();
                return 0;
            }
        }
        std::string error;
        if (!nextSheet && !Reconnect(error)) {
            // The scanner cannot be reached again: the window can only offer another try.
        } else if (!retry && !nextSheet) {
            // The last page is written and the user may take a while: its memory goes back now.
            // Only the sheets of one run share it.
            image_.reset();
            window_->feeder = device_->IsFeeder();
            if (windows_.WaitForScan(owner, *device_, *window_) ==
                ScannerWindows::WaitChoice::Close) {
                CloseWindow();
                return 0;
            }
        }
        retry = false;

        PageOutcome outcome = PageOutcome::Failed;
        if (error.empty() && !nextSheet && device_->Lost()) {
            error = std::string(kConnectionLost);
        } else if (error.empty()) {
            if (!nextSheet) {
                // A press of Scan or Retry, with the device idle: the settings are read now and
                // hold for every sheet this press starts.
                pressed_ = std::make_unique<RecordedDevice>(*device_);
                window_->feeder = pressed_->IsFeeder();
            }
            // The connection may have gone while the settings were read.
            outcome = device_->Lost() ? PageOutcome::Failed : ReadOnePage(owner, nextSheet, error);
            if (device_ && device_->Lost()) {
                error = (error.empty() ? "" : error + " ") + kConnectionLost;
            }
        }
        switch (outcome) {
        case PageOutcome::Image:
            ++window_->pagesDelivered;
            window_->feederEmpty = false;
            feederRun_ = window_->feeder;
            if (!feederRun_) {
                // A single page is complete: end the scan so that the next one starts afresh.
                device_->Cancel();
            }
            return images_.Hold(std::make_unique<HeldPage>(*image_));
        case PageOutcome::Cancelled:
            feederRun_ = false;
            window_->lastReadCancelled = true;
            break;
        case PageOutcome::FeederEmpty:
            feederRun_ = false;
            window_->feederEmpty = true;
            break;
        case PageOutcome::Abandoned:
            feederRun_ = false;
            CloseWindow();
            return 0;
        case PageOutcome::Failed: {
            feederRun_ = false;
            // Named by the page the window counts, so that the message says which sheet of a
            // feeder run failed, not only that one did.
            const std::string message = "Scanning page " +
                                        std::to_string(window_->pagesDelivered + 1) +
                                        " failed: " + error;
            const ScannerWindows::ErrorChoice choice =
                !device_ || device_->Lost() ? windows_.ShowConnectionLost(owner, message)
                                            : windows_.ShowScanError(owner, message);
            if (choice == ScannerWindows::ErrorChoice::Close) {
                CloseWindow();
                return 0;
            }
            // ChangeSettings: nothing was read, the window waits for the next Scan and says
            // why.
            retry = choice == ScannerWindows::ErrorChoice::Retry;
            if (!retry) {
                window_->lastFailure = message;
            }
            break;
        }
        }
    }
}

bool SaneScannerLibrary::Reconnect(std::string& error) {
    if (device_ && !device_->Lost()) {
        return true;
    }
    if (device_) {
        lostDevice_ = device_->Info();
        device_.reset(); // sane_close alone
    }
    {
        // The net backend keeps its connection to a server for as long as SANE runs, and once
        // the server's end is gone every sane_open through it fails at once (sane-backends
        // 1.1.1): SANE starts afresh, sane_exit then sane_init, when nothing else holds it.
        const std::lock_guard lock(saneMutex_);
        sane_.reset();
        sane_ = SaneRuntime::Acquire();
    }
    SANE_Status status = SANE_STATUS_GOOD;
    device_ = SaneDevice::Open(*lostDevice_, status);
    if (!device_) {
        error = "The scanner \"" + lostDevice_->name +
                "\" could not be reached again: " + StatusText(status) + ".";
        sourceError_ = error;
        return false;
    }
    KeepFirstDefaults(*device_);
    if (pressed_) {
        pressed_->Restore(*device_);
    }
    // The record describes the closed handle; the next press makes a new one.
    pressed_.reset();
    lostDevice_.reset();
    if (device_->Lost()) {
        error = std::string(kConnectionLost);
        return false;
    }
    return true;
}

SaneScannerLibrary::PageOutcome SaneScannerLibrary::ReadOnePage(OwnerWindow owner, bool fromFeeder,
                                                                std::string& error) {
    window_->lastReadCancelled = false;
    window_->lastFailure.clear();
    readBuffer_.resize(kReadChunk);

    const std::shared_ptr<SanePageRead> shared = std::make_shared<SanePageRead>(
        *device_, window_->pagesDelivered + 1, std::move(readBuffer_), std::move(image_), device_);
    SanePageRead& read = *shared;
    windows_.ReadPage(owner, read);
    if (read.Abandoned()) {
        // Its thread still runs inside the device, and holds it and the page's memory until it
        // returns, when it closes the device. The next acquisition finds no source open.
        if (Trace::On()) {
            Trace::Line("page %d left unfinished: the device is closed when its read returns",
                        read.Progress().page);
        }
        const std::string name = device_->Info().name;
        pressed_.reset();
        device_.reset();
        sourceError_ = "The scanner \"" + name +
                       "\" did not stop and was left; it is closed once it answers. Until then "
                       "it may not open again: wait, or switch it off and on.";
        return PageOutcome::Abandoned;
    }
    readBuffer_ = read.TakeChunk();
    // The page, or without one the memory for the next (not held: images_ stays empty).
    image_ = read.TakeImage();

    switch (read.Outcome()) {
    case SanePageRead::ReadEnd::Image:
        image_->xResolution = pressed_->XResolution();
        image_->yResolution = pressed_->YResolution();
        return PageOutcome::Image;
    case SanePageRead::ReadEnd::NotRun:
        device_->Cancel();
        return PageOutcome::Cancelled;
    case SanePageRead::ReadEnd::Cancelled:
        return PageOutcome::Cancelled;
    case SanePageRead::ReadEnd::NoDocuments:
    case SanePageRead::ReadEnd::Empty:
        // Past the first sheet an empty feeder is the normal end of a run (some feeders
        // report it with a page that ends before its first line); asked for a page by the
        // user, it is an error the user can act on.
        if (fromFeeder) {
            return PageOutcome::FeederEmpty;
        }
        break;
    case SanePageRead::ReadEnd::Failed:
        break;
    }
    error = read.Error();
    if (error.empty() || error.back() != '.') {
        error += ".";
    }
    return PageOutcome::Failed;
}

// image_ is the held image while images_ holds it. Once it is freed (or replaced unfreed), it
// stays as the memory the next sheet of a feeder run fills, which then reuses one buffer instead
// of mapping and faulting in a fresh one each; it goes once the window waits for the user or the
// source closes. The library holds one image at a time, plus its read buffer.
int SaneScannerLibrary::LockImage(ImageHandle image) {
    return images_.LockImage(image);
}

int SaneScannerLibrary::UnlockImage(ImageHandle image) {
    return images_.UnlockImage(image);
}

int SaneScannerLibrary::FreeImage(ImageHandle image) {
    if (!images_.FreeImage(image)) {
        return 0;
    }
    if (!IsSourceOpen()) {
        image_.reset(); // no next page to fill it
    }
    if (window_ && windows_.ClosesAfterImage(*window_)) {
        CloseWindow();
    }
    return 1;
}

double SaneScannerLibrary::QueryXResolution(ImageHandle image) {
    return images_.QueryXResolution(image);
}

double SaneScannerLibrary::QueryYResolution(ImageHandle image) {
    return images_.QueryYResolution(image);
}

int SaneScannerLibrary::QueryWidth(ImageHandle image) {
    return images_.QueryWidth(image);
}

int SaneScannerLibrary::QueryHeight(ImageHandle image) {
    return images_.QueryHeight(image);
}

int SaneScannerLibrary::QueryDepth(ImageHandle image) {
    return images_.QueryDepth(image);
}

int SaneScannerLibrary::QueryRowBytes(ImageHandle image) {
    return images_.QueryRowBytes(image);
}

int SaneScannerLibrary::ReadRow(ImageHandle image, int row, std::uint8_t* buffer) {
    return images_.ReadRow(image, row, buffer);
}

int SaneScannerLibrary::ReadRowRGB(ImageHandle image, int row, std::uint8_t* buffer) {
    return images_.ReadRowRGB(image, row, buffer);
}

int SaneScannerLibrary::CloseSource() {
    CloseWindow();
    lostDevice_.reset();
    if (images_.Empty()) {
        image_.reset(); // the memory kept for the next page
    }
    if (!device_) {
        return 0;
    }
    device_.reset(); // sane_cancel and sane_close
    return 1;
}

} // namespace vellory
