#pragma once

#include "settings/ValueStore.h"

#include <functional>
#include <map>
#include <memory>
#include <variant>

class QLockFile;
class QSettings;

namespace vellory {

// The current user's settings file in QSettings' native format:
// $XDG_CONFIG_HOME/Ostrelle/Vellory.conf, or ~/.config/Ostrelle/Vellory.conf without it, the
// place QSettings gives organisation "Ostrelle" and application "Vellory". Nothing is kept
// between operations: Close ends every QSettings object, and each open reads the file as it is
// then (every save moves the file's time on, so QSettings never answers from an older read).
//
// Numbers are stored as decimal digits; texts that are UTF-8 as plain text (QSettings escapes
// what its format would otherwise misread, a leading "@" among it), any other bytes as a byte
// array, so every text comes back byte for byte.
//
// A save holds QSettings' lock file, "Vellory.conf.lock", and lands whole or not at all (see
// Publish).
class QSettingsValueStore : public ValueStore {
public:
    QSettingsValueStore();
    ~QSettingsValueStore() override;
    QSettingsValueStore(const QSettingsValueStore&) = delete;
    QSettingsValueStore& operator=(const QSettingsValueStore&) = delete;

    bool OpenExisting() override;
    bool OpenOrCreate() override;
    std::optional<std::uint32_t> ReadNumber(std::string_view name) override;
    std::optional<std::string> ReadText(std::string_view name) override;
    void WriteNumber(std::string_view name, std::uint32_t value) override;
    void WriteText(std::string_view name, std::string_view text) override;
    void Close() override;

private:
    using Value = std::variant<std::uint32_t, std::string>;

    void Publish();

    std::unique_ptr<QSettings> settings_; // the file as this operation found it; never written
    std::unique_ptr<QLockFile> lock_;     // held from OpenOrCreate to Close
    bool keepFound_ = true;               // false: what was found is no settings file
    std::map<std::string, Value, std::less<>> written_;
};

} // namespace vellory
