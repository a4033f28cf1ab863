/*
 * Keeps named numbers and texts as values of one key in the current user's part of the registry.
 * An open leaves the key's handle in key_, which reads and writes use and Close releases; while no
 * key is open, reads give nothing and writes do nothing. Each write goes to the registry at once,
 * so Close has nothing left to save.
 */
#include "settings/RegistryValueStore.h"

#include "files/Win32Edge.h"

#include <string>
#include <windows.h>

namespace vellory {

namespace {

HKEY AsKey(void* key) {
    return static_cast<HKEY>(key);
}

} // namespace

const wchar_t* const RegistryValueStore::kKeyPath = L"Software\\Ostrelle\\Vellory";

RegistryValueStore::~RegistryValueStore() {
    Close();
}

// Full access for loading too, as for saving: a key the user may only read is not theirs to
// load from.
bool RegistryValueStore::OpenExisting() {
    // Releases the handle of an earlier open, which would leak once key_ is overwritten.
    Close();
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return false;
    }
    key_ = key;
    return true;
}

bool RegistryValueStore::OpenOrCreate() {
    if (OpenExisting()) {
        return true;
    }
    HKEY key = nullptr;
    // This call also opens a key that exists, so one created by another program since OpenExisting
    // failed is no obstacle.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    key_ = key;
    return true;
}

std::optional<std::uint32_t> RegistryValueStore::ReadNumber(std::string_view name) {
    if (key_ == nullptr) {
        return std::nullopt;
    }
    DWORD type = REG_NONE;
    DWORD value = 0;
    // Goes in as the room in value and comes back as the stored length, so a REG_DWORD shorter
    // than 4 bytes is told apart below.
    DWORD size = sizeof value;
    if (::RegQueryValueExW(AsKey(key_), Widen(name).c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> RegistryValueStore::ReadText(std::string_view name) {
    if (key_ == nullptr) {
        return std::nullopt;
    }
    const std::wstring wideName = Widen(name);
    // The size is asked first, and asked again where another program grows the value between
    // the two calls.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (::RegQueryValueExW(AsKey(key_), wideName.c_str(), nullptr, &type, nullptr, &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ) {
            return std::nullopt;
        }
        // The extra character makes room for an odd byte count: 5 bytes give 5 / 2 + 1 = 3
        // characters, which hold 6 bytes.
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        DWORD read = size;
        const LSTATUS status = ::RegQueryValueExW(AsKey(key_), wideName.c_str(), nullptr, &type,
                                                  reinterpret_cast<BYTE*>(text.data()), &read);
        if (status == ERROR_MORE_DATA) {
            continue;
        }
        if (status != ERROR_SUCCESS || type != REG_SZ) {
            return std::nullopt;
        }
        // Up to the first NUL, or the whole value where another program stored none.
        text.resize(read / sizeof(wchar_t));
        // A stored terminator is counted in read: "ab" arrives as 6 bytes, so 3 characters, and is
        // cut to 2 here.
        if (const std::size_t end = text.find(L'\0'); end != std::wstring::npos) {
            text.resize(end);
        }
        return Narrow(text);
    }
    // Reached only when the value outgrew the buffer in all four attempts; it then reads as
    // missing.
    return std::nullopt;
}

void RegistryValueStore::WriteNumber(std::string_view name, std::uint32_t value) {
    if (key_ == nullptr) {
        return;
    }
    const DWORD data = value;
    ::RegSetValueExW(AsKey(key_), Widen(name).c_str(), 0, REG_DWORD,
                     reinterpret_cast<const BYTE*>(&data), sizeof data);
}

void RegistryValueStore::WriteText(std::string_view name, std::string_view text) {
    if (key_ == nullptr || !IsUtf8(text)) {
        return;
    }
    // The registry takes the length in bytes, terminator included: "ab" is passed as (2 + 1) * 2 =
    // 6.
    const std::wstring wide = Widen(text);
    ::RegSetValueExW(AsKey(key_), Widen(name).c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(wide.c_str()),
                     static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

void RegistryValueStore::Close() {
    if (key_ != nullptr) {
        ::RegCloseKey(AsKey(key_));
        // Makes a second Close harmless, such as the destructor's after an explicit one.
        key_ = nullptr;
    }
}

} // namespace vellory
