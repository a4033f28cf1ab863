#pragma once

#include "sane/ScannerDevice.h"
#include "sane/detail/SaneRuntime.h"

#include <sane/sane.h>

#include <memory>
#include <optional>
#include <string>

namespace vellory {

// An open SANE device: its handle and its options. Every option call follows SANE's protocol:
// the descriptors are fetched before the first option call and again after any answer that
// asks for it (SANE_INFO_RELOAD_OPTIONS); the net backend refuses option calls until then.
class SaneDevice : public ScannerDevice {
public:
    // nullptr when the device cannot be opened; status says why.
    static std::unique_ptr<SaneDevice> Open(const DeviceInfo& info, SANE_Status& status);
    // Cancels whatever runs and closes the handle.
    ~SaneDevice() override;
    SaneDevice(const SaneDevice&) = delete;
    SaneDevice& operator=(const SaneDevice&) = delete;

    SANE_Handle Handle() const { return handle_; }
    void Cancel();
    // The resolution the next scan uses, from "x-resolution" / "y-resolution" where the device
    // has them active, else "resolution"; 0 when it has none.
    double XResolution();
    double YResolution();

    static ScanParameters ToScanParameters(const SANE_Parameters& parameters);

    DeviceInfo Info() const override { return info_; }
    std::vector<DeviceOption> Options() override;
    std::optional<DeviceOption> FindOption(const std::string& name) override;
    std::optional<OptionValue> GetValue(int index) override;
    std::optional<std::string> GetText(int index) override;
    OptionSetResult SetValue(int index, const OptionValue& value) override;
    OptionSetResult SetAutomatic(int index) override;
    OptionSetResult SetText(const std::string& name, const std::string& text) override;
    ScanParameters Parameters() override;
    bool IsFeeder() override;
    std::unique_ptr<PreviewScan> StartPreview() override;

private:
    SaneDevice(DeviceInfo info, SANE_Handle handle, std::unique_ptr<SaneRuntime> sane)
        : info_(std::move(info)), handle_(handle), sane_(std::move(sane)) {}

    // The one way to sane_control_option.
    SANE_Status ControlOption(int index, SANE_Action action, void* value, SANE_Int* info);
    int OptionCount();
    std::optional<DeviceOption> Describe(int index, const std::string& group);
    std::optional<DeviceOption> Describe(int index);
    std::optional<double> NumberOption(const char* name);
    OptionSetResult Control(const DeviceOption& option, SANE_Action action, void* value,
                            const std::string& shown);

    DeviceInfo info_;
    SANE_Handle handle_;
    std::unique_ptr<SaneRuntime> sane_; // SANE runs until the handle is closed
    bool descriptorsStale_ = true;
    int optionCount_ = -1; // -1: to be read
};

} // namespace vellory
