// The scanner's settings from one start of the desktop program to the next, through the real main
// dialog, the SANE library on the test device and its Qt scanner window, wired as the program
// wires them; each start has new objects and the same configuration folder.
#include "app/CScanDlg.h"
#include "app/QtScannerWindows.h"
#include "app/ScannerWindow.h"
#include "sane/SaneScannerLibrary.h"
#include "sane/ScannerSettingsFile.h"
#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"
#include "tests/app/ModalDriver.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace vellory::test {
namespace {

// One start of the program: as CScanApp builds and wires it.
struct ProgramStart {
    explicit ProgramStart(const std::string& outputFolder) {
        library.UseDevice(SaneScannerLibrary::kTestDeviceName);
        dialog.RememberScannerSettings(library, memory);
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.findChild<QLineEdit*>("IDC_OUTPUT_DIRECTORY")
            ->setText(QString::fromStdString(outputFolder));
        dialog.findChild<QLineEdit*>("IDC_FILENAME_PRINTF")->setText("p%d.tif");
    }
    QCheckBox& SaveBox() { return *dialog.findChild<QCheckBox*>("IDC_SAVE_SETTINGS"); }

    // The order of these members matters: each is built from ones above it, and the dialog, which
    // uses the library and the store, comes last and so is destroyed first.
    QtScannerWindows windows;
    SaneScannerLibrary library{windows};
    QSettingsValueStore values;
    SettingsStore store{values};
    ScannerSettingsFile memory{ScannerSettingsFile::DefaultPath()};
    CScanDlg dialog{library, store};
};

QString EditorName(const char* option) {
    return QStringLiteral("option-") + QLatin1String(option);
}

// A change that reloads the options rebuilds the form once its editor has returned: let it, and
// let the old editors go, before the next editor is looked up.
void SettleForm() {
    QCoreApplication::processEvents();
    // Needed besides processEvents, which leaves alone an object whose deleteLater was called at
    // the same event loop level. An old editor still alive would be found by its name in place of
    // the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A failed ASSERT leaves only this helper, not the test that called it. The editor is looked up
// anew at each call because a reload may have replaced it.
void Choose(QWidget& window, const char* option, const char* entry) {
    auto* combo = window.findChild<QComboBox*>(EditorName(option));
    ASSERT_NE(combo, nullptr) << option;
    const int index = combo->findText(QLatin1String(entry));
    ASSERT_GE(index, 0) << option << " " << entry;
    // Setting the index from code does not emit activated, hence the explicit signal below.
    combo->setCurrentIndex(index);
    emit combo->activated(index); // as a user's choice from the list
    SettleForm();
}

// Unlike a list, a spin box emits valueChanged from setValue when the value differs, so no signal
// is sent by hand. setValue also clamps to the editor's range, so a value outside it would not
// arrive as given.
void Enter(QWidget& window, const char* option, double value) {
    auto* spin = window.findChild<QDoubleSpinBox*>(EditorName(option));
    ASSERT_NE(spin, nullptr) << option;
    spin->setValue(value);
    SettleForm();
}

// What the form shows, by option: the entry of a list, the number of a field.
std::map<std::string, QString> Shown(QWidget& window) {
    // Has the same seven keys as OnDevice and kChosen, so that whole maps can be compared. An
    // option without an editor is shown as "-", which makes the comparison fail readably instead
    // of following a null pointer.
    std::map<std::string, QString> shown;
    for (const char* option : {"source", "mode"}) {
        auto* combo = window.findChild<QComboBox*>(EditorName(option));
        shown[option] = combo ? combo->currentText() : QStringLiteral("-");
    }
    for (const char* option : {"resolution", "tl-x", "tl-y", "br-x", "br-y"}) {
        auto* spin = window.findChild<QDoubleSpinBox*>(EditorName(option));
        // QString::number drops trailing zeros: a field that displays 10.00 gives "10".
        shown[option] = spin ? QString::number(spin->value()) : QStringLiteral("-");
    }
    return shown;
}

// Reads the same options from the library rather than from the editors, so that a form that shows
// a value the device never got is noticed.
std::map<std::string, QString> OnDevice(SaneScannerLibrary& library) {
    std::map<std::string, QString> values;
    for (const char* option : {"source", "mode", "resolution", "tl-x", "tl-y", "br-x", "br-y"}) {
        values[option] = QString::fromStdString(library.OptionText(option).value_or("-"));
    }
    return values;
}

QString Hint(QWidget& window) {
    return window.findChild<QLabel*>("state")->text();
}

// Returns false until the scanner window waits for the user, which keeps the step queued for a
// later look. The step holds its own copy of act because it runs after this function has returned;
// whatever act refers to must live until then.
ModalDriver::Step WhenWaiting(std::function<void(ScannerWindow&)> act) {
    return [act](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting()) {
            return false;
        }
        act(*scanner);
        return true;
    };
}

// Written as both Shown and OnDevice give the values, whole numbers without decimals, so one map
// serves for the form and the device.
const std::map<std::string, QString> kChosen = {
    {"source", "Automatic Document Feeder"},
    {"mode", "Color"},
    {"resolution", "300"},
    {"tl-x", "10"},
    {"tl-y", "20"},
    {"br-x", "150"},
    {"br-y", "70"},
};

class RememberedSettingsTest : public testing::Test {
protected:
    // A batch whose scanner window `act` handles; it ends with the window closed.
    void Batch(ProgramStart& start, std::function<void(ScannerWindow&)> act) {
        driver_.Answer(QMessageBox::Yes); // the first file's name
        driver_.Then(WhenWaiting([act](ScannerWindow& window) {
            // An ASSERT that fails in act leaves only act, so the window is still closed and
            // OnScan returns.
            act(window);
            window.findChild<QPushButton*>("close")->click();
        }));
        start.dialog.OnScan();
        // Also proves that act ran; otherwise its expectations would be skipped without a failure.
        EXPECT_EQ(driver_.PendingSteps(), 0u);
    }

    TempDir home_;
    // Comes after home_, whose path it needs, and is in place before a test body builds its first
    // ProgramStart. All starts of one test thus share a configuration folder, while each test
    // begins with a new one.
    const ScopedEnvironment config_{"XDG_CONFIG_HOME", home_.File("config")};
    TempDir scans_;
    ModalDriver driver_;
};

TEST_F(RememberedSettingsTest, SettingsChosenInTheWindowAreBackAtTheNextStartUntilRemoved) {
    std::map<std::string, QString> opened;
    {
        ProgramStart first(scans_.Path());
        first.SaveBox().setChecked(true);
        Batch(first, [&](ScannerWindow& window) {
            // Taken before any change, as the values to expect again once the settings are
            // removed.
            opened = Shown(window);
            Choose(window, "source", "Automatic Document Feeder");
            Choose(window, "mode", "Color");
            Enter(window, "resolution", 300);
            Enter(window, "br-x", 150);
            Enter(window, "tl-x", 10);
            Enter(window, "tl-y", 20);
            Enter(window, "br-y", 70);
            EXPECT_EQ(OnDevice(first.library), kChosen);
        });
        first.dialog.OnCancel(); // Exit
    }
    // Were the first values equal to kChosen, the second start would show them without having
    // remembered anything.
    ASSERT_NE(opened, kChosen);
    EXPECT_TRUE(std::filesystem::exists(ScannerSettingsFile::DefaultPath()));

    {
        ProgramStart second(scans_.Path());
        Batch(second, [&](ScannerWindow& window) {
            EXPECT_EQ(Shown(window), kChosen);
            EXPECT_EQ(OnDevice(second.library), kChosen);
            EXPECT_FALSE(Hint(window).contains("remembered")) << Hint(window).toStdString();
        });
        // The file must be gone at once, not only at exit. The third start then shows that the
        // exit below did not bring the settings back.
        second.dialog.findChild<QPushButton*>("IDC_REMOVE_SETTINGS")->click();
        EXPECT_FALSE(std::filesystem::exists(ScannerSettingsFile::DefaultPath()));
        second.dialog.OnCancel();
    }

    ProgramStart third(scans_.Path());
    EXPECT_FALSE(third.SaveBox().isChecked());
    Batch(third, [&](ScannerWindow& window) { EXPECT_EQ(Shown(window), opened); });
    EXPECT_EQ(driver_.Unexpected(), 0);
}

TEST_F(RememberedSettingsTest, AValueTheScannerRefusesIsLeftOutAndTheHintLineSaysSo) {
    {
        // Settings stored by an earlier start, and a resolution edited by hand: the test
        // device goes up to 1200 dpi.
        ProgramStart earlier(scans_.Path());
        // Only the wish to remember is stored here; no batch runs, so no scanner window opens.
        earlier.SaveBox().setChecked(true);
        earlier.dialog.OnCancel();
    }
    std::filesystem::create_directories(
        std::filesystem::path(ScannerSettingsFile::DefaultPath()).parent_path());
    // Written after the earlier start has ended, so that its exit cannot overwrite it. The section
    // is the device name, and each key is "option." followed by the option's name.
    ASSERT_TRUE(WriteFileText(ScannerSettingsFile::DefaultPath(), "[test:0]\n"
                                                                  "option.mode=Color\n"
                                                                  "option.resolution=4800\n"));

    ProgramStart start(scans_.Path());
    Batch(start, [&](ScannerWindow& window) {
        EXPECT_TRUE(Hint(window).endsWith("The remembered resolution 4800 was not accepted by "
                                          "this scanner; its own value is used."))
            << Hint(window).toStdString();
        // One refused value does not discard the rest: the mode from the same section is still
        // applied.
        EXPECT_EQ(Shown(window)["mode"], "Color");
        EXPECT_NE(Shown(window)["resolution"], "4800");
        EXPECT_FALSE(window.findChild<QLabel*>("message")->isVisible());
    });
    // Only the first file's name was asked about: no error box.
    EXPECT_EQ(driver_.Boxes().size(), 1u);
    EXPECT_EQ(driver_.Unexpected(), 0);
}

TEST_F(RememberedSettingsTest, DefaultsPutsBackTheScannersOwnValues) {
    ProgramStart start(scans_.Path());
    Batch(start, [&](ScannerWindow& window) {
        auto* defaults = window.findChild<QPushButton*>("defaults");
        ASSERT_NE(defaults, nullptr);
        EXPECT_EQ(defaults->text(), "&Defaults");
        EXPECT_TRUE(defaults->isEnabled());
        // In the bottom row, right after Whole Area.
        auto* wholeArea = window.findChild<QPushButton*>("wholeArea");
        EXPECT_EQ(defaults->y(), wholeArea->y());
        EXPECT_GT(defaults->x(), wholeArea->x());
        EXPECT_LT(defaults->x(), window.findChild<QPushButton*>("scan")->x());

        // The configuration folder is new and nothing was remembered, so these are the scanner's
        // own values, kept once as the form shows them and once as the device reports them.
        const std::map<std::string, QString> opened = Shown(window);
        const std::map<std::string, QString> device = OnDevice(start.library);
        Choose(window, "source", "Automatic Document Feeder");
        Choose(window, "mode", "Color");
        Enter(window, "resolution", 600);
        Enter(window, "tl-x", 30);
        // Makes sure there is something to undo; without a change the comparison after the click
        // would prove nothing.
        ASSERT_NE(Shown(window), opened);

        defaults->click();
        // The click may change options that reload the others, so the form has to settle before
        // its editors are looked up.
        SettleForm();
        EXPECT_EQ(Shown(window), opened);
        EXPECT_EQ(OnDevice(start.library), device);
        // The prompt has to be the one for the glass, although the document feeder was chosen
        // before the click.
        EXPECT_TRUE(Hint(window).startsWith("Place the page on the glass"))
            << Hint(window).toStdString();
        EXPECT_FALSE(window.findChild<QLabel*>("message")->isVisible());
    });
    EXPECT_EQ(driver_.Unexpected(), 0);
}

} // namespace
} // namespace vellory::test
