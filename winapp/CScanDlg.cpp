#include "winapp/CScanDlg.h"

#include "files/Win32Edge.h"
#include "scan/ScannerLibrary.h"
#include "settings/SettingsStore.h"
#include "settings/StoredSettings.h"
#include "winapp/CAboutDlg.h"

namespace vellory {

namespace {

HICON LoadProgramIcon(int size) {
    return static_cast<HICON>(::LoadImageW(Dialog::Module(), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                           IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

} // namespace

CScanDlg::CScanDlg(ScannerLibrary& library, SettingsStore& settings)
    : Dialog(IDD_MAIN_DIALOG), m_hIcon(LoadProgramIcon(::GetSystemMetrics(SM_CXICON))),
      // The icon's own 16-pixel image for the caption and the taskbar, rather than the large
      // one shrunk.
      m_hSmallIcon(LoadProgramIcon(::GetSystemMetrics(SM_CXSMICON))), m_library(library),
      m_settings(settings) {}

CScanDlg::~CScanDlg() {
    ::DestroyIcon(m_hIcon);
    ::DestroyIcon(m_hSmallIcon);
}

BOOL CScanDlg::OnInitDialog() {
    m_outputDirectory.Attach(Item(IDC_OUTPUT_DIRECTORY));

    if (HMENU menu = ::GetSystemMenu(Handle(), FALSE)) {
        wchar_t about[64] = {};
        if (::LoadStringW(Module(), IDS_ABOUTBOX, about, 64) > 0) {
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    ::SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));

    if (std::optional<StoredSettings> stored = m_settings.LoadSettings()) {
        ::CheckDlgButton(Handle(), IDC_SAVE_SETTINGS, stored->saveOptions);
        ::CheckDlgButton(Handle(), IDC_UPDATE_INDEX, stored->updateStartIndex);
        SetItemText(IDC_OUTPUT_DIRECTORY, stored->outputDirectory);
        SetItemText(IDC_FILENAME_PRINTF, stored->fileNamePrintf);
        SetItemText(IDC_BEGINNING_INDEX, stored->beginningIndex);
    }
    return TRUE;
}

bool CScanDlg::OnCommand(int id, int notification) {
    if (notification != BN_CLICKED) {
        return false;
    }
    switch (id) {
    case IDC_SELECT_SOURCE:
        OnSelectSource();
        return true;
    case IDC_SCAN:
        OnScan();
        return true;
    case IDC_REMOVE_SETTINGS:
        OnRemoveStoredSettings();
        return true;
    default:
        return false;
    }
}

bool CScanDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_SYSCOMMAND:
        return OnSysCommand(static_cast<UINT>(wParam), lParam);
    case WM_CLOSE:
        // Windows' dialog manager turns a close into Exit's command only while Exit is enabled
        // (Wine's always does), and the batch disables Exit while it waits for the scanner.
        if (!m_batch.Running()) {
            return false;
        }
        OnCancel();
        return true;
    case WM_PAINT:
        return OnPaint();
    case WM_QUERYDRAGICON:
        result = reinterpret_cast<LRESULT>(OnQueryDragIcon());
        return true;
    default:
        return false;
    }
}

bool CScanDlg::OnSysCommand(UINT id, LPARAM) {
    if ((id & 0xFFF0) != IDM_ABOUTBOX) {
        return false;
    }
    CAboutDlg about;
    about.DoModal(Handle());
    return true;
}

bool CScanDlg::OnPaint() {
    if (!::IsIconic(Handle())) {
        return false;
    }
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(Handle(), &paint);
    ::SendMessageW(Handle(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int iconWidth = ::GetSystemMetrics(SM_CXICON);
    const int iconHeight = ::GetSystemMetrics(SM_CYICON);
    RECT client;
    ::GetClientRect(Handle(), &client);
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    ::DrawIcon(dc, x, y, m_hIcon);
    ::EndPaint(Handle(), &paint);
    return true;
}

void CScanDlg::OnSelectSource() {
    m_library.SelectSource(Handle());
}

void CScanDlg::OnScan() {
    m_batch.Run(*this);
}

void CScanDlg::OnRemoveStoredSettings() {
    ::CheckDlgButton(Handle(), IDC_SAVE_SETTINGS, BST_UNCHECKED);
    m_settings.DisableStoredSettings();
}

void CScanDlg::OnCancel() {
    // Leaving while a batch waits for the scanner ends the batch instead, once the current
    // transfer is done: whatever the source does, the user has a way out.
    if (m_batch.Running()) {
        m_library.StopAcquisition();
        return;
    }
    if (::IsDlgButtonChecked(Handle(), IDC_SAVE_SETTINGS) == BST_CHECKED) {
        StoredSettings settings;
        settings.saveOptions = BST_CHECKED;
        settings.updateStartIndex = ::IsDlgButtonChecked(Handle(), IDC_UPDATE_INDEX);
        settings.outputDirectory = ItemText(IDC_OUTPUT_DIRECTORY);
        settings.fileNamePrintf = ItemText(IDC_FILENAME_PRINTF);
        settings.beginningIndex = ItemText(IDC_BEGINNING_INDEX);
        m_settings.SaveSettings(settings);
    }
    EndDialog(IDCANCEL);
}

std::string CScanDlg::GetControlText(int id) {
    return ItemText(id);
}

void CScanDlg::SetControlText(int id, const std::string& text) {
    SetItemText(id, text);
    // The batch holds the message loop between pages: paint now, or the change shows only
    // when the batch is over.
    ::UpdateWindow(Item(id));
}

void CScanDlg::EnableControl(int id, bool enable) {
    ::EnableWindow(Item(id), enable ? TRUE : FALSE);
    ::UpdateWindow(Item(id));
}

void CScanDlg::AddFileListEntry(const std::string& name) {
    const HWND list = Item(IDC_FILE_LIST);
    const std::wstring entry = Widen(name);
    const LRESULT index =
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    // The name just written stays in view, wherever the sorting put it.
    if (index >= 0) {
        ::SendMessageW(list, LB_SETCARETINDEX, static_cast<WPARAM>(index), FALSE);
    }
    ::UpdateWindow(list);
}

int CScanDlg::GetCheckState(int id) {
    return static_cast<int>(::IsDlgButtonChecked(Handle(), id));
}

int CScanDlg::ShowMessageBox(const BatchQuestion& question) {
    return ::MessageBoxW(Handle(), Widen(question.text).c_str(), Widen(question.caption).c_str(),
                         question.style);
}

} // namespace vellory
