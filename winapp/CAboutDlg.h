#pragma once

#include "winapp/Dialog.h"

namespace vellory {

// The About box, template IDD_ABOUTBOX: the icon, the program's name and version, and OK.
// OK and Escape end it through the dialog's defaults.
class CAboutDlg : public Dialog {
public:
    CAboutDlg() : Dialog(IDD_ABOUTBOX) {}
};

} // namespace vellory
