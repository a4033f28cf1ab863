#pragma once

namespace vellory {

// The program's own resources and commands beside the dialog's control ids (scan/ControlIds.h).
enum ResourceId : int {
    IDD_ABOUTBOX = 100,
    IDS_ABOUTBOX = 101,
    IDD_MAIN_DIALOG = 102,
    IDR_MAINFRAME = 128,
};

// System command of the About item; the low four bits of system command ids are reserved for
// the window system, so handlers compare (id & 0xFFF0).
enum SystemCommand : unsigned {
    IDM_ABOUTBOX = 0x0010,
    SC_CLOSE = 0xF060,
};

// Text of the About item (string IDS_ABOUTBOX).
inline constexpr const char* kAboutBoxItem = "&About vellory...";

} // namespace vellory
