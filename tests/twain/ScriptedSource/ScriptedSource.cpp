/*
 * Plays a TWAIN source from a script, so that an application's side of the protocol can be tested
 * without a device. Entry checks each operation against the current state, 3 to 7, and hands it to
 * a method; opening loads the script, and position_ then walks its items as transfers end or are
 * reset. Advance and EndTransfer turn the next item into a notice to the application, either a
 * page ready or a request to close. A refused call leaves a condition code, which the next status
 * query returns and clears.
 */
#include "tests/twain/ScriptedSource/ScriptedSource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace vellory::test {

namespace {

const char* GroupName(TW_UINT32 group) {
    return group == DG_CONTROL ? "CONTROL" : group == DG_IMAGE ? "IMAGE" : "?";
}

// A type without a name here appears in the log as its number, so the call can still be seen.
std::string DataTypeName(TW_UINT16 dataType) {
    switch (dataType) {
    case DAT_CAPABILITY:
        return "CAPABILITY";
    case DAT_EVENT:
        return "EVENT";
    case DAT_IDENTITY:
        return "IDENTITY";
    case DAT_PENDINGXFERS:
        return "PENDINGXFERS";
    case DAT_STATUS:
        return "STATUS";
    case DAT_USERINTERFACE:
        return "USERINTERFACE";
    case DAT_IMAGENATIVEXFER:
        return "IMAGENATIVEXFER";
    default:
        return std::to_string(dataType);
    }
}

std::string MessageName(TW_UINT16 message) {
    switch (message) {
    case MSG_GET:
        return "GET";
    case MSG_GETCURRENT:
        return "GETCURRENT";
    case MSG_SET:
        return "SET";
    case MSG_RESET:
        return "RESET";
    case MSG_XFERREADY:
        return "XFERREADY";
    case MSG_CLOSEDSREQ:
        return "CLOSEDSREQ";
    case MSG_CLOSEDSOK:
        return "CLOSEDSOK";
    case MSG_OPENDS:
        return "OPENDS";
    case MSG_CLOSEDS:
        return "CLOSEDS";
    case MSG_DISABLEDS:
        return "DISABLEDS";
    case MSG_ENABLEDS:
        return "ENABLEDS";
    case MSG_PROCESSEVENT:
        return "PROCESSEVENT";
    case MSG_ENDXFER:
        return "ENDXFER";
    default:
        return std::to_string(message);
    }
}

// Gives an empty string when the variable is unset or does not fit. For a buffer that is too small
// the call returns the size it needs, so a length of 1024 or more does not describe what is in the
// buffer.
std::string Environment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// Clearing the field and copying one byte less than its size keeps a zero at the end even when the
// text is cut. The parameter is a reference so that sizeof sees the array and not a pointer.
void CopyName(TW_STR32& field, const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

// The page as a packed DIB in global memory, as a native transfer hands it over.
HGLOBAL MakeDib(const ScriptedPage& page) {
    const int rows = static_cast<int>(page.rows.size());
    // DIB rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits give (240 + 31) / 32 * 4
    // = 32 bytes for 30 bytes of data.
    const int stride = (page.width * page.depth + 31) / 32 * 4;
    // Depth 1 has 2 entries and depth 8 has 256; deeper pages have none, and their bits follow the
    // header directly.
    const int paletteEntries = page.depth <= 8 ? 1 << page.depth : 0;
    const std::size_t bitsOffset = sizeof(BITMAPINFOHEADER) + paletteEntries * sizeof(RGBQUAD);
    // GHND memory is zeroed, so the padding stays 0, and movable, so it is reached only through
    // GlobalLock.
    HGLOBAL memory = GlobalAlloc(GHND, bitsOffset + static_cast<std::size_t>(stride) * rows);
    auto* base = static_cast<std::uint8_t*>(GlobalLock(memory));

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = page.width;
    // A negative height marks a DIB whose first row is the top one.
    header.biHeight = page.topDown ? -rows : rows;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(page.depth);
    header.biCompression = BI_RGB;
    header.biXPelsPerMeter = page.xPixelsPerMeter;
    header.biYPelsPerMeter = page.yPixelsPerMeter;
    std::memcpy(base, &header, sizeof header);

    const bool whiteFirst = page.palette == ScriptedPage::Palette::WhiteFirst;
    auto* palette = reinterpret_cast<RGBQUAD*>(base + sizeof header);
    for (int i = 0; i < paletteEntries; ++i) {
        // Spreads the greys evenly: 1-bit gives 0 and 255, 8-bit gives each index its own value.
        const int level = i * 255 / (paletteEntries - 1);
        const auto grey = static_cast<BYTE>(whiteFirst ? 255 - level : level);
        palette[i] = RGBQUAD{grey, grey, grey, 0};
    }

    for (int row = 0; row < rows; ++row) {
        // A row must hold RowBytes() bytes: the colour cases read as many as the width asks for,
        // the others copy the row's own length.
        const std::vector<std::uint8_t>& in = page.rows[row];
        // Bottom-up puts the top row last: of 3 rows, row 0 goes to place 2.
        std::uint8_t* out = base + bitsOffset + (page.topDown ? row : rows - 1 - row) * stride;
        const std::size_t pixels = page.width;
        switch (page.depth) {
        case 1:
        case 8:
            for (std::size_t i = 0; i < in.size(); ++i) {
                // A palette that starts with white needs inverted indexes to show the same
                // picture: black, 0 in the file, becomes 255, whose entry is black. At 1 bit this
                // flips eight pixels at once.
                out[i] = whiteFirst ? static_cast<std::uint8_t>(~in[i]) : in[i];
            }
            break;
        case 24:
            for (std::size_t i = 0; i < pixels; ++i) {
                out[3 * i] = in[3 * i + 2];
                out[3 * i + 1] = in[3 * i + 1];
                out[3 * i + 2] = in[3 * i];
            }
            break;
        case 48:
            for (std::size_t i = 0; i < pixels; ++i) {
                // The same swap of red and blue as above, moving each 16-bit sample whole so that
                // its byte order stays.
                std::memcpy(out + 6 * i, in.data() + 6 * i + 4, 2);
                std::memcpy(out + 6 * i + 2, in.data() + 6 * i + 2, 2);
                std::memcpy(out + 6 * i + 4, in.data() + 6 * i, 2);
            }
            break;
        default:
            std::memcpy(out, in.data(), in.size());
        }
    }
    // The block leaves unlocked and is not freed here; that falls to the application that receives
    // it.
    GlobalUnlock(memory);
    return memory;
}

} // namespace

// The operations handled first stay out of the general log line; the others are logged before
// their state is checked, so a refused call shows up as well. A known operation in the wrong state
// matches no branch and ends at the sequence error on the last line.
TW_UINT16 ScriptedSource::Entry(pTW_IDENTITY origin, TW_UINT32 group, TW_UINT16 dataType,
                                TW_UINT16 message, TW_MEMREF data) {
    if (group == DG_CONTROL && dataType == DAT_IDENTITY && message == MSG_GET) {
        // The manager's search for sources, before any script is read.
        auto* identity = static_cast<pTW_IDENTITY>(data);
        // The Id is kept across the reset; the other fields start from zero.
        const TW_UINT32 id = identity->Id;
        *identity = TW_IDENTITY{};
        identity->Id = id;
        identity->Version.MajorNum = 1;
        identity->ProtocolMajor = TWON_PROTOCOLMAJOR;
        identity->ProtocolMinor = TWON_PROTOCOLMINOR;
        identity->SupportedGroups = DG_CONTROL | DG_IMAGE;
        CopyName(identity->Manufacturer, "Ostrelle");
        CopyName(identity->ProductFamily, "Test");
        CopyName(identity->ProductName, "Vellory Scripted Source");
        return TWRC_SUCCESS;
    }
    if (group == DG_CONTROL && dataType == DAT_EVENT && message == MSG_PROCESSEVENT) {
        // Every message of the application's loop comes here; the source has no window of its
        // own, so none is its own. Not logged: there are many.
        return state_ >= 5 ? TWRC_NOTDSEVENT : Fail(TWCC_SEQERROR);
    }
    if (group == DG_CONTROL && dataType == DAT_STATUS && message == MSG_GET) {
        // Reading the condition clears it, so a second query in a row reports success.
        static_cast<pTW_STATUS>(data)->ConditionCode = condition_;
        condition_ = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    // Open writes its own log line, because the log's path is known only once it has read the
    // environment.
    if (group == DG_CONTROL && dataType == DAT_IDENTITY && message == MSG_OPENDS) {
        return Open(origin, static_cast<pTW_IDENTITY>(data));
    }

    // The number is the state before the call: ENABLEDS 4 stands for a call that leaves the source
    // in 5 or 6.
    Log(std::string(GroupName(group)) + "/" + DataTypeName(dataType) + "/" + MessageName(message) +
        " " + std::to_string(state_));
    const auto in = [&](int low, int high) { return state_ >= low && state_ <= high; };
    if (group == DG_CONTROL && dataType == DAT_IDENTITY && message == MSG_CLOSEDS && in(4, 4)) {
        state_ = 3;
        return TWRC_SUCCESS;
    }
    if (group == DG_CONTROL && dataType == DAT_CAPABILITY && in(4, 7)) {
        return Capability(message, static_cast<pTW_CAPABILITY>(data));
    }
    if (group == DG_CONTROL && dataType == DAT_USERINTERFACE) {
        if (message == MSG_ENABLEDS && in(4, 4)) {
            if (script_.Modal()) {
                static_cast<pTW_USERINTERFACE>(data)->ModalUI = TRUE;
            }
            // Both must be set before Advance, which does nothing while a close is requested and
            // raises the state to 6 if a page comes next. Its notice goes out before this call
            // returns.
            state_ = 5;
            closeRequested_ = false;
            Advance();
            return TWRC_SUCCESS;
        }
        // position_ is left alone, so enabling the source again goes on in the script where it
        // stopped.
        if (message == MSG_DISABLEDS && in(5, 5)) {
            state_ = 4;
            return TWRC_SUCCESS;
        }
    }
    if (group == DG_IMAGE && dataType == DAT_IMAGENATIVEXFER && message == MSG_GET && in(6, 6)) {
        return NativeTransfer(data);
    }
    if (group == DG_CONTROL && dataType == DAT_PENDINGXFERS) {
        if (message == MSG_ENDXFER && in(6, 7)) {
            return EndTransfer(static_cast<pTW_PENDINGXFERS>(data));
        }
        if (message == MSG_RESET && in(6, 6)) {
            return Reset(static_cast<pTW_PENDINGXFERS>(data));
        }
    }
    return Fail(TWCC_SEQERROR);
}

// The log's path is read first, so that even a refused opening is logged. Each successful opening
// reads the script anew and starts at its first item; a failed one leaves the state at 3, and
// opening can be tried again.
TW_UINT16 ScriptedSource::Open(pTW_IDENTITY origin, pTW_IDENTITY identity) {
    logPath_ = Environment("VELLORY_TWAIN_LOG");
    Log("CONTROL/IDENTITY/OPENDS " + std::to_string(state_));
    if (state_ != 3) {
        return Fail(TWCC_SEQERROR);
    }
    std::ifstream file(Environment("VELLORY_TWAIN_SCRIPT"), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (!file || !SourceScript::Parse(text.str(), script_)) {
        Log("no script");
        return Fail(TWCC_OPERATIONERROR);
    }
    // Both identities are copied because Notify passes them to the manager after this call has
    // returned.
    if (origin != nullptr) {
        application_ = *origin;
    }
    self_ = *identity;
    position_ = 0;
    state_ = 4;
    return TWRC_SUCCESS;
}

// Knows the transfer mechanism, the feeder and the current resolution, and reports other requests
// as unsupported. The containers for answers are allocated here and left for the application to
// free, as TWAIN lays down.
TW_UINT16 ScriptedSource::Capability(TW_UINT16 message, pTW_CAPABILITY capability) {
    // The mechanism can be set in state 4 only; later the request falls through to the unsupported
    // answer.
    if (message == MSG_SET && capability->Cap == ICAP_XFERMECH && state_ == 4) {
        const auto* value = static_cast<const TW_ONEVALUE*>(GlobalLock(capability->hContainer));
        // A container that cannot be locked counts as a bad value.
        const bool native = value != nullptr && value->Item == TWSX_NATIVE;
        GlobalUnlock(capability->hContainer);
        return native ? TWRC_SUCCESS : Fail(TWCC_BADVALUE);
    }
    if (message == MSG_GETCURRENT && capability->Cap == CAP_FEEDERENABLED &&
        script_.FeederState() != SourceScript::Feeder::Unsupported) {
        capability->ConType = TWON_ONEVALUE;
        capability->hContainer = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
        auto* container = static_cast<pTW_ONEVALUE>(GlobalLock(capability->hContainer));
        container->ItemType = TWTY_BOOL;
        container->Item = script_.FeederState() == SourceScript::Feeder::On ? TRUE : FALSE;
        GlobalUnlock(capability->hContainer);
        return TWRC_SUCCESS;
    }
    const bool resolution =
        capability->Cap == ICAP_XRESOLUTION || capability->Cap == ICAP_YRESOLUTION;
    if (message != MSG_GETCURRENT || !resolution) {
        return Fail(TWCC_CAPUNSUPPORTED);
    }
    // The current resolution is the page's being transferred, or the next page's.
    const std::vector<SourceScript::Item>& items = script_.Items();
    // position_ moves on only when a transfer is ended, so in state 7 it still names the page just
    // handed over.
    if (position_ >= items.size() || items[position_].kind != SourceScript::Item::Kind::Page) {
        return Fail(TWCC_SEQERROR);
    }
    const ScriptedPage& page = items[position_].page;
    const double value = capability->Cap == ICAP_XRESOLUTION ? page.xCapability : page.yCapability;
    if (value == 0) {
        return Fail(TWCC_CAPUNSUPPORTED);
    }
    TW_FIX32 fixed;
    fixed.Whole = static_cast<TW_INT16>(std::floor(value));
    // The fraction counts in 1/65536: 72.5 gives 72 and 32768. Because of floor it is never
    // negative: -0.25 gives -1 and 49152.
    fixed.Frac = static_cast<TW_UINT16>((value - std::floor(value)) * 65536.0);
    capability->ConType = TWON_ONEVALUE;
    capability->hContainer = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    auto* container = static_cast<pTW_ONEVALUE>(GlobalLock(capability->hContainer));
    container->ItemType = TWTY_FIX32;
    // Item is an integer, so the structure's bytes are copied into it; assigning the number would
    // convert it.
    std::memcpy(&container->Item, &fixed, sizeof fixed);
    GlobalUnlock(capability->hContainer);
    return TWRC_SUCCESS;
}

// No outcome moves position_; only ending or resetting the transfers does. A delivered or
// cancelled page leads to state 7 and has to be ended, while a failed one stays in state 6 and
// fails again if it is asked for again.
TW_UINT16 ScriptedSource::NativeTransfer(TW_MEMREF data) {
    if (!AtPage()) {
        return Fail(TWCC_SEQERROR); // told of pages, but the user has asked to close
    }
    const ScriptedPage& page = script_.Items()[position_].page;
    switch (page.transfer) {
    case ScriptedPage::Transfer::Failed:
        return Fail(TWCC_OPERATIONERROR); // stays in state 6
    case ScriptedPage::Transfer::Cancelled:
        state_ = 7;
        return TWRC_CANCEL;
    case ScriptedPage::Transfer::Delivered:
        break;
    }
    *static_cast<HANDLE*>(data) = MakeDib(page);
    state_ = 7;
    return TWRC_XFERDONE;
}

// Steps past the current page and reports how many follow. A count of 0 leads back to state 5,
// where Advance looks for more; any other count leads to state 6, even if the script has no page
// next.
TW_UINT16 ScriptedSource::EndTransfer(pTW_PENDINGXFERS pending) {
    // Reached when a page announced more than the script goes on to serve: the count drops to 0
    // and no notice is sent.
    if (!AtPage()) {
        pending->Count = 0;
        state_ = 5;
        return TWRC_SUCCESS;
    }
    const ScriptedPage& page = script_.Items()[position_].page;
    ++position_;
    // Counted after the step past this page, so the first of three pages in a row reports 2.
    const int count =
        page.pending != ScriptedPage::kDerivedPending ? page.pending : PagesUntilBreak(position_);
    // The field is unsigned with 16 bits, so -1 goes out as 65535.
    pending->Count = static_cast<TW_UINT16>(count);
    if (count == 0) {
        state_ = 5;
        Advance();
        return TWRC_SUCCESS;
    }
    state_ = 6;
    // Pages said to follow, but the script goes on with the user closing the window (as Wine's
    // SANE source, counting "unknown" for ever): the request comes while transfers are pending.
    const std::vector<SourceScript::Item>& items = script_.Items();
    // While pages are still pending, the pages of a next scan are served as part of this one.
    while (position_ < items.size() && items[position_].kind == SourceScript::Item::Kind::Scan) {
        ++position_;
    }
    if (Waiting()) {
        return TWRC_SUCCESS;
    }
    if (position_ >= items.size() || items[position_].kind != SourceScript::Item::Kind::Page) {
        const bool closeOk =
            position_ < items.size() && items[position_].kind == SourceScript::Item::Kind::CloseOk;
        // The step comes before the notice, so a call the application makes in answer finds the
        // source past this item. At the script's end position_ then exceeds the size, which is why
        // the tests on it use < and >= and not equality.
        ++position_;
        Notify(closeOk ? MSG_CLOSEDSOK : MSG_CLOSEDSREQ);
    }
    return TWRC_SUCCESS;
}

// Drops the pages up to the next item of another kind, then goes on as after a last page. With
// Page, Page, Scan, Page ahead, the first two are skipped and the last is announced at once, in
// state 6, unless a close has been requested.
TW_UINT16 ScriptedSource::Reset(pTW_PENDINGXFERS pending) {
    const std::vector<SourceScript::Item>& items = script_.Items();
    while (position_ < items.size() && items[position_].kind == SourceScript::Item::Kind::Page) {
        ++position_;
    }
    pending->Count = 0;
    state_ = 5;
    Advance();
    return TWRC_SUCCESS;
}

// Decides what follows once the source is in state 5: after enabling, after the last transfer and
// after a reset. The end of the script acts like a plain request to close, so a script need not
// finish with one.
void ScriptedSource::Advance() {
    if (closeRequested_) {
        return; // the window is closing: nothing more is scanned
    }
    const std::vector<SourceScript::Item>& items = script_.Items();
    while (position_ < items.size() && items[position_].kind == SourceScript::Item::Kind::Scan) {
        ++position_;
    }
    if (position_ < items.size() && items[position_].kind == SourceScript::Item::Kind::Page) {
        // The state changes before the notice, since the application may ask for the page while it
        // is being told.
        state_ = 6;
        Notify(MSG_XFERREADY);
        return;
    }
    if (Waiting()) {
        return;
    }
    const bool closeOk =
        position_ < items.size() && items[position_].kind == SourceScript::Item::Kind::CloseOk;
    ++position_;
    Notify(closeOk ? MSG_CLOSEDSOK : MSG_CLOSEDSREQ);
}

// No method moves position_ past a Wait item, so from there on the source sends no notice until it
// is opened again.
bool ScriptedSource::Waiting() const {
    const std::vector<SourceScript::Item>& items = script_.Items();
    return position_ < items.size() && items[position_].kind == SourceScript::Item::Kind::Wait;
}

// Must hold before an item's page is used; false at the script's end and at items of other kinds.
bool ScriptedSource::AtPage() const {
    const std::vector<SourceScript::Item>& items = script_.Items();
    return position_ < items.size() && items[position_].kind == SourceScript::Item::Kind::Page;
}

// Logs the notice, then sends it through the manager. A message other than MSG_XFERREADY asks to
// close and sets closeRequested_, which lasts until the source is enabled again.
void ScriptedSource::Notify(TW_UINT16 message) {
    Log("-> " + MessageName(message));
    closeRequested_ = closeRequested_ || message != MSG_XFERREADY;
    // Looks only for a manager already loaded into this process, and for twain_32.dll only when
    // twaindsm.dll is not there.
    HMODULE manager = GetModuleHandleA("twaindsm.dll");
    if (manager == nullptr) {
        manager = GetModuleHandleA("twain_32.dll");
    }
    const auto entry = reinterpret_cast<DSMENTRYPROC>(
        reinterpret_cast<void*>(GetProcAddress(manager, "DSM_Entry")));
    if (entry != nullptr) {
        entry(&self_, &application_, DG_CONTROL, DAT_NULL, message, nullptr);
    }
}

// Stops at the first item that is no page, or at the end: Page, Page, Scan, Page counted from 0
// gives 2.
int ScriptedSource::PagesUntilBreak(std::size_t from) const {
    const std::vector<SourceScript::Item>& items = script_.Items();
    int pages = 0;
    while (from < items.size() && items[from].kind == SourceScript::Item::Kind::Page) {
        ++pages;
        ++from;
    }
    return pages;
}

// Keeps the reason for the next status query and returns the failure code, so a caller does both
// in one return. A later failure replaces a reason not yet asked for.
TW_UINT16 ScriptedSource::Fail(TW_UINT16 condition) {
    condition_ = condition;
    return TWRC_FAILURE;
}

// The file is opened and closed for each line, so a test can read the log while the source is
// still at work. Binary mode keeps the bare newline at the end of a line. Without a path, or if
// the file cannot be opened, the line is dropped.
void ScriptedSource::Log(const std::string& line) const {
    if (logPath_.empty()) {
        return;
    }
    if (FILE* log = std::fopen(logPath_.c_str(), "ab")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

} // namespace vellory::test
