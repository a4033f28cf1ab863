/*
 * Stands in for a real value store: the open calls set open_ from the public exists and canCreate
 * flags, and reads and writes touch the values map only while open_ is set. A call is journaled
 * before that check, so a read or write on a closed store still shows up in the journal.
 */
#include "tests/settings/MemoryValueStore.h"

namespace vellory::test {

bool MemoryValueStore::OpenExisting() {
    journal.push_back("open existing");
    open_ = exists;
    return open_;
}

bool MemoryValueStore::OpenOrCreate() {
    journal.push_back("open or create");
    // canCreate matters only for a store that does not exist yet; an existing one opens either
    // way.
    exists = exists || canCreate;
    open_ = exists;
    return open_;
}

std::optional<std::uint32_t> MemoryValueStore::ReadNumber(std::string_view name) {
    journal.push_back("read " + std::string(name));
    const auto found = values.find(name);
    // A value of the other type counts as missing, so std::get below cannot throw.
    if (!open_ || found == values.end() || !std::holds_alternative<std::uint32_t>(found->second)) {
        return std::nullopt;
    }
    return std::get<std::uint32_t>(found->second);
}

std::optional<std::string> MemoryValueStore::ReadText(std::string_view name) {
    journal.push_back("read " + std::string(name));
    const auto found = values.find(name);
    if (!open_ || found == values.end() || !std::holds_alternative<std::string>(found->second)) {
        return std::nullopt;
    }
    return std::get<std::string>(found->second);
}

void MemoryValueStore::WriteNumber(std::string_view name, std::uint32_t value) {
    journal.push_back("write " + std::string(name) + "=" + std::to_string(value));
    if (open_) {
        values.insert_or_assign(std::string(name), value);
    }
}

void MemoryValueStore::WriteText(std::string_view name, std::string_view text) {
    // The quotes tell a text from a number: text 1 is journaled as name="1", number 1 as name=1.
    journal.push_back("write " + std::string(name) + "=\"" + std::string(text) + "\"");
    if (open_) {
        values.insert_or_assign(std::string(name), std::string(text));
    }
}

void MemoryValueStore::Close() {
    journal.push_back("close");
    open_ = false;
}

} // namespace vellory::test
