#include "winapp/CScanDlg.h"

#include "files/Win32Edge.h"
#include "scan/ScannerLibrary.h"
#include "settings/SettingsStore.h"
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
      smallIcon_(LoadProgramIcon(::GetSystemMetrics(SM_CXSMICON))), library_(library),
      settings_(settings) {}

CScanDlg::~CScanDlg() {
    ::DestroyIcon(m_hIcon);
    ::DestroyIcon(smallIcon_);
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
    ::SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

    LoadStoredSettings(settings_, *this);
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
        if (!batch_.Running()) {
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
    library_.SelectSource(Handle());
}

void CScanDlg::OnScan() {
    batch_.Run(*this);
}

void CScanDlg::OnRemoveStoredSettings() {
    ::CheckDlgButton(Handle(), IDC_SAVE_SETTINGS, BST_UNCHECKED);
    settings_.DisableStoredSettings();
}

void CScanDlg::OnCancel() {
    // Leaving while a batch waits for the scanner ends the batch instead, once the current
    // transfer is done: whatever the source does, the user has a way out.
    if (batch_.Running()) {
        library_.StopAcquisition();
        return;
    }
    SaveStoredSettings(*this, settings_);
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

bool CScanDlg::Checked(int id) {
    return ::IsDlgButtonChecked(Handle(), id) == BST_CHECKED;
}

void CScanDlg::SetChecked(int id, bool checked) {
    ::CheckDlgButton(Handle(), id, checked ? BST_CHECKED : BST_UNCHECKED);
}

std::string CScanDlg::Text(int id) {
    return ItemText(id);
}

void CScanDlg::SetText(int id, const std::string& text) {
    SetItemText(id, text);
}

int CScanDlg::GetCheckState(int id) {
    return static_cast<int>(::IsDlgButtonChecked(Handle(), id));
}

int CScanDlg::ShowMessageBox(const BatchQuestion& question) {
    return ::MessageBoxW(Handle(), Widen(question.text).c_str(), Widen(question.caption).c_str(),
                         question.style);
}

} // namespace vellory
