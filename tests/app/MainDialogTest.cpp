/*
 * Runs the main dialog in a real Qt window and drives it by clicks, keys and events, then checks
 * its controls, the message boxes it raised and the settings it stored. A fixture gives each test
 * an empty settings folder, a fake scanner library and a driver for modal windows, and finds the
 * controls by object name. A click that opens a modal window returns only after that window has
 * closed, so the tests queue the answers in the driver first and read what it recorded afterwards.
 * Parameterised fixtures repeat the layout check with several fonts and the leaving check for
 * every way out.
 */
#include "app/CScanDlg.h"
#include "app/DialogTemplate.h"
#include "app/DialogUnits.h"
#include "app/PathEdit.h"
#include "scan/ControlIds.h"
#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"
#include "tests/app/ModalDriver.h"
#include "tests/app/QtPrinters.h"
#include "tests/desktop/Template102.h"
#include "tests/support/FakeScannerLibrary.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace vellory::test {
namespace {

// The settings file of this test process, in the temporary XDG_CONFIG_HOME of AppTestMain.
std::filesystem::path SettingsFolder() {
    // XDG_CONFIG_HOME must be set before this is called, as a path cannot be built from the null
    // pointer that getenv returns for an unset variable.
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Ostrelle";
}

// Keeps one dialog at a time and finds its controls by their object names, so a test works only
// with what a user would see. Open must come before any of the control helpers, which search the
// current dialog.
class MainDialogTest : public ::testing::Test {
protected:
    // A folder that does not exist is no error for remove_all, so the very first test passes here
    // as well.
    void SetUp() override { std::filesystem::remove_all(SettingsFolder()); }
    // The dialog goes before the folder, so that nothing it might still write outlives the test.
    void TearDown() override {
        dialog_.reset();
        std::filesystem::remove_all(SettingsFolder());
    }

    // Waiting until the window is exposed lets the focus, the geometry and the drawing settle
    // before a test looks at them. The new dialog is built before the assignment deletes an
    // earlier one, so a test that restarts the dialog resets dialog_ first.
    CScanDlg& Open(ScannerLibrary& library) {
        dialog_ = std::make_unique<CScanDlg>(library, store_);
        dialog_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        return *dialog_;
    }
    CScanDlg& Open() { return Open(library_); }

    template <class Control> Control& Get(const char* name) {
        auto* control = dialog_->findChild<Control*>(QLatin1String(name));
        if (control == nullptr) {
            ADD_FAILURE() << "no control " << name;
            // A reference cannot stand for a missing control, so the test ends here: GoogleTest
            // catches the exception and reports it, after the failure above has named the control.
            throw std::runtime_error(name);
        }
        return *control;
    }
    QLineEdit& Field(const char* name) { return Get<QLineEdit>(name); }
    QCheckBox& Check(const char* name) { return Get<QCheckBox>(name); }
    QPushButton& Button(const char* name) { return Get<QPushButton>(name); }
    QString Text(const char* name) { return Get<QLabel>(name).text(); }
    QStringList ListEntries() {
        QStringList entries;
        const QListWidget& list = Get<QListWidget>("IDC_FILE_LIST");
        for (int i = 0; i < list.count(); ++i) {
            entries << list.item(i)->text();
        }
        return entries;
    }

    // Reads through a value store of its own instead of the one the dialog holds. The result is
    // empty when nothing was stored, and also when saving was switched off while the old values
    // still lie in the file.
    static std::optional<StoredSettings> Stored() {
        QSettingsValueStore values;
        return SettingsStore(values).LoadSettings();
    }
    // Call this before Open, since the tests expect a dialog to show the stored values as soon as
    // it is open.
    static void Store(const StoredSettings& settings) {
        QSettingsValueStore values;
        SettingsStore(values).SaveSettings(settings);
    }

    // The order of these members matters: store_ is built on values_, and the dialog on store_ and
    // library_. Members are destroyed in reverse, so the dialog goes before everything it was
    // given.
    QSettingsValueStore values_;
    SettingsStore store_{values_};
    FakeScannerLibrary library_;
    ModalDriver driver_;
    std::unique_ptr<CScanDlg> dialog_;
};

TEST_F(MainDialogTest, FirstRunShowsEmptyInputsIdleLinesAndFocusInTheOutputField) {
    CScanDlg& dialog = Open();
    EXPECT_EQ(dialog.windowTitle(), "Vellory");
    // Equal limits mean that the window cannot be resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog.windowType(), Qt::Window); // its own taskbar entry
    for (const char* field :
         {"IDC_OUTPUT_DIRECTORY", "IDC_FILENAME_PRINTF", "IDC_BEGINNING_INDEX"}) {
        EXPECT_EQ(Field(field).text(), "") << field;
    }
    EXPECT_FALSE(Check("IDC_UPDATE_INDEX").isChecked());
    EXPECT_FALSE(Check("IDC_SAVE_SETTINGS").isChecked());
    EXPECT_TRUE(ListEntries().isEmpty());
    EXPECT_EQ(Text("IDC_IMAGES_WRITTEN"), "Images written: 0.");
    EXPECT_EQ(Text("IDC_STATUS"), "Status: idling...");
    EXPECT_EQ(dialog.focusWidget(), &Field("IDC_OUTPUT_DIRECTORY"));
    // The default button is the one that Enter presses from a field, so it has to be Scan and not
    // the button for choosing a source.
    EXPECT_TRUE(Button("IDC_SCAN").isDefault());
    EXPECT_FALSE(Button("IDC_SELECT_SOURCE").isDefault());
}

TEST_F(MainDialogTest, StoredInputsFillTheControlsAndTheFocusedFieldSelectsItsText) {
    // The values are the save flag, the update flag, the folder, the name pattern and the index.
    // The index is kept as text: "12abc" is no number, yet it must come back into the field
    // unchanged.
    Store({1, 1, "/srv/scans", "page%03d.tif", "12abc"});
    Open();
    EXPECT_TRUE(Check("IDC_SAVE_SETTINGS").isChecked());
    EXPECT_TRUE(Check("IDC_UPDATE_INDEX").isChecked());
    EXPECT_EQ(Field("IDC_FILENAME_PRINTF").text(), "page%03d.tif");
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "12abc");
    QLineEdit& output = Field("IDC_OUTPUT_DIRECTORY");
    EXPECT_EQ(output.text(), "/srv/scans");
    EXPECT_TRUE(output.hasFocus());
    EXPECT_EQ(output.selectedText(), "/srv/scans");
}

using Template = Template102;

// The parameter is a point size, and 0 keeps the desktop's own font. The application font is set
// before a test opens the dialog, because the layout is worked out from the font the dialog gets.
class DialogGeometryTest : public MainDialogTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        MainDialogTest::SetUp();
        saved_ = QApplication::font();
        if (GetParam() > 0) {
            QFont font = saved_;
            font.setPointSize(GetParam());
            QApplication::setFont(font);
        }
    }
    // The dialog is destroyed first, so the font changes back with no dialog open to be laid out
    // again.
    void TearDown() override {
        MainDialogTest::TearDown();
        QApplication::setFont(saved_);
    }
    QFont saved_;
};

// The desktop's fonts are wider for their average width than the fonts such templates were
// drawn for: a caption may need a slightly wider unit (DejaVu Sans at 7 points needs 7% more),
// but never this much.
constexpr double kMaxWidening = 1.10;

TEST_P(DialogGeometryTest, ControlsSitWhereTheTemplatePutsThemInDialogUnitsOfTheFont) {
    CScanDlg& dialog = Open();
    const QFontMetrics metrics(dialog.font());
    // Vertical units are exact. The horizontal one is the font's average character width,
    // widened only where a caption would be clipped, and the same for every control.
    const DialogUnits font(metrics);
    // A horizontal dialog unit is a quarter of the character width, so the dialog's width gives
    // that width back: 200 units shown as 350 pixels make 350 * 4 / 200 = 7 pixels.
    const double unitX = dialog.width() * 4.0 / Template::kWidth;
    // The dialog is a whole number of pixels wide, so the unit worked out from it can be off by a
    // little. The 0.01 allows for that rounding.
    EXPECT_GE(unitX, font.AverageCharWidth() - 0.01);
    EXPECT_LE(unitX, font.AverageCharWidth() * kMaxWidening);
    if (unitX > font.AverageCharWidth() + 0.01) {
        // A wider unit needs a cause: at least one control's text must be wider than its template
        // width measured in the font's own unit.
        EXPECT_TRUE(std::any_of(std::begin(Template::kControls), std::end(Template::kControls),
                                [&](const auto& c) {
                                    auto* widget =
                                        dialog.findChild<QWidget*>(QLatin1String(c.name));
                                    return widget != nullptr &&
                                           DialogTemplate::TextWidth(*widget) > font.X(c.cx);
                                }))
            << "widened though every caption fits the font's own unit";
    }
    // A vertical unit is an eighth of the font's height: with a height of 16 pixels, 14 units come
    // to 14 * 16 / 8 = 28 pixels.
    EXPECT_EQ(dialog.height(), std::lround(Template::kHeight * metrics.height() / 8.0));
    const auto x = [unitX](int units) { return std::lround(units * unitX / 4.0); };
    const auto y = [&](int units) { return std::lround(units * metrics.height() / 8.0); };

    for (const Template::Control& control : Template::kControls) {
        auto* widget = dialog.findChild<QWidget*>(QLatin1String(control.name));
        ASSERT_NE(widget, nullptr) << control.name;
        const QRect at = widget->geometry();
        // Across, one pixel of play is allowed because unitX comes from a rounded width. Down, the
        // font's height is known exactly, so the positions must match to the pixel.
        EXPECT_NEAR(at.x(), x(control.x), 1) << control.name;
        EXPECT_NEAR(at.width(), x(control.cx), 1) << control.name;
        EXPECT_EQ(at.y(), y(control.y)) << control.name;
        EXPECT_EQ(at.height(), y(control.cy)) << control.name;
        // No caption is clipped.
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QCheckBox*>(widget)) {
            EXPECT_LE(widget->sizeHint().width(), at.width()) << control.name;
        }
    }
    // Check boxes and the button beside them do not overlap.
    EXPECT_FALSE(
        Check("IDC_UPDATE_INDEX").geometry().intersects(Button("IDC_REMOVE_SETTINGS").geometry()));
}

// The last argument names the cases DesktopFont, 7pt and 16pt. GoogleTest wants such names to be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Fonts, DialogGeometryTest, ::testing::Values(0, 7, 16),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("DesktopFont")
                                                    : std::to_string(info.param) + "pt";
                         });

TEST_F(MainDialogTest, TabOrderIsTheTemplateOrder) {
    CScanDlg& dialog = Open();
    const QStringList expected = {"IDC_OUTPUT_DIRECTORY",
                                  "IDC_FILENAME_PRINTF",
                                  "IDC_BEGINNING_INDEX",
                                  "IDC_SELECT_SOURCE",
                                  "IDC_SCAN",
                                  "IDC_UPDATE_INDEX",
                                  "IDC_SAVE_SETTINGS",
                                  "IDC_REMOVE_SETTINGS",
                                  "IDC_FILE_LIST",
                                  "IDCANCEL"};
    QStringList order;
    QWidget* widget = &Field("IDC_OUTPUT_DIRECTORY");
    // The focus chain is a ring that also holds widgets Tab never stops at, so those are filtered
    // out and the walk ends when it is back at the first field. The test comes after the body
    // because the walk starts on the very widget that ends it.
    do {
        if (widget->focusPolicy() & Qt::TabFocus && widget->isVisibleTo(&dialog)) {
            order << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != &Field("IDC_OUTPUT_DIRECTORY"));
    order.removeAll(QString()); // the list's inner viewport and the like
    EXPECT_EQ(order, expected);
}

TEST_F(MainDialogTest, EnterInEachFieldStartsABatchAsTheScanButtonDoes) {
    CScanDlg& dialog = Open();
    Field("IDC_OUTPUT_DIRECTORY").setText("/tmp");
    Field("IDC_FILENAME_PRINTF").setText("page%d.tif");
    Field("IDC_BEGINNING_INDEX").setText("3");
    for (const char* name :
         {"IDC_OUTPUT_DIRECTORY", "IDC_FILENAME_PRINTF", "IDC_BEGINNING_INDEX"}) {
        // The answer is queued before the key press, since keyClick does not return until the
        // question has been closed. No ends the batch there, which leaves the dialog ready for the
        // next field.
        driver_.Answer(QMessageBox::No);
        QLineEdit& field = Field(name);
        field.setFocus();
        QTest::keyClick(&field, Qt::Key_Return);
        // A step still waiting here would mean that Enter raised no question, and it would then
        // answer the box of the next field instead.
        EXPECT_EQ(driver_.PendingSteps(), 0u) << name;
    }
    driver_.Answer(QMessageBox::No);
    Button("IDC_SCAN").click();
    driver_.Answer(QMessageBox::No);
    QTest::keyClick(&Field("IDC_BEGINNING_INDEX"), Qt::Key_Enter); // the keypad's Enter

    // Three fields with Return, one click on Scan and one keypad Enter make five questions.
    ASSERT_EQ(driver_.Boxes().size(), 5u);
    for (const ModalDriver::Box& box : driver_.Boxes()) {
        // The batch's own message, as it is.
        EXPECT_EQ(box.caption, ModalDriver::Caption(BatchQuestion::Id::FirstFilename));
        // The folder /tmp, the pattern page%d.tif and the index 3 make the first file name,
        // /tmp/page3.tif. No batch wrote a page, so the index is still 3 in all five boxes.
        EXPECT_EQ(
            box.text,
            QString::fromStdString(
                BatchQuestion::Make(BatchQuestion::Id::FirstFilename, "/tmp/page3.tif").text));
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    }
    EXPECT_TRUE(library_.Calls().empty()); // No: the source was never opened
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(MainDialogTest, InvalidIndexShowsAnOkWarning) {
    Open();
    Field("IDC_BEGINNING_INDEX").setText("-1");
    // No answer is queued, so the driver records the box and closes it with OK itself. The test
    // reads that record once the click has returned.
    Button("IDC_SCAN").click();
    ASSERT_EQ(driver_.Boxes().size(), 1u);
    EXPECT_EQ(driver_.Boxes()[0].caption,
              ModalDriver::Caption(BatchQuestion::Id::InvalidBeginningIndex));
    EXPECT_EQ(
        driver_.Boxes()[0].text,
        QString::fromStdString(BatchQuestion::Make(BatchQuestion::Id::InvalidBeginningIndex).text));
    EXPECT_EQ(driver_.Boxes()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(driver_.Boxes()[0].buttons, QMessageBox::Ok);
}

enum class Leave { ExitButton, Escape, CloseBox };

// Pairs a way of leaving with the state of the save box.
class LeaveTest : public MainDialogTest,
                  public ::testing::WithParamInterface<std::tuple<Leave, bool>> {};

TEST_P(LeaveTest, LeavingSavesTheInputsOnlyWhenTheSaveBoxIsChecked) {
    const auto [how, save] = GetParam();
    CScanDlg& dialog = Open();
    Field("IDC_OUTPUT_DIRECTORY").setText("out dir");
    Field("IDC_FILENAME_PRINTF").setText("%04d.tif");
    Field("IDC_BEGINNING_INDEX").setText("7");
    Check("IDC_UPDATE_INDEX").setChecked(true);
    Check("IDC_SAVE_SETTINGS").setChecked(save);
    switch (how) {
    case Leave::ExitButton:
        QTest::mouseClick(&Button("IDCANCEL"), Qt::LeftButton);
        break;
    case Leave::Escape:
        QTest::keyClick(&Field("IDC_FILENAME_PRINTF"), Qt::Key_Escape);
        break;
    case Leave::CloseBox:
        dialog.close(); // what the window manager's close request does
        break;
    }
    EXPECT_FALSE(dialog.isVisible());
    // All three ways must end as a rejected dialog, so none of them may pass for an accepted one.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    const std::optional<StoredSettings> stored = Stored();
    if (!save) {
        EXPECT_FALSE(stored.has_value());
        // With the box unchecked the file must not even be created, which an empty result from
        // Stored alone would not show.
        EXPECT_FALSE(std::filesystem::exists(SettingsFolder() / "Vellory.conf"));
        return;
    }
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->saveOptions, 1u);
    EXPECT_EQ(stored->updateStartIndex, 1u);
    EXPECT_EQ(stored->outputDirectory, "out dir");
    EXPECT_EQ(stored->fileNamePrintf, "%04d.tif");
    EXPECT_EQ(stored->beginningIndex, "7");
}

// Three ways times two states of the box give six cases.
INSTANTIATE_TEST_SUITE_P(Ways, LeaveTest,
                         ::testing::Combine(::testing::Values(Leave::ExitButton, Leave::Escape,
                                                              Leave::CloseBox),
                                            ::testing::Bool()));

// Removing switches saving off but leaves the old values in the file. Leaving with the box
// unchecked then writes nothing, so the edit to "/new" must not reach the file either.
TEST_F(MainDialogTest, RemoveStoredSettingsUnchecksAtOnceKeepsTheFieldsAndExitSavesNothing) {
    Store({1, 0, "/old", "old%d.tif", "1"});
    Open();
    ASSERT_TRUE(Check("IDC_SAVE_SETTINGS").isChecked());
    Button("IDC_REMOVE_SETTINGS").click();
    EXPECT_FALSE(Check("IDC_SAVE_SETTINGS").isChecked());
    EXPECT_EQ(Field("IDC_OUTPUT_DIRECTORY").text(), "/old");
    EXPECT_EQ(Field("IDC_FILENAME_PRINTF").text(), "old%d.tif");
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "1");
    EXPECT_FALSE(Stored().has_value()); // switched off at once

    Field("IDC_OUTPUT_DIRECTORY").setText("/new");
    Button("IDCANCEL").click();
    EXPECT_FALSE(Stored().has_value());
    // Stored returns nothing once saving is off, so the value left behind has to be read from the
    // file directly.
    QSettings file(QString::fromStdString((SettingsFolder() / "Vellory.conf").string()),
                   QSettings::IniFormat);
    EXPECT_EQ(file.value("OutputDirectory").toString(), "/old");
}

TEST_F(MainDialogTest, SettingsSurviveARestartOfTheDialog) {
    Open();
    Field("IDC_OUTPUT_DIRECTORY").setText("/data/scans");
    Field("IDC_FILENAME_PRINTF").setText("img%02d.tif");
    Field("IDC_BEGINNING_INDEX").setText("not a number");
    Check("IDC_SAVE_SETTINGS").setChecked(true);
    Button("IDCANCEL").click();
    // The first dialog is gone before the second is built, so the texts can only come back by way
    // of the store.
    dialog_.reset();

    Open();
    EXPECT_EQ(Field("IDC_OUTPUT_DIRECTORY").text(), "/data/scans");
    EXPECT_EQ(Field("IDC_FILENAME_PRINTF").text(), "img%02d.tif");
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "not a number");
    EXPECT_TRUE(Check("IDC_SAVE_SETTINGS").isChecked());
    EXPECT_FALSE(Check("IDC_UPDATE_INDEX").isChecked());

    // Unchecked before leaving: nothing changes in the file, and the next start loads it again.
    Check("IDC_SAVE_SETTINGS").setChecked(false);
    Field("IDC_OUTPUT_DIRECTORY").setText("/elsewhere");
    Button("IDCANCEL").click();
    dialog_.reset();
    Open();
    // The file still holds the first run's values with its save flag on, so neither "/elsewhere"
    // nor the unchecked box has left a trace.
    EXPECT_EQ(Field("IDC_OUTPUT_DIRECTORY").text(), "/data/scans");
    EXPECT_TRUE(Check("IDC_SAVE_SETTINGS").isChecked());
}

TEST_F(MainDialogTest, SelectSourceAsksTheLibraryAndChangesNoControl) {
    Open();
    Field("IDC_BEGINNING_INDEX").setText("4");
    Button("IDC_SELECT_SOURCE").click();
    Button("IDC_SELECT_SOURCE").click();
    // The list holds each call the fake received, so it shows both that every click asks once and
    // that opening the dialog asks for nothing.
    EXPECT_EQ(library_.Calls(), (std::vector<std::string>{"SelectSource()", "SelectSource()"}));
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "4");
    EXPECT_EQ(Text("IDC_STATUS"), "Status: idling...");
}

TEST_F(MainDialogTest, SelectSourceNamesTheSelectedScannerInItsTooltip) {
    CScanDlg& dialog = Open();
    std::string selected = "Acme Scanmaster 9 (fake:0)";
    // The dialog gets a function and not a text. The lambda refers to the local variable, so a
    // later change to it is seen the next time the dialog asks: here at once, and again after the
    // click below.
    dialog.SetSourceDescription([&] { return selected; });
    EXPECT_EQ(Button("IDC_SELECT_SOURCE").toolTip(), "Acme Scanmaster 9 (fake:0)");
    selected = "Canon LiDE 300 (genesys:libusb:001:004)";
    Button("IDC_SELECT_SOURCE").click();
    EXPECT_EQ(Button("IDC_SELECT_SOURCE").toolTip(), "Canon LiDE 300 (genesys:libusb:001:004)");
}

// Steps that check the About box and close it with OK.
void ExpectAboutBox(ModalDriver& driver, int& opened) {
    driver.Then([&opened](QWidget& window) {
        if (window.objectName() != "IDD_ABOUTBOX") {
            // False leaves the step at the head of the queue, to be tried again at a later poll,
            // so it can be queued long before the box appears. The counter is held by reference
            // and has to outlive the step.
            return false;
        }
        ++opened;
        EXPECT_EQ(window.windowTitle(), "About vellory");
        auto* name = window.findChild<QLabel*>("IDC_STATIC_NAME");
        EXPECT_TRUE(name != nullptr && name->text() == "Vellory v1.0");
        auto* version = window.findChild<QLabel*>("IDC_STATIC_VERSION");
        EXPECT_TRUE(version != nullptr && version->text().contains("1.0.0.1"));
        // Not the first line again: what the program is built on.
        EXPECT_TRUE(version != nullptr && version->text().contains("libtiff") &&
                    !version->text().contains("Vellory"));
        auto* icon = window.findChild<QLabel*>("IDR_MAINFRAME");
        EXPECT_TRUE(icon != nullptr && icon->pixmap().size() == QSize(32, 32));
        auto* ok = window.findChild<QPushButton*>("IDOK");
        EXPECT_TRUE(ok != nullptr && ok->text() == "OK" && ok->isDefault());
        // Without an OK button the step still counts as done, and the box is left to the driver's
        // own handling of windows that no step expects.
        if (ok != nullptr) {
            ok->click();
        }
        return true;
    });
}

// A step that chooses the About item of the dialog's context menu.
void ChooseAboutItem(ModalDriver& driver) {
    driver.Then([](QWidget& window) {
        auto* menu = qobject_cast<QMenu*>(&window);
        if (menu == nullptr || menu->actions().isEmpty()) {
            return false;
        }
        // About has to stay the last item of the menu, since it is found by its place and only
        // then checked by its text.
        QAction* about = menu->actions().last();
        EXPECT_EQ(about->text(), "&About vellory...");
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
        return true;
    });
}

TEST_F(MainDialogTest, AboutItemOfTheContextMenuOpensTheAboutBox) {
    CScanDlg& dialog = Open();
    int opened = 0;
    // The menu step is queued before the box step because steps are taken in order and the menu
    // comes first. Each round below queues the same pair again.
    ChooseAboutItem(driver_);
    ExpectAboutBox(driver_, opened);
    // A right click on the dialog's background.
    const QPoint background(dialog.width() / 2, dialog.height() - 4);
    QContextMenuEvent click(QContextMenuEvent::Mouse, background, dialog.mapToGlobal(background));
    // sendEvent delivers the event directly and returns after the menu and the box have closed, so
    // the counter can be read on the next line.
    QApplication::sendEvent(&dialog, &click);
    EXPECT_EQ(opened, 1);

    // Shift+F10 from the keyboard, with the focus on a button.
    ChooseAboutItem(driver_);
    ExpectAboutBox(driver_, opened);
    Button("IDC_SCAN").setFocus();
    QTest::keyClick(&Button("IDC_SCAN"), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(opened, 2);
    // And with the focus in a field.
    ChooseAboutItem(driver_);
    ExpectAboutBox(driver_, opened);
    Field("IDC_FILENAME_PRINTF").setFocus();
    QTest::keyClick(&Field("IDC_FILENAME_PRINTF"), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(opened, 3);
    // The Menu key in a field, which the window system turns into a keyboard context menu
    // request for the field: the dialog's menu, not the field's edit menu.
    ChooseAboutItem(driver_);
    ExpectAboutBox(driver_, opened);
    QLineEdit& field = Field("IDC_BEGINNING_INDEX");
    const QPoint centre = field.rect().center();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, centre, field.mapToGlobal(centre));
    QApplication::sendEvent(&field, &menuKey);
    EXPECT_EQ(opened, 4);
    // Every menu and box that was expected did appear, and no step is left over.
    EXPECT_EQ(driver_.PendingSteps(), 0u);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(MainDialogTest, SystemCommandsWhoseMaskedIdIsTheAboutItemOpenTheAboutBox) {
    CScanDlg& dialog = Open();
    int opened = 0;
    // The low four bits of the command do not count, so all sixteen values from 0x10 to 0x1F mean
    // the same item. The count must follow the id: 0x10 gives 1 and 0x1F gives 16.
    for (unsigned id = 0x10; id <= 0x1F; ++id) {
        ExpectAboutBox(driver_, opened);
        dialog.OnSysCommand(id, 0);
        EXPECT_EQ(opened, static_cast<int>(id - 0xF)) << std::hex << id;
    }
    // Others open nothing: an About box no step expects is closed by the driver and counted.
    for (unsigned id : {0x0u, 0x20u, 0x2Fu, 0xF010u, 0xF120u}) {
        dialog.OnSysCommand(id, 0);
        EXPECT_EQ(driver_.Unexpected(), 0) << std::hex << id;
    }
    EXPECT_EQ(opened, 16);
    EXPECT_TRUE(dialog.isVisible());
}

// Names given in an order the list must not keep.
TEST_F(MainDialogTest, ListKeepsItsEntriesSortedIgnoringCase) {
    CScanDlg& dialog = Open();
    for (const char* name : {"b.tif", "C.tif", "a10.tif", "A2.tif", "a1.tif", "B.tif"}) {
        dialog.AddFileListEntry(name);
    }
    // Names are compared character by character and not by number, so a10 comes before A2. b.tif
    // and B.tif are equal when case is ignored, and they stay in the order in which they were
    // added.
    EXPECT_EQ(ListEntries(),
              (QStringList{"a1.tif", "a10.tif", "A2.tif", "b.tif", "B.tif", "C.tif"}));
    // Selecting an entry changes nothing else.
    Get<QListWidget>("IDC_FILE_LIST").setCurrentRow(2);
    EXPECT_EQ(Text("IDC_STATUS"), "Status: idling...");
    EXPECT_EQ(ListEntries().size(), 6);
}

TEST_F(MainDialogTest, TheNewestNameStaysInViewOfTheList) {
    CScanDlg& dialog = Open();
    auto& list = Get<QListWidget>("IDC_FILE_LIST");
    const auto inView = [&](const QString& name) {
        // The name must be in the list exactly once, and its whole row must lie inside the visible
        // area. A row cut off at the edge does not count.
        const QList<QListWidgetItem*> found = list.findItems(name, Qt::MatchExactly);
        return found.size() == 1 &&
               list.viewport()->rect().contains(list.visualItemRect(found.first()));
    };
    for (int page = 1; page <= 30; ++page) {
        // Padding to three digits, as in page007.tif, makes the names sort in the order they are
        // added, so each new one lands at the end of the list. Without it page10 would sort before
        // page2.
        const QString name = QStringLiteral("page%1.tif").arg(page, 3, 10, QLatin1Char('0'));
        dialog.AddFileListEntry(name.toStdString());
        EXPECT_TRUE(inView(name)) << page;
    }
    // A name sorted to the top comes into view there.
    dialog.AddFileListEntry("a.tif");
    EXPECT_TRUE(inView("a.tif"));
}

// How a control looks, for telling its states apart.
QImage Look(QWidget& control) {
    return control.grab().toImage();
}

TEST_F(MainDialogTest, TheDefaultButtonAndTheEmptyListShowWhenTheyHaveTheFocus) {
    Open();
    for (const char* name : {"IDC_SCAN", "IDC_FILE_LIST"}) {
        SCOPED_TRACE(name);
        auto& control = Get<QWidget>(name);
        // The focus goes to another field first, in both rounds, so that the first picture really
        // shows the control without it.
        Field("IDC_FILENAME_PRINTF").setFocus(Qt::MouseFocusReason);
        const QImage without = Look(control);
        // Clicked into rather than reached by Tab: the mark shows all the same.
        control.setFocus(Qt::MouseFocusReason);
        // If the control never took the focus, equal pictures would say nothing about how it is
        // drawn, so the test stops here.
        ASSERT_TRUE(control.hasFocus());
        EXPECT_NE(Look(control), without);
    }
}

} // namespace
} // namespace vellory::test
