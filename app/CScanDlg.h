#pragma once

#include "app/PathEdit.h"
#include "desktop/DialogBatch.h"
#include "desktop/SettingsFields.h"
#include "scan/ScanHost.h"

#include <QCheckBox>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <functional>
#include <map>
#include <span>

namespace vellory {

class SaneScannerLibrary;
class ScannerLibrary;
class ScannerSettingsMemory;
class SettingsStore;

// The main dialog: its sixteen controls placed from template 102, the commands routed to the
// scanner library, the scan batch and the settings store, and the host window of every batch.
class CScanDlg : public QDialog, public ScanHost, private SettingsFields {
    Q_OBJECT

public:
    enum class Kind { PathBox, Edit, Button, CheckBox, ListBox, Static, GroupBox };
    // One control of template 102, in dialog units.
    struct TemplateItem {
        int id; // 0 for the labels and the group box, which no one addresses
        const char* name;
        Kind kind;
        const char* text;
        int x, y, cx, cy;
    };
    static constexpr int kTemplateWidth = 320;
    static constexpr int kTemplateHeight = 239;
    // Template 102 in its order, which is also the Tab order: the table the dialog is built
    // from, which the tests hold against the Win32 program's resource script.
    static std::span<const TemplateItem> Template();

    CScanDlg(ScannerLibrary& library, SettingsStore& settings, QWidget* parent = nullptr);
    ~CScanDlg() override;

    // Initialises the dialog before it is first shown, as a dialog is initialised before its
    // window appears.
    void setVisible(bool visible) override;

    // System commands: the About item, and the window system's own (only closing has a
    // meaning here).
    void OnSysCommand(unsigned id, long param);
    void OnSelectSource();
    void OnScan();
    void OnRemoveStoredSettings();
    void OnCancel();

    // ScanHost: the batch reaches the controls by id.
    std::string GetControlText(int id) override;
    void SetControlText(int id, const std::string& text) override;
    void EnableControl(int id, bool enable) override;
    void AddFileListEntry(const std::string& name) override;
    int GetCheckState(int id) override;
    int ShowMessageBox(const BatchQuestion& question) override;
    void PageNotSaved(const std::string& reason) override;
    int& ImagesWritten() override { return m_imagesWritten; }
    OwnerWindow Window() override { return static_cast<QWidget*>(this); }

    // Names the selected scanner (its label and device name) for Select Source's tooltip,
    // asked again after each Select Source; without it the button has none.
    void SetSourceDescription(std::function<std::string()> describe);
    // Told the name of each file the batch writes, as the list gets it.
    void SetFileWrittenListener(std::function<void(const std::string&)> listener);
    // Each scanner's settings go with the dialog's stored settings: the library sets what
    // `memory` holds for a scanner while the stored settings load, keeps its values there while
    // the box to save settings is ticked, and Remove Stored Settings forgets them all.
    void RememberScannerSettings(SaneScannerLibrary& library, ScannerSettingsMemory& memory);
    // Told why, for each image the batch could not write.
    void SetPageNotSavedListener(std::function<void(const std::string&)> listener);

protected:
    // OK (Enter, through the default button) scans; Cancel (Exit, Escape, the close box)
    // leaves through OnCancel.
    void accept() override;
    void reject() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The Menu key in a field opens the dialog's menu, as Shift+F10 does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildTemplate();
    void DoDataExchange();
    bool OnInitDialog();
    QWidget* Control(int id) const;
    void ShowSelectedSource();

    // SettingsFields: the stored settings reach the controls by id.
    bool Checked(int id) override;
    void SetChecked(int id, bool checked) override;
    std::string Text(int id) override;
    void SetText(int id, const std::string& text) override;

    QCheckBox m_saveSettingsCheck;
    QCheckBox m_updateIndexCheck;
    QListWidget m_fileList;
    QLabel m_imagesWrittenText;
    QPushButton m_exitButton;
    QLabel m_statusText;
    QLineEdit m_fileNamePrintf;
    QLineEdit m_beginningIndex;
    QIcon m_hIcon;
    PathEdit m_outputDirectory;
    int m_imagesWritten = 0;

    ScannerLibrary& library_;
    SettingsStore& settings_;
    std::map<int, QWidget*> controls_;
    std::function<std::string()> describeSource_;
    std::function<void(const std::string&)> fileWritten_;
    SaneScannerLibrary* rememberingLibrary_ = nullptr;
    ScannerSettingsMemory* scannerSettings_ = nullptr;
    std::function<void(const std::string&)> pageNotSaved_;
    bool initialized_ = false;
    DialogBatch batch_{library_};
};

} // namespace vellory
