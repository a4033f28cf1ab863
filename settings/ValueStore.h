#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellory {

// A per-user place of named values, opened for one operation and closed again at its end, the
// way a registry key is: nothing stays open, and nothing read is kept, between operations.
// Reads and writes are valid only between a successful open and Close. No call throws or
// reports a failure beyond the open's result: a value that cannot be written is passed over.
class ValueStore {
public:
    virtual ~ValueStore() = default;

    // Opens the store where it already exists; never creates anything. False when there is
    // nothing that can be read: the store is absent, unreadable or not a store of values.
    virtual bool OpenExisting() = 0;
    // Opens the store, creating it where it does not exist. False when it is plain already that
    // it cannot be written; a write that fails later is passed over all the same.
    virtual bool OpenOrCreate() = 0;

    // nullopt when the value is missing or is not an unsigned 32-bit number.
    virtual std::optional<std::uint32_t> ReadNumber(std::string_view name) = 0;
    // nullopt when the value is missing or is not a text. A text comes back byte for byte.
    virtual std::optional<std::string> ReadText(std::string_view name) = 0;

    virtual void WriteNumber(std::string_view name, std::uint32_t value) = 0;
    virtual void WriteText(std::string_view name, std::string_view text) = 0;

    // Ends the operation. A store that buffers writes saves them here, whole or not at all.
    virtual void Close() = 0;
};

} // namespace vellory
