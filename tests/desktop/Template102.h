#pragma once

#include "scan/ControlIds.h"

namespace vellory::test {

// Template 102, the main dialog, as the tests expect both desktop programs to show it: its
// sixteen controls in template order (also the Tab order and, on Windows, the order of the
// dialog's child windows), in dialog units. tests/app/Template102Test.cpp holds this table, and
// the Qt dialog's own, against the Win32 program's resource script.
struct Template102 {
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 239;
    // What the control is in the running dialog: the dialog manager keeps the default style on
    // Scan alone, the later of the two buttons the template gives it.
    enum class Kind { Edit, Button, DefaultButton, CheckBox, ListBox, Static, GroupBox };
    static constexpr int kNoId = -1; // the labels and the group box, which no one addresses

    struct Control {
        const char* name; // the Qt dialog's object name, the resource script's id otherwise
        int id;
        Kind kind;
        const char* text;
        int x, y, cx, cy;
    };

    static constexpr Control kControls[] = {
        {"IDC_OUTPUT_DIRECTORY", IDC_OUTPUT_DIRECTORY, Kind::Edit, "", 13, 26, 190, 12},
        {"IDC_FILENAME_PRINTF", IDC_FILENAME_PRINTF, Kind::Edit, "", 13, 59, 190, 12},
        {"IDC_BEGINNING_INDEX", IDC_BEGINNING_INDEX, Kind::Edit, "", 13, 94, 190, 12},
        {"IDC_SELECT_SOURCE", IDC_SELECT_SOURCE, Kind::Button, "Select Source", 257, 13, 50, 14},
        {"IDC_SCAN", IDC_SCAN, Kind::DefaultButton, "Scan", 257, 32, 50, 14},
        {"IDC_UPDATE_INDEX", IDC_UPDATE_INDEX, Kind::CheckBox,
         "Update beginning index after scan window closes.", 19, 180, 174, 10},
        {"IDC_SAVE_SETTINGS", IDC_SAVE_SETTINGS, Kind::CheckBox,
         "Save settings in registry when exiting.", 19, 194, 133, 10},
        {"IDC_REMOVE_SETTINGS", IDC_REMOVE_SETTINGS, Kind::Button, "Remove Stored Settings", 201,
         185, 97, 14},
        {"IDC_FILE_LIST", IDC_FILE_LIST, Kind::ListBox, "", 14, 126, 293, 40},
        {"IDCANCEL", IDCANCEL, Kind::Button, "Exit", 257, 106, 50, 14},
        {"IDC_STATIC_OUTPUT_DIRECTORY", kNoId, Kind::Static, "TIFF Output Directory:", 13, 13, 70,
         8},
        {"IDC_STATIC_FILENAME_PRINTF", kNoId, Kind::Static, "Filename printf string:", 13, 44, 70,
         8},
        {"IDC_STATIC_BEGINNING_INDEX", kNoId, Kind::Static, "Beginning Index:", 13, 78, 70, 8},
        {"IDC_IMAGES_WRITTEN", IDC_IMAGES_WRITTEN, Kind::Static, "Images written: 0.", 14, 113, 134,
         8},
        {"IDC_STATIC_OPTIONS", kNoId, Kind::GroupBox, "Options", 13, 170, 293, 40},
        {"IDC_STATUS", IDC_STATUS, Kind::Static, "Status: idling...", 13, 218, 237, 8},
    };
};

} // namespace vellory::test
