#pragma once

namespace vellory {

// Ids of the main dialog's controls, as the batch and the settings store address them.
enum ControlId : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDC_SELECT_SOURCE = 3,
    IDC_OUTPUT_DIRECTORY = 1000,
    IDC_SCAN = 1001,
    IDC_FILENAME_PRINTF = 1002,
    IDC_BEGINNING_INDEX = 1003,
    IDC_STATUS = 1004,
    IDC_IMAGES_WRITTEN = 1005,
    IDC_FILE_LIST = 1008,
    IDC_UPDATE_INDEX = 1010,
    IDC_SAVE_SETTINGS = 1011,
    IDC_REMOVE_SETTINGS = 1013,
};

} // namespace vellory
