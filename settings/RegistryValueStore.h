#pragma once

#include "settings/ValueStore.h"

namespace vellory {

// The current user's registry key HKEY_CURRENT_USER\Software\Ostrelle\Vellory, opened with full
// access for one operation and closed at its end. Numbers are REG_DWORD values of 4 bytes; texts
// are REG_SZ values in UTF-16 with their terminator counted in their length, the form every
// other Windows program reads. A key this user may only read counts as absent for loading.
//
// Only a value of the expected type reads: a REG_SZ for a text (up to its first NUL) and a
// REG_DWORD of 4 bytes for a number. A text that is not UTF-8 has no UTF-16 form, so it cannot
// be written and is passed over; on Windows every text comes from a control, as UTF-16 made
// UTF-8, so that case is no one's input.
class RegistryValueStore : public ValueStore {
public:
    RegistryValueStore() = default;
    ~RegistryValueStore() override;
    RegistryValueStore(const RegistryValueStore&) = delete;
    RegistryValueStore& operator=(const RegistryValueStore&) = delete;

    // The key's path under HKEY_CURRENT_USER.
    static const wchar_t* const kKeyPath;

    bool OpenExisting() override;
    bool OpenOrCreate() override;
    std::optional<std::uint32_t> ReadNumber(std::string_view name) override;
    std::optional<std::string> ReadText(std::string_view name) override;
    void WriteNumber(std::string_view name, std::uint32_t value) override;
    void WriteText(std::string_view name, std::string_view text) override;
    void Close() override;

private:
    void* key_ = nullptr; // the open HKEY, between an open and Close
};

} // namespace vellory
