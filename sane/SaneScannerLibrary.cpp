#include "sane/SaneScannerLibrary.h"

#include "sane/SavedSource.h"
#include "sane/ScannerSettingsMemory.h"
#include "sane/ScannerWindowState.h"
#include "sane/ScannerWindows.h"
#include "sane/detail/AcquiredImage.h"
#include "sane/detail/DeviceOpener.h"
#include "sane/detail/DeviceSearch.h"
#include "sane/detail/DeviceStatus.h"
#include "sane/detail/OptionSnapshot.h"
#include "sane/detail/RecordedDevice.h"
#include "sane/detail/SaneDevice.h"
#include "sane/detail/SaneRuntime.h"

#include <sane/sane.h>

#include <algorithm>

namespace vellory {

namespace {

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

SaneScannerLibrary::SaneScannerLibrary(ScannerWindows& windows)
    : windows_(windows), opener_(std::make_unique<DeviceOpener>(windows)),
      search_(std::make_unique<DeviceSearch>()) {}

SaneScannerLibrary::~SaneScannerLibrary() {
    // Every handle closes before SANE ends.
    CloseSource();
    images_.Clear();
    image_.reset();
    opener_.reset();
    sane_.reset();
}

int SaneScannerLibrary::StartSane() {
    const std::lock_guard lock(saneMutex_);
    if (!sane_) {
        sane_ = SaneRuntime::Acquire();
    }
    return sane_->Status();
}

Result<std::vector<DeviceInfo>> SaneScannerLibrary::ListDevices() {
    return search_->Run(StartSane());
}

DeviceInfo SaneScannerLibrary::DescribeDevice(const std::string& name) const {
    return search_->Describe(name);
}

void SaneScannerLibrary::UseDevice(const std::string& name) {
    deviceOverride_ = name;
}

std::string SaneScannerLibrary::DeviceName() const {
    return deviceOverride_ ? *deviceOverride_ : SavedSource::Load().ValueOr("");
}

int SaneScannerLibrary::SelectSource(OwnerWindow owner) {
    const std::optional<std::string> chosen =
        windows_.ChooseSource(owner, DeviceName(), [this] { return ListDevices(); });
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
    lostChanges_.clear();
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
    if (!windows_.OffersDefaults()) {
        return;
    }
    std::shared_ptr<std::optional<OptionTexts>>& slot = firstDefaults_[device.Info().name];
    if (!slot) {
        slot = std::make_shared<std::optional<OptionTexts>>();
    }
    device.KeepDefaultsIn(slot);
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
        if (const Result<std::vector<DeviceInfo>> devices = ListDevices();
            devices && !devices->empty()) {
            name = devices->front().name;
        }
    }
    if (name.empty()) {
        return Failure{std::string("No scanner was found.") + kChooseHint};
    }
    Result<std::unique_ptr<SaneDevice>> opened = opener_->Open(DescribeDevice(name));
    if (!opened) {
        std::string error =
            "The scanner \"" + name + "\" could not be opened: " + opened.Error() + ".";
        if (opened.Code() == SANE_STATUS_ACCESS_DENIED) {
            error += " It needs a user name and password that it accepts.";
        }
        return Failure{error + kChooseHint};
    }
    return opened;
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

void SaneScannerLibrary::StreamNextImageTo(std::shared_ptr<PageStream> stream) {
    stream_ = std::move(stream);
}

// image_ is the held image while images_ holds it. Once it is freed (or replaced unfreed), it
// stays as the memory the next sheet of a feeder run fills, which then reuses one buffer instead
// of mapping and faulting in a fresh one each; it goes once the window waits for the user or the
// source closes. The library holds one image at a time, plus its read buffer.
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

int SaneScannerLibrary::CloseSource() {
    CloseWindow();
    lostDevice_.reset();
    lostChanges_.clear();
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
