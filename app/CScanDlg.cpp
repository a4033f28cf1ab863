/*
 * Runs the main window: it builds the controls from a table, loads the stored settings when first
 * shown, and serves as the surface on which a scan batch writes its progress. Controls are reached
 * by number through controls_, which DoDataExchange and BuildTemplate fill, so both must run
 * before any lookup. OnScan hands the dialog itself to the batch, whose texts, file names and
 * questions come back through methods such as SetControlText, AddFileListEntry and ShowMessageBox.
 * Every way of closing passes through reject() to OnCancel, which saves the settings first.
 */
#include "app/CScanDlg.h"

#include "app/AppIcon.h"
#include "app/CAboutDlg.h"
#include "app/DialogTemplate.h"
#include "app/FocusMarkStyle.h"
#include "desktop/ResourceIds.h"
#include "sane/SaneScannerLibrary.h"
#include "sane/ScannerSettingsMemory.h"
#include "scan/ControlIds.h"
#include "scan/MessageBoxStyle.h"
#include "scan/ScannerLibrary.h"
#include "settings/SettingsStore.h"

#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>

namespace vellory {

namespace {

using Kind = CScanDlg::Kind;

// One row per control: number, object name, kind, text, then left, top, width and height in
// template units. The order of the rows is the tab order. A row numbered 0 can't be looked up
// later, which suits fixed labels and the frame.
constexpr CScanDlg::TemplateItem kMainDialog[] = {
    {IDC_OUTPUT_DIRECTORY, "IDC_OUTPUT_DIRECTORY", Kind::PathBox, "", 13, 26, 190, 12},
    {IDC_FILENAME_PRINTF, "IDC_FILENAME_PRINTF", Kind::Edit, "", 13, 59, 190, 12},
    {IDC_BEGINNING_INDEX, "IDC_BEGINNING_INDEX", Kind::Edit, "", 13, 94, 190, 12},
    {IDC_SELECT_SOURCE, "IDC_SELECT_SOURCE", Kind::Button, "Select Source", 257, 13, 50, 14},
    {IDC_SCAN, "IDC_SCAN", Kind::Button, "Scan", 257, 32, 50, 14},
    {IDC_UPDATE_INDEX, "IDC_UPDATE_INDEX", Kind::CheckBox,
     "Update beginning index after scan window closes.", 19, 180, 174, 10},
    {IDC_SAVE_SETTINGS, "IDC_SAVE_SETTINGS", Kind::CheckBox,
     "Save settings in registry when exiting.", 19, 194, 133, 10},
    {IDC_REMOVE_SETTINGS, "IDC_REMOVE_SETTINGS", Kind::Button, "Remove Stored Settings", 201, 185,
     97, 14},
    {IDC_FILE_LIST, "IDC_FILE_LIST", Kind::ListBox, "", 14, 126, 293, 40},
    {IDCANCEL, "IDCANCEL", Kind::Button, "Exit", 257, 106, 50, 14},
    {0, "IDC_STATIC_OUTPUT_DIRECTORY", Kind::Static, "TIFF Output Directory:", 13, 13, 70, 8},
    {0, "IDC_STATIC_FILENAME_PRINTF", Kind::Static, "Filename printf string:", 13, 44, 70, 8},
    {0, "IDC_STATIC_BEGINNING_INDEX", Kind::Static, "Beginning Index:", 13, 78, 70, 8},
    {IDC_IMAGES_WRITTEN, "IDC_IMAGES_WRITTEN", Kind::Static, "Images written: 0.", 14, 113, 134, 8},
    {0, "IDC_STATIC_OPTIONS", Kind::GroupBox, "Options", 13, 170, 293, 40},
    {IDC_STATUS, "IDC_STATUS", Kind::Static, "Status: idling...", 13, 218, 237, 8},
};

QWidget* NewControl(Kind kind, QWidget* parent) {
    switch (kind) {
    case Kind::PathBox:
        return new PathEdit(parent);
    case Kind::Edit:
        return new QLineEdit(parent);
    case Kind::Button:
        return new QPushButton(parent);
    case Kind::CheckBox:
        return new QCheckBox(parent);
    case Kind::ListBox:
        return new QListWidget(parent);
    case Kind::Static:
        return new QLabel(parent);
    case Kind::GroupBox:
        return new QGroupBox(parent);
    }
    return nullptr;
}

// A control of another type, such as the file list, is left as it is, so its row in the table can
// carry an empty text.
void SetWidgetText(QWidget* control, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
    }
}

// Group titles aren't read back: a group box gives an empty string, as a list does.
QString WidgetText(const QWidget* control) {
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) {
        return edit->text();
    }
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return button->text();
    }
    return QString();
}

} // namespace

CScanDlg::CScanDlg(ScannerLibrary& library, SettingsStore& settings, QWidget* parent)
    : QDialog(parent), m_hIcon(AppIcon::Icon()), library_(library), settings_(settings) {
    setObjectName(QStringLiteral("IDD_MAIN_DIALOG"));
    setWindowTitle(QStringLiteral("Vellory"));
    // A window of its own (its own taskbar entry) with a close box but no minimise or
    // maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Must come before BuildTemplate, which creates a new control for each number it can't find.
    // In the other order the member controls would never be placed, and duplicates would stand in
    // the window.
    DoDataExchange();
    BuildTemplate();

    connect(static_cast<QPushButton*>(Control(IDC_SELECT_SOURCE)), &QPushButton::clicked, this,
            &CScanDlg::OnSelectSource);
    connect(static_cast<QPushButton*>(Control(IDC_SCAN)), &QPushButton::clicked, this,
            &CScanDlg::OnScan);
    connect(static_cast<QPushButton*>(Control(IDC_REMOVE_SETTINGS)), &QPushButton::clicked, this,
            &CScanDlg::OnRemoveStoredSettings);
    // Exit shares the path of Escape and the close box, so the settings are saved whichever is
    // used.
    connect(&m_exitButton, &QPushButton::clicked, this, &CScanDlg::reject);
}

CScanDlg::~CScanDlg() {
    // The library may outlive the dialog its rule asks.
    if (rememberingLibrary_ != nullptr) {
        rememberingLibrary_->RememberSettings(nullptr, {}, {});
    }
}

std::span<const CScanDlg::TemplateItem> CScanDlg::Template() {
    return kMainDialog;
}

// Registers the controls that are members of the dialog; BuildTemplate creates the remaining ones.
// A new member control needs a line here as well as a row in the table.
void CScanDlg::DoDataExchange() {
    controls_[IDC_SAVE_SETTINGS] = &m_saveSettingsCheck;
    controls_[IDC_UPDATE_INDEX] = &m_updateIndexCheck;
    controls_[IDC_FILE_LIST] = &m_fileList;
    controls_[IDC_IMAGES_WRITTEN] = &m_imagesWrittenText;
    controls_[IDCANCEL] = &m_exitButton;
    controls_[IDC_STATUS] = &m_statusText;
    controls_[IDC_FILENAME_PRINTF] = &m_fileNamePrintf;
    controls_[IDC_BEGINNING_INDEX] = &m_beginningIndex;
    controls_[IDC_OUTPUT_DIRECTORY] = &m_outputDirectory;
}

void CScanDlg::BuildTemplate() {
    DialogTemplate layout(kTemplateWidth, kTemplateHeight);
    // Set by the GroupBox row and used after the loop without a test, so the table has to keep
    // such a row.
    QWidget* options = nullptr;
    // Children join the focus chain in the order they are parented: template order.
    for (const TemplateItem& item : kMainDialog) {
        QWidget* control = Control(item.id);
        if (control == nullptr) {
            control = NewControl(item.kind, this);
            if (item.id != 0) {
                controls_[item.id] = control;
            }
        } else {
            // A member control gets the dialog as its parent too, yet isn't deleted twice: members
            // are destroyed before the QDialog base deletes its children, and a destroyed widget
            // takes itself off its parent's list.
            control->setParent(this);
        }
        control->setObjectName(QString::fromLatin1(item.name));
        SetWidgetText(control, QString::fromLatin1(item.text));
        if (auto* label = qobject_cast<QLabel*>(control)) {
            // Labels show texts set at run time; a "<" in one must not be taken for markup.
            label->setTextFormat(Qt::PlainText);
        }
        if (item.kind == Kind::GroupBox) {
            options = control;
        }
        layout.Add(control, item.x, item.y, item.cx, item.cy);
    }
    // The frame lies under the controls it surrounds and lets their clicks through. Its title
    // sits on its top edge, which runs through the middle of the title's line.
    options->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; "
        "left: 6px; padding: 0 2px; }"));
    options->setAttribute(Qt::WA_TransparentForMouseEvents);
    options->lower();
    // The list's frame drawn as the Options frame is: the style's own one-pixel frame falls
    // between device pixels at a fractional scale (150 % on a 144 dpi screen), where the list's
    // white viewport covers its top, left and right. A focused list shows a highlighted frame.
    m_fileList.setStyleSheet(
        QStringLiteral("QListWidget { border: 1px solid palette(mid); }"
                       "QListWidget:focus { border: 2px solid palette(highlight); }"));

    // Both buttons carry the default style in the template; Scan, the later, is the default.
    static_cast<QPushButton*>(Control(IDC_SCAN))->setDefault(true);
    // A child of the dialog, so that it outlives every control drawn with it.
    auto* focusMarks = new FocusMarkStyle();
    // setStyle() doesn't take ownership, so the dialog has to.
    focusMarks->setParent(this);
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A context menu key press goes to the control with the focus, so only controls that can
        // have it need the filter.
        if (control->focusPolicy() != Qt::NoFocus) {
            control->installEventFilter(this);
        }
        if (qobject_cast<QPushButton*>(control) != nullptr || control == &m_fileList) {
            control->setStyle(focusMarks);
        }
    }
    layout.Apply(*this);
}

// Gives null for an unknown number. The setters below then do nothing, and the getters return an
// empty or zero value.
QWidget* CScanDlg::Control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

// Both show() and exec() come through here, so the settings are in place before the window
// appears. The flag is set before the call, and a dialog hidden and shown again keeps what the
// user entered.
void CScanDlg::setVisible(bool visible) {
    if (visible && !initialized_) {
        initialized_ = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

bool CScanDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    LoadStoredSettings(settings_, *this);
    // The first tab stop takes the focus; the path box selects its text when it does.
    m_outputDirectory.setFocus(Qt::ActiveWindowFocusReason);
    // After LoadStoredSettings, because giving a line edit a new text drops its selection.
    m_outputDirectory.selectAll();
    return true;
}

// The low four bits of the command are masked off before comparing, as is the custom for Windows
// system commands: 0x1234 is compared as 0x1230. A command number compared here must therefore end
// in a zero hex digit.
void CScanDlg::OnSysCommand(unsigned id, long) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    } else if ((id & 0xFFF0) == SC_CLOSE) {
        close();
    }
}

void CScanDlg::OnSelectSource() {
    library_.SelectSource(Window());
    ShowSelectedSource();
}

// The function is called straight away to fill the tooltip, so whatever it uses must be ready by
// now.
void CScanDlg::SetSourceDescription(std::function<std::string()> describe) {
    describeSource_ = std::move(describe);
    ShowSelectedSource();
}

void CScanDlg::SetFileWrittenListener(std::function<void(const std::string&)> listener) {
    fileWritten_ = std::move(listener);
}

// The library keeps two questions that are answered when it asks: whether stored settings exist,
// and whether the save box is ticked at that moment. Both use this dialog, which is why the
// destructor takes them back. `memory` is kept by pointer and must outlive the dialog's use of it.
void CScanDlg::RememberScannerSettings(SaneScannerLibrary& library, ScannerSettingsMemory& memory) {
    rememberingLibrary_ = &library;
    scannerSettings_ = &memory;
    library.RememberSettings(
        &memory, [this] { return settings_.LoadSettings().has_value(); },
        [this] { return m_saveSettingsCheck.checkState() == Qt::Checked; });
}

void CScanDlg::SetPageNotSavedListener(std::function<void(const std::string&)> listener) {
    pageNotSaved_ = std::move(listener);
}

void CScanDlg::ShowSelectedSource() {
    if (describeSource_) {
        Control(IDC_SELECT_SOURCE)->setToolTip(QString::fromStdString(describeSource_()));
    }
}

void CScanDlg::OnScan() {
    batch_.Run(*this);
}

void CScanDlg::OnRemoveStoredSettings() {
    // This also changes the answer given to the library in RememberScannerSettings, which reads
    // the box live.
    m_saveSettingsCheck.setChecked(false);
    settings_.DisableStoredSettings();
    if (scannerSettings_ != nullptr) {
        scannerSettings_->Forget();
    }
}

// Saves while the controls still hold the user's entries, then calls the base class's reject() by
// name; the dialog's own reject() leads back here and would never end.
void CScanDlg::OnCancel() {
    SaveStoredSettings(*this, settings_);
    QDialog::reject();
}

// Accepting the dialog means scanning. QDialog::accept() isn't called, so the window stays open.
void CScanDlg::accept() {
    OnScan();
}

void CScanDlg::reject() {
    OnCancel();
}

void CScanDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Window managers keep the window menu to themselves, so the About item lives here.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("contextMenu"));
    const QAction* about = menu.addAction(QString::fromLatin1(kAboutBoxItem));
    // exec() returns null when the menu is dismissed, which never equals the About item.
    if (menu.exec(event->globalPos()) == about) {
        OnSysCommand(IDM_ABOUTBOX, 0);
    }
}

void CScanDlg::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 asks for the context menu as the Menu key does, which the window system
    // already turns into a context menu event.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        QWidget* focus = focusWidget() != nullptr ? focusWidget() : this;
        // The menu opens at the middle of the focused control: for one of 100 by 20 pixels at (30,
        // 40), the centre is (49, 9) in its own coordinates and (79, 49) in the dialog's.
        const QPoint at = focus->mapTo(this, focus->rect().center());
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, at, mapToGlobal(at));
        contextMenuEvent(&menuEvent);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Catches the context menu asked for by keyboard before the focused control can open its own, such
// as a text field's editing menu. A right click isn't caught and still reaches the control. The
// cast of `watched` holds because BuildTemplate installs the filter on widgets only.
bool CScanDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        auto* control = static_cast<QWidget*>(watched);
        const QPoint at = control->mapTo(this, control->rect().center());
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, at, mapToGlobal(at));
        contextMenuEvent(&menuEvent);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

std::string CScanDlg::GetControlText(int id) {
    const QWidget* control = Control(id);
    return control == nullptr ? std::string() : WidgetText(control).toStdString();
}

void CScanDlg::SetControlText(int id, const std::string& text) {
    QWidget* control = Control(id);
    if (control == nullptr) {
        return;
    }
    SetWidgetText(control, QString::fromStdString(text));
    // The batch runs without returning to the event loop between pages: paint now, or the
    // change is seen only when the batch is over.
    control->repaint();
}

void CScanDlg::EnableControl(int id, bool enable) {
    if (QWidget* control = Control(id)) {
        control->setEnabled(enable);
        // Painted at once for the same reason as in SetControlText.
        control->repaint();
    }
}

void CScanDlg::AddFileListEntry(const std::string& name) {
    // Sorted as a sorted list box sorts, ignoring case; an entry equal to others goes after
    // them.
    const QString entry = QString::fromStdString(name);
    // Binary search for the first entry greater than the new one; it relies on the list being
    // sorted already, which holds as long as names are added in this way. Adding "b" to "a", "B",
    // "c": the middle, 1, is "B", equal without case, so low becomes 2; then "c" is greater, so
    // high becomes 2, and "b" goes in at 2, after "B".
    int low = 0;
    int high = m_fileList.count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (m_fileList.item(middle)->text().compare(entry, Qt::CaseInsensitive) <= 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    m_fileList.insertItem(low, entry);
    // The view would otherwise put off placing the new row until the event loop runs, which
    // doesn't happen between the pages of a batch.
    m_fileList.doItemsLayout();
    // The name just written stays in view, wherever the sorting put it.
    m_fileList.scrollToItem(m_fileList.item(low));
    m_fileList.repaint();
    // Told last, when the list already shows the name.
    if (fileWritten_) {
        fileWritten_(name);
    }
}

void CScanDlg::PageNotSaved(const std::string& reason) {
    if (pageNotSaved_) {
        pageNotSaved_(reason);
    }
}

// A partly ticked box, state 2, counts as not checked.
bool CScanDlg::Checked(int id) {
    return GetCheckState(id) == 1;
}

void CScanDlg::SetChecked(int id, bool checked) {
    if (auto* check = qobject_cast<QCheckBox*>(Control(id))) {
        check->setChecked(checked);
    }
}

std::string CScanDlg::Text(int id) {
    return GetControlText(id);
}

// Unlike SetControlText, this doesn't force a repaint; the change appears with the next regular
// one.
void CScanDlg::SetText(int id, const std::string& text) {
    if (QWidget* control = Control(id)) {
        SetWidgetText(control, QString::fromStdString(text));
    }
}

// Returns 0 for unticked, 1 for ticked and 2 for partly ticked. A number that belongs to no check
// box also gives 0.
int CScanDlg::GetCheckState(int id) {
    const auto* check = qobject_cast<const QCheckBox*>(Control(id));
    if (check == nullptr) {
        return 0;
    }
    switch (check->checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    case Qt::Unchecked:
        break;
    }
    return 0;
}

// Translates the Windows style bits of the question into a Qt message box and the button pressed
// back into a Windows answer. The icon and the set of buttons are separate bit groups, so each is
// masked out before it is compared. The call returns only once the user has answered.
int CScanDlg::ShowMessageBox(const BatchQuestion& question) {
    const unsigned style = question.style;
    QMessageBox box(this);
    box.setWindowTitle(QString::fromStdString(question.caption));
    // Paths may hold anything, "<" included: never let Qt guess rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(question.text));
    switch (style & MB_ICONMASK) {
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    default:
        break;
    }
    if ((style & MB_TYPEMASK) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        // An OK box always ends here. In a yes/no box any result other than the two buttons counts
        // as No, so only a real Yes agrees to anything.
        return (style & MB_TYPEMASK) == MB_YESNO ? IDNO : IDANSWER_OK;
    }
}

} // namespace vellory
