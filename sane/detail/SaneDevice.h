#pragma once

#include "base/Result.h"
#include "sane/OptionTexts.h"
#include "sane/ScannerDevice.h"
#include "sane/detail/SaneRuntime.h"

#include <sane/sane.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace vellory {

// An open SANE device: its handle and its options. Every option call follows SANE's protocol:
// the descriptors are fetched before the first option call and again after any answer that
// asks for it (SANE_INFO_RELOAD_OPTIONS); the net backend refuses option calls until then.
class SaneDevice : public ScannerDevice {
public:
    // The device, or why it cannot be opened: SANE's text for its status, with the status as code.
    static Result<std::unique_ptr<SaneDevice>> Open(const DeviceInfo& info);
    // Cancels a scan that may still run and closes the handle.
    ~SaneDevice() override;
    SaneDevice(const SaneDevice&) = delete;
    SaneDevice& operator=(const SaneDevice&) = delete;

    SANE_Handle Handle() const { return handle_; }
    // Skipped once the connection is lost.
    void Cancel();

    // A network scanner's connection may be gone after an I/O error (and after a read that
    // stalls, see SanePageRead): from then on no call but sane_close reaches the handle. The net
    // backend does not survive the next one: SIGSEGV in sane_control_option, a double free in
    // sane_cancel. Only a fresh sane_open talks to the scanner again. Safe from any thread.
    void NoteStatus(SANE_Status status);
    void NoteLost();
    bool Lost() const { return lost_.load(); }
    // Notes a connection that saned has closed since the last call, before a call that would
    // crash on it: the net backend's first option call over a closed connection is already a
    // SIGSEGV. Only a closed connection can be seen this way, not one that merely went silent.
    void CheckConnection();
    // Reached through SANE's net backend, over a connection to a saned.
    bool Networked() const;
    // The resolution the next scan uses, from "x-resolution" / "y-resolution" where the device
    // has them active, else "resolution"; 0 when it has none.
    double XResolution();
    double YResolution();

    static ScanParameters ToScanParameters(const SANE_Parameters& parameters);

    // Where the device's own values (its defaults, which RestoreDefaults puts back) are kept:
    // `slot` is shared by every opening of the device in this run, since a backend that keeps
    // its values from one sane_open to the next (the test backend, for one) opens again with the
    // last user's settings. An empty slot is filled just before the first change made through
    // this handle, or when RestoreDefaults first needs it: each reading is a round trip over the
    // network, and a run that never changes an option never reads them. Without a slot nothing
    // is read and RestoreDefaults fails.
    void KeepDefaultsIn(std::shared_ptr<std::optional<OptionTexts>> slot) {
        defaults_ = std::move(slot);
    }
    // Every value set through this handle, as text, the latest for each option in the order
    // they were first set: what the same scanner opened afresh needs to be set as this one is.
    // Kept as the values are set, since once the connection is lost nothing can be read back.
    const OptionTexts& Changes() const { return changes_; }
    // A page read notes each sane_start, so that closing the handle cancels only a scan that
    // may still be active (over a network, each cancel is a round trip). Safe from any thread.
    void NoteStarted() { mayBeScanning_.store(true); }

    DeviceInfo Info() const override { return info_; }
    std::vector<DeviceOption> Options() override;
    std::optional<DeviceOption> FindOption(const std::string& name) override;
    std::optional<OptionValue> GetValue(int index) override;
    std::optional<std::string> GetText(int index) override;
    OptionSetOutcome SetValue(int index, const OptionValue& value) override;
    OptionSetOutcome SetAutomatic(int index) override;
    OptionSetOutcome SetText(const std::string& name, const std::string& text) override;
    ScanParameters Parameters() override;
    bool IsFeeder() override;
    std::unique_ptr<PreviewScan> StartPreview() override;
    OptionSetOutcome RestoreDefaults() override;

private:
    SaneDevice(DeviceInfo info, SANE_Handle handle, std::unique_ptr<SaneRuntime> sane)
        : info_(std::move(info)), handle_(handle), sane_(std::move(sane)) {}

    // The one way to sane_control_option.
    SANE_Status ControlOption(int index, SANE_Action action, void* value, SANE_Int* info);
    int OptionCount();
    // sane_get_option_descriptor, or nullptr once the connection is lost.
    const SANE_Option_Descriptor* Descriptor(int index);
    std::optional<DeviceOption> Describe(int index, const std::string& group);
    std::optional<DeviceOption> Describe(int index);
    std::optional<double> NumberOption(const char* name);
    OptionSetOutcome Control(const DeviceOption& option, SANE_Action action, void* value,
                             const std::string& shown);
    // Fills an empty defaults slot with the values the device holds now.
    void ReadDefaults();
    // Keeps `text` as the option's latest value in Changes(); an empty text drops it.
    void NoteChange(const std::string& name, const std::string& text);

    DeviceInfo info_;
    SANE_Handle handle_;
    std::unique_ptr<SaneRuntime> sane_; // SANE runs until the handle is closed
    bool descriptorsStale_ = true;
    int optionCount_ = -1; // -1: to be read
    std::atomic<bool> lost_{false};
    int serverSocket_ = -1; // the net backend's connection to saned, where it could be found
    std::shared_ptr<std::optional<OptionTexts>> defaults_;
    OptionTexts changes_;
    std::atomic<bool> mayBeScanning_{false};
};

} // namespace vellory
