#pragma once

#include "settings/ValueStore.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

class QLockFile;

namespace vellory {

// The current user's settings file in QSettings' native format: Ostrelle/Vellory.conf in the
// user's configuration folder (UserConfigFolder: $XDG_CONFIG_HOME where it is absolute, else
// ~/.config), the place QSettings gives organisation "Ostrelle" and application "Vellory".
// Nothing is kept between operations: each open reads the file as it is then, and Close
// forgets it.
//
// A file QSettings cannot parse, or one of more than 1 MiB, is no settings file: it loads
// nothing, and a save or removal replaces it rather than carry over what QSettings made of it.
// A file this process cannot open for writing (one the user made read-only) counts as absent
// for loading and is never replaced: a save or removal then writes nothing. Files are parsed in
// memory; nothing is written for a load, in the temporary folder or anywhere else.
//
// Numbers are stored as decimal digits; texts that are UTF-8 as plain text (QSettings escapes
// what its format would otherwise misread, a leading "@" among it), any other bytes as a byte
// array, so every text comes back byte for byte. Entries of other programs are kept as far as
// QSettings can keep them.
//
// A save holds QSettings' lock file, "Vellory.conf.lock", and lands whole or not at all (see
// Publish), through the program's one file replacement (files/FileReplacement.h): owner, group
// and mode of the file are kept, and a link there stays a link.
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

    struct Found;

    void Publish();

    std::unique_ptr<Found> found_;    // the file as this operation found it; set while open
    std::unique_ptr<QLockFile> lock_; // held from OpenOrCreate to Close
    std::map<std::string, Value, std::less<>> written_;
};

} // namespace vellory
