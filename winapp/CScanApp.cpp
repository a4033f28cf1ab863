/*
 * Runs the main dialog to its end, with the settings store on the stack because the dialog holds a
 * reference to it throughout.
 */
#include "winapp/CScanApp.h"

#include "settings/RegistryValueStore.h"
#include "settings/SettingsStore.h"
#include "winapp/CScanDlg.h"

#include <commctrl.h>

namespace vellory {

bool CScanApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    RegistryValueStore values;
    SettingsStore settings(values);
    CScanDlg dialog(library_, settings);
    dialog.DoModal();
    return false;
}

} // namespace vellory
