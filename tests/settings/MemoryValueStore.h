#pragma once

#include "settings/ValueStore.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vellory::test {

// A value store in memory that writes down every call it gets, in order, so that tests can see
// what an operation read and wrote, and when it opened and closed the store.
class MemoryValueStore : public ValueStore {
public:
    using Value = std::variant<std::uint32_t, std::string>;

    bool exists = false;
    bool canCreate = true;
    std::map<std::string, Value, std::less<>> values;
    std::vector<std::string> journal;

    bool OpenExisting() override;
    bool OpenOrCreate() override;
    std::optional<std::uint32_t> ReadNumber(std::string_view name) override;
    std::optional<std::string> ReadText(std::string_view name) override;
    void WriteNumber(std::string_view name, std::uint32_t value) override;
    void WriteText(std::string_view name, std::string_view text) override;
    void Close() override;

private:
    bool open_ = false;
};

} // namespace vellory::test
