/*
 * Runs one open SANE handle: options are listed, read and set here, and a dropped network
 * connection is noticed. A change travels from text to numbers, is checked against a fresh
 * description of the option, becomes SANE words or bytes, and passes through Control to
 * ControlOption, through which option values are both read and written. An answer that asks for a
 * reload only sets a flag; the next option call refreshes the descriptors and drops the cached
 * option count. For network devices a socket probe before a call and the status after it can both
 * set the lost flag, after which the handle is only closed. The device's defaults must be captured
 * before the first change, and each accepted change is recorded for replay.
 */
#include "sane/detail/SaneDevice.h"

#include "sane/OptionText.h"
#include "sane/detail/DeviceStatus.h"
#include "sane/detail/OptionSnapshot.h"
#include "sane/detail/SaneCall.h"
#include "sane/detail/SanePreviewScan.h"
#include "sane/detail/SaneRuntime.h"
#include "sane/detail/SigpipeShield.h"
#include "trace/Trace.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/socket.h>
#include <vector>

namespace vellory {

namespace {

// Descriptor strings may be null, and a std::string must not be built from a null pointer, so null
// becomes empty text.
std::string Text(SANE_String_Const text) {
    return text ? text : "";
}

// SANE_UNIT_NONE and any unit value not listed here both come out as None.
DeviceOption::Unit ToUnit(SANE_Unit unit) {
    switch (unit) {
    case SANE_UNIT_PIXEL:
        return DeviceOption::Unit::Pixel;
    case SANE_UNIT_BIT:
        return DeviceOption::Unit::Bit;
    case SANE_UNIT_MM:
        return DeviceOption::Unit::Millimetre;
    case SANE_UNIT_DPI:
        return DeviceOption::Unit::Dpi;
    case SANE_UNIT_PERCENT:
        return DeviceOption::Unit::Percent;
    case SANE_UNIT_MICROSECOND:
        return DeviceOption::Unit::Microsecond;
    default:
        return DeviceOption::Unit::None;
    }
}

// A fixed-point word carries 16 fractional bits, so the word 98304 is 1.5 as Fixed but stays 98304
// as any other type.
double FromWord(SANE_Word word, DeviceOption::Type type) {
    return type == DeviceOption::Type::Fixed ? SANE_UNFIX(word) : static_cast<double>(word);
}

// Reverses FromWord, rounding to the nearest word with halves away from zero: 12.1 as Fixed is
// 12.1 * 65536 = 792985.6 and gives 792986, while 2.5 as Int gives 3.
SANE_Word ToWord(double number, DeviceOption::Type type) {
    const double scale = type == DeviceOption::Type::Fixed ? 1 << SANE_FIXED_SCALE_SHIFT : 1;
    return static_cast<SANE_Word>(std::lround(number * scale));
}

// The list's own word nearest to `number`. A number the user typed, or one that went through
// text, is seldom the word itself: 12.1 is 792986 as a fixed-point word, the list holds 792985,
// and backends that check membership strictly refuse anything but their own word.
SANE_Word ListWord(const SANE_Word* list, double number, DeviceOption::Type type) {
    // This plain conversion is the answer when the list is null or has no entries.
    SANE_Word nearest = ToWord(number, type);
    // A real distance is never negative, so -1 means that no entry has been compared yet and the
    // first one is taken whatever its distance.
    double distance = -1;
    for (SANE_Int i = 1; list && i <= list[0]; ++i) {
        const double d = std::fabs(FromWord(list[i], type) - number);
        // The strict comparison keeps the earlier entry on a tie: for 150 and a list of 100 and
        // 200, the result is 100.
        if (distance < 0 || d < distance) {
            nearest = list[i];
            distance = d;
        }
    }
    return nearest;
}

// A device reached through SANE's net backend, over a connection to a saned.
bool IsNetworkName(const std::string& name) {
    // With a start position of 0, rfind tests the beginning of the name only, so "net:host:device"
    // matches and a name with "net:" further in does not.
    return name.rfind("net:", 0) == 0;
}

// The descriptors of this process that are connected TCP sockets.
std::vector<int> ConnectedSockets() {
    std::vector<int> sockets;
    DIR* folder = ::opendir("/proc/self/fd");
    // Without a readable /proc the list is empty. Open then finds no connection to watch,
    // CheckConnection does nothing, and a lost connection shows only in the status of a later
    // call.
    if (folder == nullptr) {
        return sockets;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        // The entries "." and ".." would read as descriptor 0 through atoi, so names starting with
        // a dot are passed over, as is the descriptor of this directory listing itself.
        // getpeername fails for plain files and for sockets without a peer, and the family test
        // leaves out Unix domain sockets.
        if (entry->d_name[0] != '.' && fd != ::dirfd(folder) &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
            (peer.ss_family == AF_INET || peer.ss_family == AF_INET6)) {
            sockets.push_back(fd);
        }
    }
    ::closedir(folder);
    return sockets;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

OptionSetOutcome Refused(std::string error) {
    OptionSetOutcome result;
    result.error = std::move(error);
    return result;
}

} // namespace

// The SANE runtime is acquired before anything else and handed to the device only after a
// successful open; on a failure it is let go when this function returns.
Result<std::unique_ptr<SaneDevice>> SaneDevice::Open(const DeviceInfo& info) {
    const SigpipeShield shield;
    std::unique_ptr<SaneRuntime> sane = SaneRuntime::Acquire();
    SANE_Status status = sane->Status();
    if (status != SANE_STATUS_GOOD) {
        return Failure{StatusText(status), status};
    }
    SANE_Handle handle = nullptr;
    const bool networked = IsNetworkName(info.name);
    // The net backend does not tell which socket it uses, so the sockets are listed before and
    // after sane_open and the difference is taken as its connection. Local devices skip both
    // listings.
    const std::vector<int> before = networked ? ConnectedSockets() : std::vector<int>{};
    status = SaneCall([&] { return sane_open(info.name.c_str(), &handle); },
                      [&](SANE_Status answer, double ms) {
                          Trace::Line("sane_open(\"%s\"): %s (%.1f ms)", info.name.c_str(),
                                      sane_strstatus(answer), ms);
                      });
    if (status != SANE_STATUS_GOOD || handle == nullptr) {
        // A good status without a handle is still a failure; it is turned into SANE_STATUS_INVAL
        // so that the caller does not get a Failure that carries the code and text of success.
        if (status == SANE_STATUS_GOOD) {
            status = SANE_STATUS_INVAL;
        }
        return Failure{StatusText(status), status};
    }
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<SaneDevice> device(new SaneDevice(info, handle, std::move(sane)));
    if (networked) {
        // The connection sane_open made; none new when the backend had one to that server.
        for (const int fd : ConnectedSockets()) {
            if (std::find(before.begin(), before.end(), fd) == before.end()) {
                device->serverSocket_ = fd;
            }
        }
    }
    return device;
}

// Has nothing to look at for local devices, or where Open found no new socket.
void SaneDevice::CheckConnection() {
    if (serverSocket_ < 0 || Lost()) {
        return;
    }
    char byte = 0;
    // MSG_PEEK leaves a waiting byte in the queue, since taking it would corrupt the reply the net
    // backend is about to read. MSG_DONTWAIT keeps the probe from blocking when the line is merely
    // idle. A result of 1 means data is waiting, so the connection still counts as up.
    const ssize_t got = ::recv(serverSocket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // 0: saned closed its end; an error other than "nothing to read now": the connection broke.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        NoteLost();
    }
}

SaneDevice::~SaneDevice() {
    SaneCall(
        [&] {
            // sane_close cancels an active scan itself, as SANE's standard has it; the explicit
            // cancel is for backends that do not, and is skipped where the last scan has
            // already been cancelled.
            if (!Lost() && mayBeScanning_.load()) {
                sane_cancel(handle_);
            }
            // Called even after the connection is lost. The sane_ member is destroyed only after
            // this destructor body has run, so SANE is still running here.
            sane_close(handle_);
        },
        [&](double ms) {
            Trace::Line("sane_cancel, sane_close(\"%s\") (%.1f ms)", info_.name.c_str(), ms);
        });
}

bool SaneDevice::Networked() const {
    return IsNetworkName(info_.name);
}

// Does nothing for a local device, so callers need not ask first. The atomic exchange lets just
// the first caller see the change from false to true, so the trace line is written once even when
// several threads notice the loss together.
void SaneDevice::NoteLost() {
    if (Networked() && !lost_.exchange(true) && Trace::On()) {
        Trace::Line("the connection to \"%s\" is lost: no more calls but sane_close",
                    info_.name.c_str());
    }
}

void SaneDevice::NoteStatus(SANE_Status status) {
    // What the net backend answers when a message to or from saned fails, or a code that is
    // none of SANE's (a reply it never received); a scanner's own conditions (jammed, cover
    // open, no documents) come back as themselves.
    if (status == SANE_STATUS_IO_ERROR || status == SANE_STATUS_NO_MEM || !IsSaneStatus(status)) {
        // For a scanner attached locally this has no effect: an I/O error there leaves the handle
        // in use, and the next call goes to the backend as usual.
        NoteLost();
    }
}

// Callers must test for null in any case: besides a lost connection, SANE gives it for an index
// outside the option list.
const SANE_Option_Descriptor* SaneDevice::Descriptor(int index) {
    CheckConnection();
    if (Lost()) {
        return nullptr;
    }
    const SigpipeShield shield;
    return sane_get_option_descriptor(handle_, index);
}

// Goes in a fixed order: probe the connection, refresh stale descriptors, make the call, then
// judge its status. A call stopped by a lost connection answers SANE_STATUS_IO_ERROR, so callers
// treat it like a failed one. `info` may be null, and is 0 after any early return.
SANE_Status SaneDevice::ControlOption(int index, SANE_Action action, void* value, SANE_Int* info) {
    const SigpipeShield shield;
    if (info) {
        *info = 0;
    }
    CheckConnection();
    if (Lost()) {
        return SANE_STATUS_IO_ERROR;
    }
    // The flag starts out true, so the first option call on a new handle takes this path too.
    if (descriptorsStale_) {
        // Fetching any descriptor fetches them all again where a backend caches them.
        if (sane_get_option_descriptor(handle_, 0) == nullptr && Networked()) {
            // The net backend gives none when the descriptors could not be fetched from saned.
            NoteLost();
            return SANE_STATUS_IO_ERROR;
        }
        descriptorsStale_ = false;
        // A reload can add or remove options, so the count is forgotten along with the old
        // descriptors. When OptionCount itself made this call, it stores the new count once the
        // call has returned.
        optionCount_ = -1;
    }
    // Collected in a local variable so that a reload request is seen even when the caller passed
    // no `info`.
    SANE_Int answered = 0;
    const SANE_Status status =
        SaneCall([&] { return sane_control_option(handle_, index, action, value, &answered); },
                 [&](SANE_Status answer, double ms) {
                     const SANE_Option_Descriptor* d = Descriptor(index);
                     // SANE numbers its actions get 0, set 1 and auto 2, so the action indexes
                     // this table directly; the range test below guards the lookup for other
                     // values.
                     const char* actions[] = {"get", "set", "auto"};
                     Trace::Line("sane_control_option(%d \"%s\", %s): %s, info 0x%x (%.1f ms)",
                                 index, d && d->name ? d->name : "",
                                 action >= 0 && action <= 2 ? actions[action] : "?",
                                 sane_strstatus(answer), static_cast<unsigned>(answered), ms);
                 });
    NoteStatus(status);
    // The reload is only noted here. The next call pays for the refresh, so several changes in a
    // row do not each end with a fetch that nobody reads.
    if (status == SANE_STATUS_GOOD && (answered & SANE_INFO_RELOAD_OPTIONS)) {
        descriptorsStale_ = true;
    }
    if (info) {
        *info = answered;
    }
    return status;
}

void SaneDevice::Cancel() {
    CheckConnection();
    if (Lost()) {
        return;
    }
    SaneCall([&] { sane_cancel(handle_); },
             [](double ms) { Trace::Line("sane_cancel (%.1f ms)", ms); });
    // With the flag cleared, the destructor does not cancel a second time. The early return above
    // leaves it set, which does no harm because the destructor tests Lost() first.
    mayBeScanning_.store(false);
}

// An option already listed is updated in place and keeps its position: setting mode to Gray,
// resolution to 300 and then mode to Color leaves mode Color, resolution 300. An option that was
// dropped and is set again goes to the end.
void SaneDevice::NoteChange(const std::string& name, const std::string& text) {
    const auto found = std::find_if(changes_.begin(), changes_.end(),
                                    [&](const auto& change) { return change.first == name; });
    if (text.empty()) {
        if (found != changes_.end()) {
            changes_.erase(found);
        }
    } else if (found != changes_.end()) {
        found->second = text;
    } else {
        changes_.emplace_back(name, text);
    }
}

// Needs no device, only the struct. The Red, Green and Blue formats belong to scanners that
// deliver a colour page as three separate frames, where lastFrame tells whether more frames
// follow.
ScanParameters SaneDevice::ToScanParameters(const SANE_Parameters& p) {
    ScanParameters result;
    switch (p.format) {
    case SANE_FRAME_GRAY:
        result.format = ScanParameters::Format::Gray;
        break;
    case SANE_FRAME_RGB:
        result.format = ScanParameters::Format::Rgb;
        break;
    case SANE_FRAME_RED:
        result.format = ScanParameters::Format::Red;
        break;
    case SANE_FRAME_GREEN:
        result.format = ScanParameters::Format::Green;
        break;
    case SANE_FRAME_BLUE:
        result.format = ScanParameters::Format::Blue;
        break;
    default:
        result.format = ScanParameters::Format::Other;
        break;
    }
    result.lastFrame = p.last_frame != SANE_FALSE;
    result.bytesPerLine = p.bytes_per_line;
    result.pixelsPerLine = p.pixels_per_line;
    // Copied as it stands, including the -1 by which SANE says that the height is not known in
    // advance.
    result.lines = p.lines;
    result.depth = p.depth;
    return result;
}

int SaneDevice::OptionCount() {
    // Option 0 holds the number of options, itself included. It changes only with a reload,
    // and over the network each reading is a round trip.
    if (!descriptorsStale_ && optionCount_ >= 0) {
        return optionCount_;
    }
    SANE_Int count = 0;
    if (ControlOption(0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) {
        // The failure is not cached, so the next caller asks the device again; until then a loop
        // from 1 up to the count runs zero times.
        return 0;
    }
    // A negative count is raised to 0, because a negative value in optionCount_ means that it has
    // yet to be read.
    optionCount_ = std::max(count, 0);
    return optionCount_;
}

// Copies the descriptor into a value that no longer points into the backend. The caller supplies
// the group because a descriptor does not name its own; groups are entries in the same list,
// standing before their members. Option 0, groups and missing descriptors give nullopt.
std::optional<DeviceOption> SaneDevice::Describe(int index, const std::string& group) {
    const SigpipeShield shield;
    const SANE_Option_Descriptor* d = Descriptor(index);
    if (index <= 0 || d == nullptr || d->type == SANE_TYPE_GROUP) {
        return std::nullopt;
    }
    DeviceOption option;
    option.index = index;
    option.name = Text(d->name);
    option.title = Text(d->title);
    option.description = Text(d->desc);
    option.group = group;
    option.unit = ToUnit(d->unit);
    switch (d->type) {
    case SANE_TYPE_BOOL:
        option.type = DeviceOption::Type::Bool;
        break;
    case SANE_TYPE_INT:
        option.type = DeviceOption::Type::Int;
        break;
    case SANE_TYPE_FIXED:
        option.type = DeviceOption::Type::Fixed;
        break;
    case SANE_TYPE_STRING:
        option.type = DeviceOption::Type::String;
        break;
    // Groups were turned away above, so this takes buttons and any type value unknown to SANE.
    default:
        option.type = DeviceOption::Type::Button;
        break;
    }
    // SANE gives the size in bytes. A string keeps it as its buffer length, while a numeric option
    // gets its number of elements: 16 bytes are 4 words. At least 1 is kept, so a numeric option
    // is never without an element.
    option.size = option.type == DeviceOption::Type::String ? d->size
                  : option.IsNumeric() ? std::max<int>(d->size / sizeof(SANE_Word), 1)
                                       : 0;
    option.active = SANE_OPTION_IS_ACTIVE(d->cap);
    option.settable = SANE_OPTION_IS_SETTABLE(d->cap);
    option.advanced = (d->cap & SANE_CAP_ADVANCED) != 0;
    option.automatic = (d->cap & SANE_CAP_AUTOMATIC) != 0;

    // A constraint counts only if its data is there and it suits the option's type; otherwise the
    // option keeps the constraint it was constructed with.
    switch (d->constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        if (d->constraint.range && option.IsNumeric()) {
            option.constraint = DeviceOption::Constraint::Range;
            option.min = FromWord(d->constraint.range->min, option.type);
            option.max = FromWord(d->constraint.range->max, option.type);
            // A quant of 0 is SANE's sign that the range has no step.
            option.quant = FromWord(d->constraint.range->quant, option.type);
        }
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        if (d->constraint.word_list && option.IsNumeric()) {
            option.constraint = DeviceOption::Constraint::WordList;
            // The first word is the number of words that follow.
            for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i) {
                option.words.push_back(FromWord(d->constraint.word_list[i], option.type));
            }
        }
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        if (d->constraint.string_list && option.type == DeviceOption::Type::String) {
            option.constraint = DeviceOption::Constraint::StringList;
            // The string list carries no count; a null pointer ends it.
            for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) {
                option.strings.emplace_back(*s);
            }
        }
        break;
    default:
        break;
    }
    return option;
}

// Finds the group by walking back to the nearest group entry: for option 8 under a group at 5, it
// looks at 7, 6 and 5. Without a group before it, the option gets an empty group name.
std::optional<DeviceOption> SaneDevice::Describe(int index) {
    const SigpipeShield shield;
    std::string group;
    for (int i = index - 1; i > 0; --i) {
        const SANE_Option_Descriptor* d = Descriptor(i);
        if (d && d->type == SANE_TYPE_GROUP) {
            group = Text(d->title);
            break;
        }
    }
    return Describe(index, group);
}

std::vector<DeviceOption> SaneDevice::Options() {
    const SigpipeShield shield;
    std::vector<DeviceOption> options;
    std::string group;
    // Must come before the loop: when a reload is pending, OptionCount goes through ControlOption,
    // which refreshes the descriptors that the loop then reads.
    const int count = OptionCount();
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = Descriptor(i);
        // The latest group title is carried along, so this one pass does not need the backward
        // walk that Describe(index) makes for a single option.
        if (d && d->type == SANE_TYPE_GROUP) {
            group = Text(d->title);
        } else if (std::optional<DeviceOption> option = Describe(i, group)) {
            options.push_back(std::move(*option));
        }
    }
    return options;
}

std::optional<DeviceOption> SaneDevice::FindOption(const std::string& name) {
    for (DeviceOption& option : Options()) {
        // Options without a name cannot be found by name, so an empty request matches nothing. If
        // a name occurs twice, the lower index wins.
        if (!name.empty() && option.name == name) {
            return std::move(option);
        }
    }
    return std::nullopt;
}

std::optional<OptionValue> SaneDevice::GetValue(int index) {
    const SigpipeShield shield;
    const SANE_Option_Descriptor* d = Descriptor(index);
    // Groups and buttons hold no value, and SANE lets a value be read only from an active option
    // with SANE_CAP_SOFT_DETECT.
    if (index <= 0 || d == nullptr || d->type == SANE_TYPE_GROUP || d->type == SANE_TYPE_BUTTON ||
        !SANE_OPTION_IS_ACTIVE(d->cap) || !(d->cap & SANE_CAP_SOFT_DETECT) || d->size <= 0) {
        return std::nullopt;
    }
    // One word more than the size, so that a string the device fills completely still ends.
    std::vector<SANE_Word> buffer(static_cast<std::size_t>(d->size) / sizeof(SANE_Word) + 2, 0);
    // With 4-byte words, a 10-byte string gets 10 / 4 + 2 = 4 words, 16 zeroed bytes. Using words
    // rather than chars also keeps the buffer aligned for numeric options.
    if (ControlOption(index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    OptionValue value;
    if (d->type == SANE_TYPE_STRING) {
        const char* text = reinterpret_cast<const char*>(buffer.data());
        // The length stops at the first zero byte or at the option's size, whichever comes first.
        value.text.assign(text, strnlen(text, static_cast<std::size_t>(d->size)));
        return value;
    }
    // A Bool is read as a plain word here, giving 0 or 1.
    const DeviceOption::Type type =
        d->type == SANE_TYPE_FIXED ? DeviceOption::Type::Fixed : DeviceOption::Type::Int;
    const std::size_t words = std::max<std::size_t>(d->size / sizeof(SANE_Word), 1);
    for (std::size_t i = 0; i < words; ++i) {
        value.numbers.push_back(FromWord(buffer[i], type));
    }
    return value;
}

std::optional<std::string> SaneDevice::GetText(int index) {
    const std::optional<DeviceOption> option = Describe(index);
    const std::optional<OptionValue> value = GetValue(index);
    if (!option || !value) {
        return std::nullopt;
    }
    return OptionText::Format(*option, *value);
}

// Manual and automatic changes both pass through here, so neither can skip the reading of the
// defaults. `value` is null for buttons and for the automatic action, and `shown` serves only the
// text of a refusal.
OptionSetOutcome SaneDevice::Control(const DeviceOption& option, SANE_Action action, void* value,
                                     const std::string& shown) {
    // The device's own values are read before the first change this process makes to them.
    ReadDefaults();
    SANE_Int info = 0;
    const SANE_Status status = ControlOption(option.index, action, value, &info);
    if (status != SANE_STATUS_GOOD) {
        return Refused("The scanner refused " + Quoted(shown) + " for option " +
                       Quoted(option.name) + ": " + StatusText(status) + ". It accepts " +
                       OptionText::Accepted(option) + ".");
    }
    OptionSetOutcome result;
    result.ok = true;
    result.inexact = (info & SANE_INFO_INEXACT) != 0;
    result.reloadOptions = (info & SANE_INFO_RELOAD_OPTIONS) != 0;
    result.reloadParameters = (info & SANE_INFO_RELOAD_PARAMS) != 0;
    return result;
}

// Tests what can be told from the description before the device is asked, so that each refusal can
// name its reason.
OptionSetOutcome SaneDevice::SetValue(int index, const OptionValue& given) {
    const SigpipeShield shield;
    const std::optional<DeviceOption> option = Describe(index);
    if (!option) {
        return Refused("The scanner has no option number " + std::to_string(index) + ".");
    }
    if (!option->settable) {
        return Refused("Option " + Quoted(option->name) + " cannot be set by a program.");
    }
    if (!option->active) {
        return Refused("Option " + Quoted(option->name) +
                       " is inactive with the other options as they are now; it accepts " +
                       OptionText::Accepted(*option) + " once active.");
    }
    // A button has no value to check, and its press is not recorded among the changes, so a replay
    // does not press it again.
    if (option->type == DeviceOption::Type::Button) {
        return Control(*option, SANE_ACTION_SET_VALUE, nullptr, "");
    }
    OptionValue value = given;
    // One number sets every element of an array option.
    if (option->IsNumeric() && value.numbers.size() == 1 && option->size > 1) {
        value.numbers.assign(static_cast<std::size_t>(option->size), value.numbers.front());
    }
    if (const Result<void> checked = OptionText::Check(*option, value); !checked) {
        return Refused(checked.Error());
    }
    const std::string shown = OptionText::Format(*option, value);
    // Records the value as it was asked for, not as the device may have rounded it. Refused
    // changes are left out, and so are options without a name, since a replay finds options by
    // name.
    const auto noted = [&](OptionSetOutcome result) {
        if (result.ok && !option->name.empty()) {
            NoteChange(option->name, shown);
        }
        return result;
    };
    if (option->type == DeviceOption::Type::String) {
        // The buffer spans the whole size the option declares, padded with zeros: "Gray" for an
        // option of 8 bytes is four letters and four zero bytes.
        std::vector<char> text(static_cast<std::size_t>(std::max(option->size, 1)), '\0');
        std::memcpy(text.data(), value.text.data(), value.text.size());
        return noted(Control(*option, SANE_ACTION_SET_VALUE, text.data(), shown));
    }
    // The descriptor is fetched again because the description holds the list as doubles, while
    // ListWord must hand back the backend's exact words.
    const SANE_Option_Descriptor* descriptor = Descriptor(index);
    const SANE_Word* list = descriptor && descriptor->constraint_type == SANE_CONSTRAINT_WORD_LIST
                                ? descriptor->constraint.word_list
                                : nullptr;
    std::vector<SANE_Word> words(static_cast<std::size_t>(option->size), 0);
    for (std::size_t i = 0; i < words.size() && i < value.numbers.size(); ++i) {
        words[i] = list ? ListWord(list, value.numbers[i], option->type)
                        : ToWord(value.numbers[i], option->type);
    }
    return noted(Control(*option, SANE_ACTION_SET_VALUE, words.data(), shown));
}

OptionSetOutcome SaneDevice::SetAutomatic(int index) {
    const std::optional<DeviceOption> option = Describe(index);
    if (!option) {
        return Refused("The scanner has no option number " + std::to_string(index) + ".");
    }
    if (!option->automatic) {
        return Refused("Option " + Quoted(option->name) +
                       " cannot be set automatically; it accepts " + OptionText::Accepted(*option) +
                       ".");
    }
    const OptionSetOutcome result = Control(*option, SANE_ACTION_SET_AUTO, nullptr, "auto");
    if (result.ok) {
        // A fresh opening chooses for itself again; "auto" is no value a text can set.
        NoteChange(option->name, "");
    }
    return result;
}

OptionSetOutcome SaneDevice::SetText(const std::string& name, const std::string& text) {
    const std::vector<DeviceOption> options = Options();
    // Searches a list kept in hand rather than calling FindOption, because the refusal below names
    // the options that can be set.
    const auto found = std::find_if(options.begin(), options.end(), [&](const DeviceOption& o) {
        return !name.empty() && o.name == name;
    });
    if (found == options.end()) {
        std::string names;
        for (const DeviceOption& option : options) {
            if (!option.name.empty() && option.settable) {
                names += (names.empty() ? "" : ", ") + option.name;
            }
        }
        return Refused("The scanner " + Quoted(info_.name) + " has no option " + Quoted(name) +
                       "; its options are: " + names + ".");
    }
    std::string lower = text;
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values, which bytes beyond ASCII can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "Auto" and "AUTO" count as well. For an option without automatic mode the word goes on to
    // Parse like any other text, so a string option may have a value of that name. Parse gets the
    // text in its original case.
    if (found->automatic && lower == "auto") {
        return SetAutomatic(found->index);
    }
    const Result<OptionValue> value = OptionText::Parse(*found, text);
    if (!value) {
        return Refused(value.Error());
    }
    return SetValue(found->index, *value);
}

// A lost connection and a failed call both give default ScanParameters. This request does not pass
// through ControlOption, so it reports its status to NoteStatus itself.
ScanParameters SaneDevice::Parameters() {
    const SigpipeShield shield;
    SANE_Parameters parameters{};
    if (Lost()) {
        return ScanParameters{};
    }
    const SANE_Status status = GetParameters(handle_, parameters);
    NoteStatus(status);
    if (status != SANE_STATUS_GOOD) {
        return ScanParameters{};
    }
    return ToScanParameters(parameters);
}

std::unique_ptr<PreviewScan> SaneDevice::StartPreview() {
    return std::make_unique<SanePreviewScan>(*this);
}

void SaneDevice::ReadDefaults() {
    // Tells apart no slot at all (null pointer), a slot not yet filled (empty optional) and a
    // filled one. A filled slot is never read again, even if it was filled through another
    // opening.
    if (defaults_ && !*defaults_) {
        *defaults_ = OptionSnapshot::Take(*this);
    }
}

OptionSetOutcome SaneDevice::RestoreDefaults() {
    ReadDefaults();
    // A snapshot without any values is treated like a missing slot and left to the base class.
    if (!defaults_ || (*defaults_)->empty()) {
        return ScannerDevice::RestoreDefaults();
    }
    // The slot is filled by now, so changes that reach Control while the defaults are being
    // applied do not take a new snapshot halfway through.
    const OptionTexts refused = OptionSnapshot::Apply(*this, **defaults_);
    OptionSetOutcome result;
    result.ok = refused.empty();
    // Both reloads are asked for even after a partial refusal, since the settings that were
    // accepted may have changed other options and the page size.
    result.reloadOptions = true;
    result.reloadParameters = true;
    for (const auto& [name, text] : refused) {
        result.error += (result.error.empty() ? "" : ", ") + name + " " + text;
    }
    if (!result.ok) {
        result.error = "The scanner did not take back all of its own settings: " + result.error +
                       ". These keep their values.";
    }
    return result;
}

// Decides by the current value of the source option, so the answer can change whenever the source
// is set. A missing, non-text or unreadable source counts as no feeder.
bool SaneDevice::IsFeeder() {
    const std::optional<DeviceOption> source = FindOption(SANE_NAME_SCAN_SOURCE);
    if (!source || source->type != DeviceOption::Type::String) {
        return false;
    }
    const std::optional<OptionValue> value = GetValue(source->index);
    if (!value) {
        return false;
    }
    std::string text = value->text;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Backends name their feeders "Automatic Document Feeder", "ADF", "ADF Front",
    // "ADF Duplex", "Document Feeder", "Duplex"; flatbeds, film units and the like say none
    // of these.
    return text.find("adf") != std::string::npos || text.find("feeder") != std::string::npos ||
           text.find("duplex") != std::string::npos;
}

// An inactive option gives nullopt even though it exists, which is what lets the resolution
// readers move on to another option. For an array option the first element stands for all.
std::optional<double> SaneDevice::NumberOption(const char* name) {
    const std::optional<DeviceOption> option = FindOption(name);
    if (!option || !option->active ||
        (option->type != DeviceOption::Type::Int && option->type != DeviceOption::Type::Fixed)) {
        return std::nullopt;
    }
    const std::optional<OptionValue> value = GetValue(option->index);
    if (!value || value->numbers.empty()) {
        return std::nullopt;
    }
    return value->numbers.front();
}

// The two axes fall back independently: with an active y-resolution of 600, no x-resolution and a
// resolution of 300, this gives 300 and YResolution gives 600.
double SaneDevice::XResolution() {
    if (const std::optional<double> x = NumberOption(SANE_NAME_SCAN_X_RESOLUTION)) {
        return *x;
    }
    return NumberOption(SANE_NAME_SCAN_RESOLUTION).value_or(0);
}

double SaneDevice::YResolution() {
    if (const std::optional<double> y = NumberOption(SANE_NAME_SCAN_Y_RESOLUTION)) {
        return *y;
    }
    return NumberOption(SANE_NAME_SCAN_RESOLUTION).value_or(0);
}

} // namespace vellory
