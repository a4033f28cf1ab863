#pragma once

#include "desktop/DialogBatch.h"
#include "desktop/SettingsFields.h"
#include "scan/ScanHost.h"
#include "winapp/Dialog.h"
#include "winapp/PathBox.h"

namespace vellory {

class ScannerLibrary;
class SettingsStore;

// The main dialog, template IDD_MAIN_DIALOG: Select Source to the scanner library, Scan (and
// Enter) to the scan batch, Remove Stored Settings and leaving to the settings store, the About
// item in the system menu, and the host window of every batch.
class CScanDlg : public Dialog, public ScanHost, private SettingsFields {
public:
    CScanDlg(ScannerLibrary& library, SettingsStore& settings);
    ~CScanDlg() override;

    // ScanHost: the batch reaches the controls by id; texts are UTF-8.
    std::string GetControlText(int id) override;
    void SetControlText(int id, const std::string& text) override;
    void EnableControl(int id, bool enable) override;
    void AddFileListEntry(const std::string& name) override;
    int GetCheckState(int id) override;
    int ShowMessageBox(const BatchQuestion& question) override;
    int& ImagesWritten() override { return m_imagesWritten; }
    OwnerWindow Window() override { return Handle(); }

protected:
    BOOL OnInitDialog() override;
    // Enter where no button takes it: the same batch as Scan.
    void OnOK() override { OnScan(); }
    // Exit, Escape, the close box, the system menu's Close and Alt+F4; during a batch, each of
    // them stops the batch rather than leaving.
    void OnCancel() override;
    bool OnCommand(int id, int notification) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    // False where the default processing is to run.
    bool OnSysCommand(UINT id, LPARAM param);
    bool OnPaint();
    HICON OnQueryDragIcon() const { return m_hIcon; }
    void OnSelectSource();
    void OnScan();
    void OnRemoveStoredSettings();

private:
    // SettingsFields: the stored settings reach the controls by id.
    bool Checked(int id) override;
    void SetChecked(int id, bool checked) override;
    std::string Text(int id) override;
    void SetText(int id, const std::string& text) override;

    HICON m_hIcon;
    HICON smallIcon_;
    PathBox m_outputDirectory;
    int m_imagesWritten = 0;

    ScannerLibrary& library_;
    SettingsStore& settings_;
    DialogBatch batch_{library_};
};

} // namespace vellory
