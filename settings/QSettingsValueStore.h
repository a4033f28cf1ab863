#pragma once

#include "settings/ValueStore.h"

#include <memory>

class QSettings;

namespace vellory {

// The current user's settings file, kept by QSettings in its native format:
// $XDG_CONFIG_HOME/Ostrelle/Vellory.conf, or ~/.config/Ostrelle/Vellory.conf without it, the
// place QSettings gives organisation "Ostrelle" and application "Vellory". One QSettings object
// lives from an open to Close, which syncs it; QSettings saves under a lock file through a
// temporary file renamed over the old one, so a save lands whole or not at all.
//
// Numbers are stored as decimal digits; texts that are UTF-8 as plain text (QSettings escapes
// what its format would otherwise misread, a leading "@" among it), any other bytes as a byte
// array, so every text comes back byte for byte.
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
    std::unique_ptr<QSettings> settings_;
};

} // namespace vellory
