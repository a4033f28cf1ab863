/*
 * Checks what the settings store leaves in the Windows registry and what it makes of values put
 * there by others. The tests act through the Save, Load and Disable helpers and compare with a
 * second view: ReadRaw and ValueNames read the same key by the plain registry API, while WriteRaw
 * and its wrappers plant values in it. Dword and Sz build the expected raw form, so that type and
 * bytes are both compared. The tests share one key under HKEY_CURRENT_USER, so two running at once
 * in the same registry would disturb each other.
 */
#include "settings/RegistryValueStore.h"
#include "settings/SettingsStore.h"
#include "tests/settings/StoreOperations.h"
#include "tests/settings/StoredSettingsCompare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace vellory::test {
namespace {

// A value as the registry holds it, read with the raw API: what another program sees.
struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

// Gives nullopt both when the key cannot be opened and when the value cannot be read, so a test
// can compare with an expected RawValue without telling the two apart.
std::optional<RawValue> ReadRaw(const wchar_t* name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, RegistryValueStore::kKeyPath, 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    RawValue value;
    DWORD size = 0;
    std::optional<RawValue> result;
    // Without a data buffer the call reports just the type and the size in bytes; the second call
    // then fills a buffer of that size.
    if (::RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.bytes.resize(size);
        if (::RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size) ==
            ERROR_SUCCESS) {
            result = value;
        }
    }
    ::RegCloseKey(key);
    return result;
}

// Creates the key when it is absent and stores the bytes without checking that they suit the type,
// which lets a test plant malformed values. ASSERT_EQ returns from the function on failure, so the
// return type has to stay void.
void WriteRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, RegistryValueStore::kKeyPath, 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

void WriteRawText(const wchar_t* name, const std::wstring& text) {
    // The registry counts bytes, terminator included: L"1" is two UTF-16 units, hence 4 bytes.
    WriteRaw(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void WriteRawNumber(const wchar_t* name, DWORD number) {
    WriteRaw(name, REG_DWORD, &number, sizeof number);
}

std::vector<std::wstring> ValueNames() {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, RegistryValueStore::kKeyPath, 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return names;
    }
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // The call takes the room in the buffer and overwrites it with the length of the name
        // found, so it must be set again on each pass. Otherwise a short name would leave too
        // little room for a longer one after it.
        DWORD length = 256;
        if (::RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    ::RegCloseKey(key);
    // The registry promises no order of enumeration, so the names are sorted before tests compare
    // them with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool KeyExists() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, RegistryValueStore::kKeyPath, 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(key);
    return true;
}

// The bytes are taken in memory order, as RegQueryValueExW delivers them: 1 becomes 01 00 00 00.
RawValue Dword(DWORD number) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&number);
    return {REG_DWORD, {bytes, bytes + sizeof number}};
}

RawValue Sz(const std::wstring& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    // Reading one unit past size() is allowed here, because c_str() ends in a terminator. That
    // unit belongs to the expected value: L"0012" gives 10 bytes.
    return {REG_SZ, {bytes, bytes + (text.size() + 1) * sizeof(wchar_t)}};
}

// EXPECT_EQ needs this for RawValue, also inside an optional. The type counts: a REG_SZ and a
// REG_EXPAND_SZ with the same bytes differ.
bool operator==(const RawValue& a, const RawValue& b) {
    return a.type == b.type && a.bytes == b.bytes;
}

void PrintTo(const RawValue& value, std::ostream* out) {
    *out << "type " << value.type << ", " << value.bytes.size() << " bytes";
}

// Every case starts and ends without the key, in the throwaway prefix's own registry.
class RegistryValueStoreTest : public ::testing::Test {
protected:
    // Clearing before the test as well covers a run that was broken off before its TearDown.
    void SetUp() override { RemoveKey(); }
    void TearDown() override { RemoveKey(); }
    // The results are not looked at, since the key is often absent already, as at the first SetUp.
    static void RemoveKey() {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, RegistryValueStore::kKeyPath);
        ::RegDeleteKeyW(HKEY_CURRENT_USER, RegistryValueStore::kKeyPath);
    }
};

// The umlaut takes two bytes in UTF-8 but one UTF-16 unit, so a store that copied bytes without
// converting would be noticed. "0012" would lose its zeros if it were stored as a number.
const StoredSettings kSaved{1, 1, "C:\\Scans\\Überweisungen 2024", "page%03d.tif", "0012"};

TEST_F(RegistryValueStoreTest, SaveWritesSixValuesOfTheirTypesThatOtherProgramsRead) {
    Save(kSaved);

    // The full list of names is compared, so an extra value fails the test as well as a missing
    // one.
    EXPECT_EQ(ValueNames(),
              (std::vector<std::wstring>{L"BeginningIndex", L"FileNamePrintf", L"IgnoreRegistry",
                                         L"OutputDirectory", L"SaveOptions", L"UpdateStartIndex"}));
    EXPECT_EQ(ReadRaw(L"IgnoreRegistry"), Dword(0));
    EXPECT_EQ(ReadRaw(L"SaveOptions"), Dword(1));
    EXPECT_EQ(ReadRaw(L"UpdateStartIndex"), Dword(1));
    // UTF-16 with the terminator counted, as a Windows program reads it.
    EXPECT_EQ(ReadRaw(L"OutputDirectory"), Sz(L"C:\\Scans\\\u00dcberweisungen 2024"));
    EXPECT_EQ(ReadRaw(L"FileNamePrintf"), Sz(L"page%03d.tif"));
    EXPECT_EQ(ReadRaw(L"BeginningIndex"), Sz(L"0012"));
    EXPECT_EQ(Load(), kSaved);
}

TEST_F(RegistryValueStoreTest, EmptyFieldsAreStoredAsATerminatorAlone) {
    Save({1, 0, "", "", ""});

    EXPECT_EQ(ReadRaw(L"OutputDirectory"), Sz(L""));
    // States the size outright, two bytes for the one terminator, so the check does not rest on Sz
    // alone.
    EXPECT_EQ(ReadRaw(L"OutputDirectory")->bytes.size(), sizeof(wchar_t));
    EXPECT_EQ(Load(), (StoredSettings{1, 0, "", "", ""}));
}

// The store's states: absent, active, ignored.
TEST_F(RegistryValueStoreTest, LoadingNeverCreatesTheKeyAndRemovalOnlySwitchesItOff) {
    // This load has to come before Disable and Save, both of which create the key; after them
    // KeyExists could no longer show whether a load had made it.
    EXPECT_EQ(Load(), std::nullopt);
    EXPECT_FALSE(KeyExists());

    // Disabling an absent store creates the key with the switch alone and none of the five
    // settings.
    Disable();
    EXPECT_EQ(ValueNames(), std::vector<std::wstring>{L"IgnoreRegistry"});
    EXPECT_EQ(ReadRaw(L"IgnoreRegistry"), Dword(1));
    EXPECT_EQ(Load(), std::nullopt);

    Save(kSaved);
    EXPECT_EQ(Load(), kSaved);
    Disable();
    EXPECT_EQ(Load(), std::nullopt);
    // The directory is still there after Disable, although Load gives nothing: the switch hides
    // the values and does not delete them.
    EXPECT_EQ(ReadRaw(L"OutputDirectory"), Sz(L"C:\\Scans\\\u00dcberweisungen 2024"));
    Save(kSaved);
    EXPECT_EQ(Load(), kSaved);
}

TEST_F(RegistryValueStoreTest, OverlongTextIsCutAsTheFieldBufferCutsIt) {
    const std::string folder(300, 'd');
    Save({1, 0, folder, "p.tif", "1"});
    // 300 characters come back as 259, which with the terminator makes 260 UTF-16 units.
    EXPECT_EQ(ReadRaw(L"OutputDirectory"), Sz(std::wstring(259, L'd')));

    // Written past Save, so this one can be shortened only on the way in: 400 characters load as
    // 259.
    WriteRawText(L"FileNamePrintf", std::wstring(400, L'f')); // another program's long value
    EXPECT_EQ(Load(), (StoredSettings{1, 0, std::string(259, 'd'), std::string(259, 'f'), "1"}));
}

// Content this program never writes loads value by value as the control's initial state.
struct ForeignCase {
    const char* name;
    // Runs after a complete save and changes values in place, so what it leaves alone must still
    // load.
    std::function<void()> write;
    StoredSettings loaded;
};

void PrintTo(const ForeignCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture gives the clean key and WithParamInterface the parameter; TestWithParam would bring
// in a second ::testing::Test base.
class ForeignContentTest : public RegistryValueStoreTest,
                           public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignContentTest, EachValueLoadsAsItsOwnOrAsTheControlsInitialState) {
    // Both check states are 1 and the texts are not empty, so a value that falls back to 0 or ""
    // is seen to have changed.
    Save({1, 1, "C:\\Scans", "p%d.tif", "5"});
    GetParam().write();
    EXPECT_EQ(Load(), GetParam().loaded);
}

// A check state of the wrong type or other than 0 and 1 loads as 0, a text of the wrong type or
// missing loads as "", and the neighbouring values stay as saved.
INSTANTIATE_TEST_SUITE_P(
    Values, ForeignContentTest,
    ::testing::Values(ForeignCase{"TextForACheckState",
                                  [] { WriteRawText(L"SaveOptions", L"1"); },
                                  {0, 1, "C:\\Scans", "p%d.tif", "5"}},
                      ForeignCase{"CheckStateOtherThanZeroOrOne",
                                  [] { WriteRawNumber(L"UpdateStartIndex", 2); },
                                  {1, 0, "C:\\Scans", "p%d.tif", "5"}},
                      ForeignCase{"QwordForACheckState",
                                  [] {
                                      // The number itself would be a valid check state; it is the
                                      // 64-bit type that makes it load as 0.
                                      const std::uint64_t one = 1;
                                      WriteRaw(L"SaveOptions", REG_QWORD, &one, sizeof one);
                                  },
                                  {0, 1, "C:\\Scans", "p%d.tif", "5"}},
                      ForeignCase{"NumberForAText",
                                  [] { WriteRawNumber(L"OutputDirectory", 7); },
                                  {1, 1, "", "p%d.tif", "5"}},
                      ForeignCase{"ExpandableTextForAText",
                                  [] {
                                      // REG_EXPAND_SZ holds the same kind of bytes as REG_SZ, yet
                                      // it loads as "", neither expanded nor taken literally.
                                      const std::wstring text = L"%USERPROFILE%\\Scans";
                                      WriteRaw(
                                          L"OutputDirectory", REG_EXPAND_SZ, text.c_str(),
                                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
                                  },
                                  {1, 1, "", "p%d.tif", "5"}},
                      ForeignCase{"TextWithoutTerminatorOrWithAnInnerNul",
                                  [] {
                                      // An array, not a string literal, so that no terminator is
                                      // added: 4 bytes in all, which must load as "ab" with
                                      // nothing read beyond them.
                                      const wchar_t unterminated[] = {L'a', L'b'};
                                      WriteRaw(L"FileNamePrintf", REG_SZ, unterminated,
                                               sizeof unterminated);
                                      // The text ends at the first NUL, so "7" loads and the 9
                                      // after it is dropped.
                                      const wchar_t inner[] = {L'7', L'\0', L'9', L'\0'};
                                      WriteRaw(L"BeginningIndex", REG_SZ, inner, sizeof inner);
                                  },
                                  {1, 1, "C:\\Scans", "ab", "7"}},
                      ForeignCase{"MissingValue",
                                  [] {
                                      HKEY key = nullptr;
                                      ::RegOpenKeyExW(HKEY_CURRENT_USER,
                                                      RegistryValueStore::kKeyPath, 0,
                                                      KEY_ALL_ACCESS, &key);
                                      ::RegDeleteValueW(key, L"BeginningIndex");
                                      ::RegCloseKey(key);
                                  },
                                  {1, 1, "C:\\Scans", "p%d.tif", ""}}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

TEST_F(RegistryValueStoreTest, WithoutANumericIgnoreRegistryNothingLoads) {
    Save(kSaved);
    // The text "0" looks like the number that marks the store as active, but its type is wrong,
    // and then none of the other values load either, though they are intact.
    WriteRawText(L"IgnoreRegistry", L"0");
    EXPECT_EQ(Load(), std::nullopt);
}

// A text that is not UTF-8 has no UTF-16 form: the write is passed over and the value keeps
// what it held, the rule for any write that fails.
TEST_F(RegistryValueStoreTest, TextThatIsNotUtf8IsPassedOverAndTheOldValueStays) {
    Save(kSaved);
    // The byte 0xff occurs nowhere in valid UTF-8. The first save supplies the old directory that
    // must survive this one.
    Save({1, 1, "C:\\Scans\\\xff", "page%03d.tif", "0012"});
    EXPECT_EQ(ReadRaw(L"OutputDirectory"), Sz(L"C:\\Scans\\\u00dcberweisungen 2024"));
}

} // namespace
} // namespace vellory::test
