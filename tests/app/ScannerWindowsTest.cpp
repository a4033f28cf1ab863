/*
 * Drives the real scanner window, its error boxes and the source chooser with a device and page
 * reads made up here. The calls under test block in an event loop of their own, so a test queues
 * steps on the modal driver first. A step looks at the window, returns false while it is not yet
 * in the wanted state, and otherwise checks it, acts and returns true. The usual order is
 * WaitForScan, ReadPage on a worker thread, then ContinueFeeder or another WaitForScan, with the
 * test updating the shared window state in between as the scanner library would.
 */
#include "app/CredentialsDialog.h"
#include "app/OptionForm.h"
#include "app/QtScannerWindows.h"
#include "app/ScannerWindow.h"
#include "app/SourceChooserDialog.h"
#include "sane/PageRead.h"
#include "sane/ReadProgress.h"
#include "sane/ScannerDevice.h"
#include "sane/ScannerWindowState.h"
#include "tests/app/ModalDriver.h"
#include "tests/app/QtPrinters.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace vellory::test {
namespace {

using Type = DeviceOption::Type;
using Constraint = DeviceOption::Constraint;

// Fields not set here keep the defaults of DeviceOption; the fake device changes only those that
// matter for an option, such as the constraint, the unit or the active flag.
DeviceOption Option(int index, std::string name, Type type, std::string group = "") {
    DeviceOption option;
    option.index = index;
    option.name = name;
    option.title = "Title of " + name;
    option.group = std::move(group);
    option.type = type;
    option.size = type == Type::String ? 32 : 1;
    return option;
}

// A device with a few options in an order that is not the form's: "custom-gamma" switches
// "gamma" on and asks for a reload, "resolution" refuses 300 as a busy device might. It counts
// every call that reaches it, so that a test can tell when the window touched it.
class FakeDevice : public ScannerDevice {
public:
    // The model and resolution can be chosen so that a test can tell two devices apart by what the
    // form shows.
    explicit FakeDevice(std::string model = "Scanmaster 9", double dpi = 150)
        : model_(std::move(model)) {
        DeviceOption customGamma = Option(0, "custom-gamma", Type::Bool, "Enhancement");
        DeviceOption gamma = Option(1, "gamma", Type::Int, "Enhancement");
        gamma.constraint = Constraint::Range;
        gamma.max = 255;
        gamma.active = false;
        DeviceOption tlx = Option(2, "tl-x", Type::Fixed, "Geometry");
        tlx.constraint = Constraint::Range;
        tlx.max = 215.9;
        tlx.unit = DeviceOption::Unit::Millimetre;
        DeviceOption lamp = Option(3, "lamp-hours", Type::Int, "Extras");
        lamp.settable = false;
        DeviceOption mode = Option(4, "mode", Type::String, "Standard");
        mode.constraint = Constraint::StringList;
        mode.strings = {"Gray", "Color"};
        DeviceOption depth = Option(5, "depth", Type::Int, "Standard");
        depth.constraint = Constraint::WordList;
        depth.words = {1, 8, 16};
        depth.unit = DeviceOption::Unit::Bit;
        DeviceOption resolution = Option(6, "resolution", Type::Int, "Standard");
        resolution.constraint = Constraint::Range;
        resolution.min = 50;
        resolution.max = 1200;
        resolution.unit = DeviceOption::Unit::Dpi;
        DeviceOption table = Option(7, "red-gamma-table", Type::Int, "Enhancement");
        table.size = 64;
        DeviceOption source = Option(8, "source", Type::String, "Standard");
        source.constraint = Constraint::StringList;
        source.strings = {"Flatbed", "Automatic Document Feeder"};
        // The position in this list must equal the option's index, because GetValue and SetValue
        // look options up with options_.at(index). An option added in the middle would shift the
        // ones after it.
        options_ = {customGamma, gamma, tlx, lamp, mode, depth, resolution, table, source};
        values_ = {{0, OptionValue::Bool(false)},   {1, OptionValue::Number(128)},
                   {2, OptionValue::Number(10.5)},  {3, OptionValue::Number(42)},
                   {4, OptionValue::Text("Color")}, {5, OptionValue::Number(8)},
                   {6, OptionValue::Number(dpi)}};
        OptionValue ramp;
        // Gives 64 entries from 0 to 63 * 4 = 252; the test of array fields looks for both ends of
        // that ramp.
        for (int i = 0; i < table.size; ++i) {
            ramp.numbers.push_back(i * 4);
        }
        values_[7] = ramp;
        values_[8] = OptionValue::Text("Flatbed");
    }

    DeviceInfo Info() const override {
        return {"fake:0", "Acme", model_, "flatbed scanner", "Acme " + model_ + " (fake:0)", false};
    }
    std::vector<DeviceOption> Options() override {
        ++calls;
        return options_;
    }
    std::optional<DeviceOption> FindOption(const std::string& name) override {
        ++calls;
        for (const DeviceOption& option : options_) {
            if (option.name == name) {
                return option;
            }
        }
        return std::nullopt;
    }
    // An inactive option has no value to give, although values_ keeps one: "gamma" holds 128 all
    // along and shows it once it is switched on.
    std::optional<OptionValue> GetValue(int index) override {
        ++calls;
        if (!options_.at(index).active) {
            return std::nullopt;
        }
        return values_.at(index);
    }
    std::optional<std::string> GetText(int) override { return std::nullopt; }
    // The attempt is recorded before it is judged, so a refused value is found in `sets` as well.
    // A refusal leaves values_ as it was: after 300 is refused, "resolution" still reads 150.
    OptionSetOutcome SetValue(int index, const OptionValue& value) override {
        ++calls;
        sets.emplace_back(options_.at(index).name, value);
        OptionSetOutcome result;
        if (options_.at(index).name == "resolution" && value.numbers.at(0) == 300) {
            result.error = "resolution: the device is busy";
            return result;
        }
        result.ok = true;
        values_[index] = value;
        // Index 0 is "custom-gamma". Its value decides whether "gamma" is active, and the reload
        // flag tells the window that its list of options is out of date.
        if (index == 0) {
            options_[1].active = value.numbers.at(0) != 0;
            result.reloadOptions = true;
        }
        result.reloadParameters = true;
        return result;
    }
    OptionSetOutcome SetAutomatic(int) override { return {}; }
    OptionSetOutcome SetText(const std::string&, const std::string&) override { return {}; }
    // Fixed values, whatever the options say. Three colour channels of 8 bits make the "24-bit
    // colour" that the window is expected to show.
    ScanParameters Parameters() override {
        ++calls;
        ScanParameters parameters;
        parameters.format = ScanParameters::Format::Rgb;
        parameters.depth = 8;
        parameters.pixelsPerLine = 850;
        parameters.lines = 1100;
        return parameters;
    }
    // Either the flag or the source option makes this a feeder, so a test can set it directly or
    // switch it through the form.
    bool IsFeeder() override {
        ++calls;
        return feeder || values_.at(8).text == "Automatic Document Feeder";
    }

    // Names and values in the order in which they were tried, refused ones included.
    std::vector<std::pair<std::string, OptionValue>> sets;
    // Info() does not add to this count, so showing the device's name does not register as
    // touching its options.
    int calls = 0;
    bool feeder = false;

private:
    std::string model_;
    std::vector<DeviceOption> options_;
    std::map<int, OptionValue> values_;
};

// A page read that takes until it is cancelled (or `milliseconds`), on whatever thread runs it.
class SlowRead : public PageRead {
public:
    // The argument counts sleeps of one millisecond, so an uncancelled read takes at least that
    // long and often somewhat longer.
    explicit SlowRead(int milliseconds = 2000) : milliseconds_(milliseconds) {}

    // The first round stores 0 bytes, so a step that waits for a positive number acts in the
    // second round at the earliest, with the read well under way. `finished` is set however the
    // loop ends; `cancelled` tells the two endings apart.
    void Run(const ProgressCallback& progress) override {
        runs++;
        for (int i = 0; i < milliseconds_ && !cancelled; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bytes = i;
            progress(Progress());
        }
        finished = true;
    }
    void Cancel() override { cancelled = true; }
    // With the default of 2000 rounds `bytes` ends at 1999 of 4000, so the progress shown stays
    // below half and cannot be taken for a finished page.
    ReadProgress Progress() const override {
        ReadProgress progress;
        progress.frame = 1;
        progress.bytesRead = bytes;
        progress.bytesExpected = 4000;
        return progress;
    }

    // Atomic because the reading thread writes them while steps on the window's thread look at
    // them.
    std::atomic<int> runs{0};
    std::atomic<int> bytes{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};

private:
    const int milliseconds_;
};

class ScannerWindowsTest : public ::testing::Test {
protected:
    // The owner has to be on screen before a test starts, since the scanner window is placed in
    // relation to it.
    ScannerWindowsTest() {
        owner_.resize(300, 200);
        owner_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&owner_));
    }

    // Gives null when no such child exists; tests use that both to wait for an editor and to prove
    // that one is absent.
    template <class Widget> static Widget* Find(QWidget& window, const QString& name) {
        return window.findChild<Widget*>(name);
    }
    // The form names its editors after the option: "tl-x" is edited by "option-tl-x".
    static QString EditorName(const std::string& option) {
        return QStringLiteral("option-") + QString::fromStdString(option);
    }

    QWidget owner_;
    QtScannerWindows windows_;
    FakeDevice device_;
    // Stands for what the library knows about the session. Tests set its fields between calls, and
    // the window takes its hints from them.
    ScannerWindowState state_;
    ModalDriver driver_;
};

// Quits the program once the scanner window reads and `read` has brought data.
ModalDriver::Step QuitOnceReading(const SlowRead& read) {
    // The step keeps a reference to `read`, which must therefore live until the step has run.
    return [&read](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Reading() || read.bytes == 0) {
            return false;
        }
        // Ends the running event loops, including the one inside ReadPage, just as quitting the
        // program would.
        QCoreApplication::exit(0);
        return true;
    };
}

// Waits for the scanner window to wait for the user, then runs `act` on it.
ModalDriver::Step WhenWaiting(std::function<void(ScannerWindow&)> act) {
    // `act` returns nothing, which lets it use the ASSERT macros; a failed one leaves `act` alone
    // and the step still counts as done.
    return [act](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting()) {
            return false;
        }
        act(*scanner);
        return true;
    };
}

// The checks sit in a first step that leaves the window waiting; the queued press of Scan then
// ends the wait. `checked` proves that the first step really ran.
TEST_F(ScannerWindowsTest, ScannerWindowShowsTheDeviceWithCommonOptionsFirstAndInactiveHidden) {
    std::vector<QString> order;
    bool checked = false;
    driver_.Then([&](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting()) {
            return false;
        }
        checked = true;
        EXPECT_EQ(Find<QLabel>(window, "device")->text(), "Acme Scanmaster 9 (fake:0)");
        EXPECT_TRUE(Find<QLabel>(window, "deviceDetails")->text().contains("Scanmaster 9"));
        EXPECT_EQ(Find<QLabel>(window, "parameters")->text(),
                  QString::fromUtf8("Page: 850 \u00d7 1100 pixels, 24-bit colour"));
        // An inactive option gets no editor at all, as opposed to "lamp-hours", which cannot be
        // set and is shown disabled.
        EXPECT_EQ(Find<QWidget>(window, EditorName("gamma")), nullptr); // inactive
        EXPECT_EQ(Find<QComboBox>(window, EditorName("mode"))->currentText(), "Color");
        EXPECT_EQ(Find<QComboBox>(window, EditorName("depth"))->currentText(), "8 bit");
        EXPECT_EQ(Find<QSpinBox>(window, EditorName("resolution"))->value(), 150);
        EXPECT_FALSE(Find<QWidget>(window, EditorName("lamp-hours"))->isEnabled());

        // Common options above "More options", in the order a scan is set up.
        auto* more = Find<QWidget>(window, "moreOptions");
        // Editors are compared by their height in the window, not by their order as children.
        // Sorting the pairs by y gives the order in which the user sees them, which differs from
        // the device's own order.
        std::vector<std::pair<int, QString>> places;
        for (const char* name : {"mode", "resolution", "depth", "tl-x"}) {
            QWidget* editor = Find<QWidget>(window, EditorName(name));
            places.emplace_back(editor->mapTo(&window, QPoint()).y(), name);
            EXPECT_LT(places.back().first, more->mapTo(&window, QPoint()).y()) << name;
        }
        for (const char* name : {"custom-gamma", "lamp-hours"}) {
            EXPECT_TRUE(more->isAncestorOf(Find<QWidget>(window, EditorName(name)))) << name;
        }
        std::sort(places.begin(), places.end());
        for (const auto& place : places) {
            order.push_back(place.second);
        }
        return true;
    });
    driver_.PressInScanner("scan");

    EXPECT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    EXPECT_TRUE(checked);
    EXPECT_EQ(order, (std::vector<QString>{"mode", "resolution", "depth", "tl-x"}));
    // Scan leaves the window open for the page and the next one.
    EXPECT_TRUE(windows_.Window()->isVisible());
    windows_.CloseScannerWindow();
    EXPECT_FALSE(windows_.Window()->isVisible());
}

// Three steps follow one another within a single wait. Each begins with the state that the step
// before it should bring about, so a reload that never came would leave the next step pending.
TEST_F(ScannerWindowsTest, OptionsAreSetOnTheDeviceAndReloadedWhenItSaysSo) {
    driver_.Then([&](QWidget& window) {
        auto* check = Find<QCheckBox>(window, EditorName("custom-gamma"));
        if (check == nullptr || !qobject_cast<ScannerWindow*>(&window)->Waiting()) {
            return false;
        }
        check->click();
        return true;
    });
    // The reload brings the option the change switched on.
    driver_.Then([&](QWidget& window) {
        // The editor exists only after the form was rebuilt, so finding it is the sign that the
        // reload has happened.
        auto* gamma = Find<QSpinBox>(window, EditorName("gamma"));
        if (gamma == nullptr) {
            return false;
        }
        EXPECT_EQ(gamma->value(), 128);
        // A value the device refuses: its reason is shown.
        Find<QSpinBox>(window, EditorName("resolution"))->setValue(300);
        return true;
    });
    driver_.Then([&](QWidget& window) {
        auto* message = Find<QLabel>(window, "message");
        if (!message->isVisible()) {
            return false;
        }
        EXPECT_EQ(message->text(), "resolution: the device is busy");
        Find<QPushButton>(window, "close")->click();
        return true;
    });

    EXPECT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Close);
    EXPECT_FALSE(windows_.Window()->isVisible());
    // Two attempts and no more: rebuilding the form reads values from the device but must not
    // write any back.
    ASSERT_EQ(device_.sets.size(), 2u);
    EXPECT_EQ(device_.sets[0],
              std::make_pair(std::string("custom-gamma"), OptionValue::Bool(true)));
    EXPECT_EQ(device_.sets[1], std::make_pair(std::string("resolution"), OptionValue::Number(300)));
}

// The close box has to end the wait with the same answer as the Close button; hiding the window
// without ending the loop would leave WaitForScan hanging.
TEST_F(ScannerWindowsTest, TheCloseBoxClosesTheScannerWindow) {
    driver_.Then([](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting()) {
            return false;
        }
        scanner->close();
        return true;
    });
    EXPECT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Close);
    EXPECT_FALSE(windows_.Window()->isVisible());
}

// ReadPage blocks this test until the read is over, so the state during the read is checked from a
// driver step that runs in the window's event loop.
TEST_F(ScannerWindowsTest, ThePageIsReadWithProgressAndCancelWhileTheWindowStaysResponsive) {
    driver_.PressInScanner("scan");
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);

    SlowRead read;
    bool seen = false;
    driver_.Then([&](QWidget& window) {
        auto* progress = Find<QProgressBar>(window, "progress");
        // This runs on the window's thread while the read goes on: the window is responsive.
        if (!progress->isVisible() || progress->value() <= 0 || read.finished) {
            return false;
        }
        seen = true;
        // For a page from the glass, Cancel is the one way out: Scan, Close and the options stay
        // disabled until the reader is done with the device.
        EXPECT_FALSE(Find<QPushButton>(window, "scan")->isEnabled());
        EXPECT_FALSE(Find<QPushButton>(window, "close")->isEnabled());
        EXPECT_FALSE(Find<QWidget>(window, "options")->isEnabled());
        QPushButton* cancel = Find<QPushButton>(window, "cancel");
        EXPECT_TRUE(cancel->isVisible() && cancel->isEnabled());
        cancel->click();
        return true;
    });
    windows_.ReadPage(&owner_, read);

    EXPECT_TRUE(seen);
    // Cancelling ends this read and does not start another one, and ReadPage returns only after
    // Run has come to its end.
    EXPECT_EQ(read.runs, 1);
    EXPECT_TRUE(read.cancelled);
    EXPECT_TRUE(read.finished);
    ScannerWindow& window = *windows_.Window();
    EXPECT_TRUE(window.isVisible()); // stays open after Cancel
    EXPECT_FALSE(window.Reading());
    // The progress row stays in its place, empty and disabled.
    EXPECT_TRUE(Find<QProgressBar>(window, "progress")->isVisible());
    EXPECT_FALSE(Find<QProgressBar>(window, "progress")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(window, "cancel")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(window, "scan")->isEnabled());

    // The next wait tells what happened.
    state_.lastReadCancelled = true;
    // The window learns of the cancelled read from the state given to the next wait, which is why
    // the flag is set before WaitForScan.
    driver_.Then([](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting()) {
            return false;
        }
        EXPECT_TRUE(Find<QLabel>(window, "state")->text().contains("cancelled"));
        Find<QPushButton>(window, "close")->click();
        return true;
    });
    EXPECT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Close);
}

// Covers the error box without a scanner window and then with one, since its text depends on
// whether there is a scanner to name.
TEST_F(ScannerWindowsTest, ScanErrorsOfferRetryChangeSettingsAndStopBatch) {
    // Stop Batch is reported as Close, the same value that a lost connection gives for its Stop
    // button.
    const std::vector<std::pair<QString, ScannerWindows::ErrorChoice>> answers = {
        {"retry", ScannerWindows::ErrorChoice::Retry},
        {"changeSettings", ScannerWindows::ErrorChoice::ChangeSettings},
        {"stopBatch", ScannerWindows::ErrorChoice::Close}};
    for (const auto& [button, choice] : answers) {
        driver_.Press(button);
        EXPECT_EQ(windows_.ShowScanError(&owner_, "Document feeder jammed."), choice);
    }
    ASSERT_EQ(driver_.Boxes().size(), 3u);
    const ModalDriver::Box& box = driver_.Boxes()[0];
    EXPECT_EQ(box.caption, "Scanner Error");
    EXPECT_TRUE(box.text.startsWith("Document feeder jammed.\n\n")) << box.text.toStdString();
    for (const char* says :
         {"Retry scans the page again", "Change Settings goes back", "the batch goes on",
          "Stop Batch closes the scanner window and ends "
          "the batch"}) {
        EXPECT_TRUE(box.text.contains(says)) << says;
    }
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    // In the order the text explains them, each with its own access key.
    EXPECT_EQ(box.buttonTexts, QStringList({"&Retry", "Change &Settings", "Stop &Batch"}));

    // With the window open the error names its scanner; Change Settings leaves it waiting.
    driver_.Then(
        WhenWaiting([](ScannerWindow& window) { Find<QPushButton>(window, "scan")->click(); }));
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    // Handled by hand instead of with Press, because the icons and the Escape key can be checked
    // only while the box is open.
    driver_.Then([](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        if (box == nullptr) {
            return false;
        }
        // None of the buttons carries an icon: Change Settings cancels nothing.
        for (const QAbstractButton* button : box->buttons()) {
            EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
        }
        EXPECT_TRUE(box->text().startsWith("The scanner Acme Scanmaster 9 (fake:0) did not "
                                           "deliver the page.\nDocument feeder jammed."));
        // Escape stands for Change Settings here: it neither repeats the scan nor ends the batch.
        QTest::keyClick(box, Qt::Key_Escape);
        return true;
    });
    EXPECT_EQ(windows_.ShowScanError(&owner_, "Document feeder jammed."),
              ScannerWindows::ErrorChoice::ChangeSettings);
    EXPECT_TRUE(windows_.Window()->isVisible());
    windows_.CloseScannerWindow();

    driver_.Answer(QMessageBox::Ok);
    windows_.ShowSourceUnavailable(&owner_, "test:7: Invalid argument");
    // Three pressed boxes and this answered one make four. The box closed with Escape was handled
    // by a plain step and is not in the list, so the warning is at index 3.
    ASSERT_EQ(driver_.Boxes().size(), 4u);
    EXPECT_EQ(driver_.Boxes()[3].text, "test:7: Invalid argument");
    EXPECT_EQ(driver_.Boxes()[3].icon, QMessageBox::Warning);
    EXPECT_EQ(driver_.Unexpected(), 0);
}

TEST_F(ScannerWindowsTest, FeederSheetsFollowUntilTheWindowIsClosed) {
    driver_.PressInScanner("scan");
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    state_.feeder = true;
    state_.pagesDelivered = 1;
    // No step is queued, so this call has to return by itself: between sheets the feeder does not
    // wait for the user.
    EXPECT_EQ(windows_.ContinueFeeder(&owner_, device_, state_),
              ScannerWindows::FeederChoice::NextSheet);
    EXPECT_TRUE(Find<QLabel>(*windows_.Window(), "state")->text().contains("Pages scanned: 1."));
    // Closed between two calls, with no loop of the window running. The request must be remembered
    // until ContinueFeeder is asked next.
    windows_.Window()->close();
    EXPECT_EQ(windows_.ContinueFeeder(&owner_, device_, state_),
              ScannerWindows::FeederChoice::Close);
    EXPECT_FALSE(windows_.Window()->isVisible());

    // An empty feeder waits for the user again, and says why.
    state_.feederEmpty = true;
    // `feederEmpty` sends the session back to an ordinary wait, where the hint gives the reason
    // and Close works as usual.
    driver_.Then([](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting()) {
            return false;
        }
        EXPECT_TRUE(Find<QLabel>(window, "state")->text().contains("feeder is empty"));
        Find<QPushButton>(window, "close")->click();
        return true;
    });
    EXPECT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Close);
}

// Types into an option's spin box without leaving it: the value is not taken yet.
QSpinBox& TypeInto(QWidget& window, const QString& editor, const QString& text) {
    // Selecting the old text first makes the typed digits replace it; otherwise "300" would be
    // added to the "150" already there.
    auto* spin = window.findChild<QSpinBox*>(editor);
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, text);
    return *spin;
}

TEST_F(ScannerWindowsTest, AValueTakenAsTheWindowClosesLeavesTheClosedSourceAlone) {
    // 300 is refused, so taking it asks for a reload; Escape takes it as the window goes.
    std::optional<FakeDevice> device(std::in_place);
    driver_.Then(WhenWaiting([](ScannerWindow& window) {
        // Escape arrives while the typed value is still pending, so taking the value and closing
        // the window fall into the same key press.
        QTest::keyClick(&TypeInto(window, EditorName("resolution"), "300"), Qt::Key_Escape);
    }));
    EXPECT_EQ(windows_.WaitForScan(&owner_, *device, state_), ScannerWindows::WaitChoice::Close);
    windows_.CloseScannerWindow();
    // The source closes: nothing of the window may reach its device from now on.
    const int calls = device->calls;
    // Runs the event loop for a while, so that a reload still queued from the refused value would
    // fire now and show up in the count.
    QTest::qWait(50);
    EXPECT_EQ(device->calls, calls);
    EXPECT_EQ(windows_.Window()->findChild<QWidget*>(EditorName("resolution")), nullptr);
}

// Guards against recognising a device by its address: the form must be rebuilt for a new session
// even when the pointer is the same as before.
TEST_F(ScannerWindowsTest, EachOpeningShowsTheDeviceOfThatSession) {
    // The second device takes the first one's place in memory, as the allocator may give it.
    std::optional<FakeDevice> device(std::in_place, "Scanmaster 9", 150);
    driver_.PressInScanner("close");
    ASSERT_EQ(windows_.WaitForScan(&owner_, *device, state_), ScannerWindows::WaitChoice::Close);
    device.reset();
    // An optional keeps its value in its own storage, so the new device is certain to have the
    // address of the old one.
    device.emplace("Lightbox 2", 600);

    bool checked = false;
    driver_.Then(WhenWaiting([&](ScannerWindow& window) {
        checked = true;
        EXPECT_EQ(Find<QLabel>(window, "device")->text(), "Acme Lightbox 2 (fake:0)");
        EXPECT_EQ(Find<QSpinBox>(window, EditorName("resolution"))->value(), 600);
        Find<QPushButton>(window, "close")->click();
    }));
    EXPECT_EQ(windows_.WaitForScan(&owner_, *device, state_), ScannerWindows::WaitChoice::Close);
    EXPECT_TRUE(checked);
}

TEST_F(ScannerWindowsTest, EnterInAnOptionTakesItOnlyAndScanLeavesTheDeviceToTheRead) {
    // Enter takes the value (refused: a reload follows) and nothing else; Scan, pressed at once,
    // runs the reload before the read.
    bool stillWaiting = false;
    driver_.Then(WhenWaiting([&](ScannerWindow& window) {
        QTest::keyClick(&TypeInto(window, EditorName("resolution"), "300"), Qt::Key_Return);
        // Noted before Scan is clicked, since afterwards the window would no longer be waiting in
        // any case. True here means that Enter did not press a default button.
        stillWaiting = window.Waiting();
        Find<QPushButton>(window, "scan")->click();
    }));
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    EXPECT_TRUE(stillWaiting);
    // One attempt, although the value could be taken twice: by Enter and again when the focus
    // leaves the box.
    ASSERT_EQ(device_.sets.size(), 1u);
    EXPECT_EQ(device_.sets[0], std::make_pair(std::string("resolution"), OptionValue::Number(300)));

    // While the page is read on another thread, the window leaves the device alone.
    const int calls = device_.calls;
    // Long enough for anything the window had queued for the device to run during the read. The
    // count taken before it must not move, since the device then belongs to the reading thread.
    SlowRead read(100);
    windows_.ReadPage(&owner_, read);
    EXPECT_TRUE(read.finished);
    EXPECT_EQ(device_.calls, calls);

    // Back at the wait the form shows what the device holds (the editors it replaced linger,
    // hidden, until their deletion comes round).
    driver_.Then(WhenWaiting([](ScannerWindow& window) {
        QSpinBox* shown = nullptr;
        // Old and new editors share one name, so a plain search might return a replaced one. The
        // one visible within the window is the editor now in use.
        for (QSpinBox* spin : window.findChildren<QSpinBox*>(EditorName("resolution"))) {
            shown = spin->isVisibleTo(&window) ? spin : shown;
        }
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->value(), 150);
        Find<QPushButton>(window, "close")->click();
    }));
    EXPECT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Close);
}

// One step of the wheel over `widget`, delivered as the window system does: to the widget
// under the pointer, then to its parents while nobody takes it.
void TurnWheel(QWidget& widget, int steps) {
    // A step is 120 units, one notch of an ordinary wheel; a positive number turns it away from
    // the user. sendEvent delivers at once, so the effect can be checked right after the call.
    const QPointF centre = QRectF(widget.rect()).center();
    QWheelEvent wheel(centre, widget.mapToGlobal(centre), QPoint(), QPoint(0, 120 * steps),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
}

TEST_F(ScannerWindowsTest, TheWheelChangesOnlyTheOptionWithFocus) {
    driver_.Then(WhenWaiting([&](ScannerWindow& window) {
        // A list and a number box; the pointer rests on each in turn as the user scrolls.
        for (const char* name : {"mode", "resolution"}) {
            SCOPED_TRACE(name);
            // Cleared for each editor so that the count of one below belongs to this option alone.
            device_.sets.clear();
            QWidget* editor = Find<QWidget>(window, EditorName(name));
            // Moves the focus away from the editors. The wheel over an unfocused editor must then
            // neither change its value nor give it the focus.
            Find<QPushButton>(window, "scan")->setFocus();
            TurnWheel(*editor, 1);
            QCoreApplication::processEvents();
            EXPECT_TRUE(device_.sets.empty());
            EXPECT_FALSE(editor->hasFocus());

            editor->setFocus();
            ASSERT_TRUE(editor->hasFocus());
            // Upwards works for both editors: "mode" stands at "Color", the second entry, and
            // moves to "Gray", while "resolution" rises from 150 within its limit of 1200.
            // Downwards the list would already be at its end.
            TurnWheel(*editor, 1);
            ASSERT_EQ(device_.sets.size(), 1u);
            EXPECT_EQ(device_.sets[0].first, name);
        }
        Find<QPushButton>(window, "close")->click();
    }));
    EXPECT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Close);
}

TEST_F(ScannerWindowsTest, ScanStaysInItsPlaceAfterTheFirstPageAndTheWindowCanShrink) {
    QRect before;
    QSize opened;
    driver_.Then(WhenWaiting([&](ScannerWindow& window) {
        QPushButton* scan = Find<QPushButton>(window, "scan");
        // Taken relative to the window, so that moving the window does not count as moving the
        // button.
        before = QRect(scan->mapTo(&window, QPoint()), scan->size());
        opened = window.size();
        // The form scrolls: the window may be made far smaller than it opens.
        EXPECT_LT(window.minimumSizeHint().height(), opened.height() * 2 / 3);
        // The frame is measured, not the bare window, so that the title bar has to fit on the
        // screen too.
        EXPECT_LE(window.frameGeometry().height(), window.screen()->availableGeometry().height());
        // Beside the main dialog, which stays in sight, where the screen has room.
        EXPECT_FALSE(window.frameGeometry().intersects(owner_.frameGeometry()));
        scan->click();
    }));
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    // A complete read in between makes the progress row and the hints change, which is what could
    // push the button out of its place.
    SlowRead read(50);
    windows_.ReadPage(&owner_, read);

    state_.pagesDelivered = 1;
    driver_.Then(WhenWaiting([&](ScannerWindow& window) {
        QPushButton* scan = Find<QPushButton>(window, "scan");
        EXPECT_EQ(QRect(scan->mapTo(&window, QPoint()), scan->size()), before);
        EXPECT_EQ(window.size(), opened);
        Find<QPushButton>(window, "close")->click();
    }));
    EXPECT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Close);
}

TEST_F(ScannerWindowsTest, WithoutRoomBesideTheDialogItCoversAsLittleOfItAsItCan) {
    // A main dialog almost as wide as the screen, a little left of its middle.
    const QRect screen = owner_.screen()->availableGeometry();
    // Leaves 40 pixels free on the left and about 60 on the right, so the right side has more room
    // but far too little for the window.
    owner_.setGeometry(screen.left() + 40, screen.top(), screen.width() - 100, 200);
    // Lets the new geometry take effect before the scanner window is placed by it.
    QCoreApplication::processEvents();
    driver_.Then(WhenWaiting([&](ScannerWindow& window) {
        const QRect frame = window.frameGeometry();
        // Against the screen's edge on the side with more room, no wider than a usable window.
        EXPECT_EQ(frame.right(), screen.right());
        EXPECT_LT(frame.width(), screen.width() * 9 / 10);
        // On a screen 1000 pixels wide the dialog covers 40 to 939 (frame aside), which leaves
        // room for 60. A window 400 wide at the right edge then covers 400 - 60 = 340 pixels of
        // the dialog.
        const int room = screen.right() - owner_.frameGeometry().right();
        EXPECT_EQ((frame & owner_.frameGeometry()).width(), frame.width() - room);
        Find<QPushButton>(window, "close")->click();
    }));
    EXPECT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Close);
}

// Runs `act` once the scanner window reads a page.
ModalDriver::Step WhenReading(std::function<void(ScannerWindow&)> act) {
    // The counterpart of WhenWaiting for the time inside ReadPage. `act` runs on the window's
    // thread while the worker goes on reading, so it may use widgets freely.
    return [act](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Reading()) {
            return false;
        }
        act(*scanner);
        return true;
    };
}

TEST_F(ScannerWindowsTest, TheHintLineSaysWhatHappensNow) {
    const auto hint = [](ScannerWindow& window) { return Find<QLabel>(window, "state")->text(); };
    driver_.Then(WhenWaiting([&](ScannerWindow& window) {
        EXPECT_TRUE(hint(window).startsWith("Place the page on the glass"))
            << hint(window).toStdString();
        // Switching the source switches the hint, and back.
        auto* source = Find<QComboBox>(window, EditorName("source"));
        for (const char* choice : {"Automatic Document Feeder", "Flatbed"}) {
            // Setting the index from code does not emit activated(), which Qt keeps for choices
            // made by the user, so the signal is emitted by hand.
            source->setCurrentIndex(source->findText(choice));
            emit source->activated(source->currentIndex());
            // Compares two truths: the feeder hint must show for the feeder and must be gone for
            // "Flatbed".
            EXPECT_EQ(hint(window).startsWith("Load the sheets into the document feeder"),
                      std::string(choice) != "Flatbed")
                << choice;
        }
        Find<QPushButton>(window, "scan")->click();
    }));
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    SlowRead single;
    driver_.Then(WhenReading([&](ScannerWindow& window) {
        EXPECT_EQ(hint(window), "Reading page 1.");
        Find<QPushButton>(window, "cancel")->click();
        // The hint changes within the click, before the reader has noticed the request, so the
        // user sees at once that it was taken.
        EXPECT_EQ(hint(window), "Cancelling page 1...");
    }));
    windows_.ReadPage(&owner_, single);

    // Both are needed: the device answers the window's own question, and the state describes the
    // session.
    device_.feeder = true;
    state_.feeder = true;
    driver_.Then(WhenWaiting([&](ScannerWindow& window) {
        EXPECT_TRUE(hint(window).startsWith("Load the sheets into the document feeder"))
            << hint(window).toStdString();
        Find<QPushButton>(window, "scan")->click();
    }));
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    // The sheet number goes from 1 to 2 while the page number stays at 1, since the two are
    // counted separately. The number of sheets delivered is raised after each read, and the next
    // hint is built on it.
    for (int sheet = 1; sheet <= 2; ++sheet) {
        SlowRead read;
        driver_.Then(WhenReading([&](ScannerWindow& window) {
            EXPECT_EQ(hint(window), QStringLiteral("Reading page 1 (sheet %1 of this run from the "
                                                   "document feeder).")
                                        .arg(sheet));
            // Ends the read without waiting for it.
            Find<QPushButton>(window, "cancel")->click();
        }));
        windows_.ReadPage(&owner_, read);
        state_.pagesDelivered = sheet;
        EXPECT_EQ(windows_.ContinueFeeder(&owner_, device_, state_),
                  ScannerWindows::FeederChoice::NextSheet);
        EXPECT_TRUE(hint(*windows_.Window()).contains("The next sheet follows"));
    }
    windows_.CloseScannerWindow();
}

TEST_F(ScannerWindowsTest, OptionsThatAppearAreScrolledIntoViewAndArraysShowTheirStart) {
    driver_.Then(WhenWaiting([&](ScannerWindow& window) {
        auto* table = Find<QLineEdit>(window, EditorName("red-gamma-table"));
        // With the cursor at the start, a long array shows its first numbers instead of its last;
        // the tooltip has the whole text.
        EXPECT_EQ(table->cursorPosition(), 0);
        EXPECT_TRUE(table->text().startsWith("0") && table->text().contains("252"));
        EXPECT_TRUE(table->toolTip().contains(table->text())) << table->toolTip().toStdString();

        // The smallest window: the options below the first few are out of view.
        window.resize(window.minimumSizeHint());
        // The smaller size must be laid out before the click, or the new option might be judged
        // against the old, larger view.
        QCoreApplication::processEvents();
        Find<QCheckBox>(window, EditorName("custom-gamma"))->click();
    }));
    bool checked = false;
    driver_.Then([&](QWidget& window) {
        QSpinBox* gamma = nullptr;
        for (QSpinBox* spin : window.findChildren<QSpinBox*>(EditorName("gamma"))) {
            gamma = spin->isVisibleTo(&window) ? spin : gamma;
        }
        if (gamma == nullptr) {
            return false;
        }
        // The new form is laid out and scrolled through the event loop, so a few rounds are run
        // before positions are measured.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
        auto* scroll = window.findChild<QScrollArea*>();
        // In the viewport's coordinates, where anything scrolled out of sight lies outside its
        // rectangle. The top left corner is what counts, as the field may be taller than the space
        // left.
        const QRect at(gamma->mapTo(scroll->viewport(), QPoint()), gamma->size());
        // In view from its top, in a window with room for barely more than one field.
        EXPECT_TRUE(scroll->viewport()->rect().contains(at.topLeft()))
            << at.y() << "+" << at.height() << " in " << scroll->viewport()->height();
        checked = true;
        Find<QPushButton>(window, "close")->click();
        return true;
    });
    EXPECT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Close);
    EXPECT_TRUE(checked);
}

// The ways a user can ask the scanner window to close; the feeder test runs once for each.
enum class CloseBy { Button, CloseBox, Escape };

// Adds the parameter to the usual fixture, so the owner, the device and the driver are the same as
// in the other tests.
class FeederCloseTest : public ScannerWindowsTest, public ::testing::WithParamInterface<CloseBy> {};

// With a feeder, closing is a request for later: the sheet already moving is read to its end, and
// the request is honoured by the next ContinueFeeder.
TEST_P(FeederCloseTest, ClosingDuringAFeederSheetStopsAfterThatSheet) {
    device_.feeder = true;
    driver_.PressInScanner("scan");
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    state_.feeder = true;

    // Short enough to end by itself, since nothing cancels it, yet long enough for the step to
    // close the window in the middle of the sheet.
    SlowRead read(300);
    bool closed = false;
    driver_.Then([&](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Reading()) {
            return false;
        }
        QPushButton* close = Find<QPushButton>(window, "close");
        // Enabled here, unlike during a page from the glass, because more sheets would otherwise
        // follow without a chance to stop them.
        EXPECT_TRUE(close->isEnabled());
        switch (GetParam()) {
        case CloseBy::Button:
            close->click();
            break;
        case CloseBy::CloseBox:
            window.close();
            break;
        case CloseBy::Escape:
            QTest::keyClick(&window, Qt::Key_Escape);
            break;
        }
        // The button goes grey and the hint changes within the same event, which shows that the
        // request was taken although the window stays.
        EXPECT_FALSE(close->isEnabled());
        EXPECT_EQ(Find<QLabel>(window, "state")->text(), "Closing once this sheet is read.");
        closed = true;
        return true;
    });
    windows_.ReadPage(&owner_, read);
    EXPECT_TRUE(closed);
    // The sheet was read to its end and is kept; no further sheet is fetched.
    EXPECT_FALSE(read.cancelled);
    EXPECT_TRUE(read.finished);
    state_.pagesDelivered = 1;
    EXPECT_EQ(windows_.ContinueFeeder(&owner_, device_, state_),
              ScannerWindows::FeederChoice::Close);
    EXPECT_FALSE(windows_.Window()->isVisible());
}

// Makes the cases readable in the test report. Names must differ from one another and consist of
// letters and digits; Escape leaves the switch so that the function ends with a return for any
// value.
std::string CloseByName(const ::testing::TestParamInfo<CloseBy>& info) {
    switch (info.param) {
    case CloseBy::Button:
        return "Button";
    case CloseBy::CloseBox:
        return "CloseBox";
    case CloseBy::Escape:
        break;
    }
    return "Escape";
}

// The cases are listed as Ways/FeederCloseTest with the test's name and then /Button, /CloseBox or
// /Escape.
INSTANTIATE_TEST_SUITE_P(Ways, FeederCloseTest,
                         ::testing::Values(CloseBy::Button, CloseBy::CloseBox, CloseBy::Escape),
                         CloseByName);

// The opposite of closing: Cancel stops the sheet itself and leaves the window open.
TEST_F(ScannerWindowsTest, CancelDuringAFeederSheetStillCancelsIt) {
    device_.feeder = true;
    driver_.PressInScanner("scan");
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    SlowRead read;
    driver_.Then([&](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Reading()) {
            return false;
        }
        Find<QPushButton>(window, "cancel")->click();
        return true;
    });
    windows_.ReadPage(&owner_, read);
    EXPECT_TRUE(read.cancelled);
    EXPECT_TRUE(windows_.Window()->isVisible());
    windows_.CloseScannerWindow();
}

// A connection lost to a network scanner offers only Retry (the scanner is opened again) and
// Stop, each with its access key; Enter retries and Escape stops.
TEST_F(ScannerWindowsTest, ALostConnectionOffersRetryAndStopByTheirKeys) {
    // Pairs what the user does to the box with the choice it must produce, so keys and access keys
    // go through the same checks.
    const std::vector<std::pair<std::function<void(QMessageBox&)>, ScannerWindows::ErrorChoice>>
        answers = {
            {[](QMessageBox& box) {
                 EXPECT_EQ(ModalDriver::PressAccessKey(box, Qt::Key_R), "&Retry");
             },
             ScannerWindows::ErrorChoice::Retry},
            {[](QMessageBox& box) {
                 EXPECT_EQ(ModalDriver::PressAccessKey(box, Qt::Key_S), "&Stop");
             },
             ScannerWindows::ErrorChoice::Close},
            {[](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); },
             ScannerWindows::ErrorChoice::Retry},
            {[](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); },
             ScannerWindows::ErrorChoice::Close},
        };
    // With the window open, as a lost connection finds it after Scan.
    driver_.PressInScanner("scan");
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    for (const auto& [press, choice] : answers) {
        std::vector<QString> buttons;
        // A structured binding cannot be captured directly in C++17, hence the copy under the same
        // name.
        driver_.Then([&, press = press](QWidget& window) {
            auto* box = qobject_cast<QMessageBox*>(&window);
            if (box == nullptr) {
                return false;
            }
            EXPECT_EQ(box->windowTitle(), "Connection Lost");
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            EXPECT_TRUE(box->text().startsWith(
                "Scanning page 1 failed: The connection to the scanner was lost.\n\nRetry opens "
                "the scanner again with the same settings and scans the page.\nStop closes the "
                "scanner window and ends the batch"))
                << box->text().toStdString();
            for (QAbstractButton* button : box->buttons()) {
                buttons.push_back(button->text());
            }
            press(*box);
            return true;
        });
        EXPECT_EQ(windows_.ShowConnectionLost(
                      &owner_, "Scanning page 1 failed: The connection to the scanner was lost."),
                  choice);
        // The order of the buttons follows the platform's dialog layout, so they are sorted before
        // they are compared.
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(buttons, (std::vector<QString>{"&Retry", "&Stop"}));
        // The window no longer reaches the device whose connection broke.
        EXPECT_EQ(Find<QWidget>(*windows_.Window(), EditorName("mode")), nullptr);
        // Stop hides the window in the second round, so the last two questions are asked with it
        // closed and must give the same answers.
        if (choice == ScannerWindows::ErrorChoice::Close) {
            EXPECT_FALSE(windows_.Window()->isVisible());
        }
    }
    EXPECT_EQ(driver_.PendingSteps(), 0u);
    EXPECT_EQ(driver_.Unexpected(), 0);
}

TEST_F(ScannerWindowsTest, ThePageReadEndsWhenTheProgramQuitsDuringIt) {
    driver_.PressInScanner("scan");
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    // Reads until cancelled, or gives up after five seconds.
    SlowRead read(5000);
    // Quits only after data has come in, so the reader is certain to be running when the loops
    // end.
    driver_.Then(QuitOnceReading(read));
    windows_.ReadPage(&owner_, read);
    // Nobody pressed Cancel: ReadPage itself cancels the read when its loop is ended, and waits
    // for the reader before it returns. Without that the read could outlive the objects it uses.
    EXPECT_TRUE(read.cancelled);
    EXPECT_TRUE(read.finished);
    // Quitting ends every event loop until the application's own runs again: let it run once,
    // so that the rest of this process has working loops.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    windows_.CloseScannerWindow();
}

// A page read whose device asks for a password once the read is cancelled, as a network backend
// may ask inside sane_start while the program quits and the window joins its reader.
class AskingRead : public SlowRead {
public:
    explicit AskingRead(QtScannerWindows& windows) : windows_(windows) {}

    void Run(const ProgressCallback& progress) override {
        // Returns once the read is cancelled, so the question is asked from the reader's thread at
        // the very moment when the main thread is waiting for that thread.
        SlowRead::Run(progress);
        answer = windows_.AskCredentials({"net:127.0.0.1:test"});
        asked = true;
    }

    // Starts with a value, so that finding it empty proves that AskCredentials answered with
    // nothing.
    std::optional<Credentials> answer{Credentials{"not", "asked"}};
    // Set after `answer` is stored, so a true value means that the answer is there to be read.
    std::atomic<bool> asked{false};

private:
    QtScannerWindows& windows_;
};

TEST_F(ScannerWindowsTest, APasswordAskedByTheReaderAsTheProgramQuitsGetsNoAnswer) {
    driver_.PressInScanner("scan");
    ASSERT_EQ(windows_.WaitForScan(&owner_, device_, state_), ScannerWindows::WaitChoice::Scan);
    AskingRead read(windows_);
    driver_.Then(QuitOnceReading(read));
    // The main thread waits for the reader, which would wait for the main thread: a deadlock
    // ends the test process rather than hanging the run.
    std::atomic<bool> over{false};
    std::thread watchdog([&] {
        // 3000 sleeps of 10 ms allow about 30 seconds, far more than the read needs, so a slow
        // machine does not trip it.
        for (int i = 0; i < 3000 && !over; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!over) {
            std::fputs("the reader's password question deadlocked the quitting program\n", stderr);
            // Leaves at once without running destructors, which could wait for the very threads
            // that are stuck.
            std::_Exit(1);
        }
    });
    windows_.ReadPage(&owner_, read);
    // Must come before the join; otherwise the watchdog would run out its time and end the process
    // although all went well.
    over = true;
    watchdog.join();
    EXPECT_TRUE(read.asked);
    EXPECT_FALSE(read.answer.has_value());
    // Once the program's loop runs again no dialog comes for the question nobody waits for.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    // A question passed on to the main thread could still be waiting in its queue. The loop just
    // run would have opened its dialog, and it would be found among the top-level widgets.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(widget->isVisible() && qobject_cast<CredentialsDialog*>(widget) != nullptr);
    }
    windows_.CloseScannerWindow();
}

// Three devices, the last reported twice (as two backends may).
std::vector<DeviceInfo> ThreeDevices() {
    // The first field is the name by which a source is chosen and returned; the longer label with
    // the name in brackets is what the list shows.
    return {{"test:0", "Noname", "frontend-tester", "virtual device",
             "Noname frontend-tester (test:0)", true},
            {"genesys:libusb:001:004", "Canon", "LiDE 300", "flatbed scanner",
             "Canon LiDE 300 (genesys:libusb:001:004)", false},
            {"net:10.0.0.2:epson2", "Epson", "WF-3720", "ADF scanner",
             "Epson WF-3720 (net:10.0.0.2:epson2)", false}};
}

TEST_F(ScannerWindowsTest, SourceChooserSearchesWithoutFreezingThenOffersEveryDevice) {
    std::atomic<bool> release{false};
    std::atomic<bool> searching{false};
    // Runs away from the window's thread and holds the search open until a step releases it, so
    // the searching state lasts as long as the checks need. The flags are atomic because both
    // threads use them.
    const DeviceDiscovery discover = [&] {
        searching = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ThreeDevices();
    };
    driver_.Then([&](QWidget& window) {
        auto* chooser = qobject_cast<SourceChooserDialog*>(&window);
        // Waits for `searching` too, since the dialog may be up before the discovery has begun.
        if (chooser == nullptr || !searching) {
            return false;
        }
        // Discovery is running and the window answers: this step runs in its event loop.
        EXPECT_TRUE(chooser->Searching());
        EXPECT_EQ(Find<QLabel>(window, "status")->text(), "Searching for scanners...");
        EXPECT_TRUE(Find<QProgressBar>(window, "busy")->isVisible());
        EXPECT_EQ(Find<QTreeWidget>(window, "devices")->topLevelItemCount(), 0);
        // Comes after the checks: once released, the search may end at any moment and change what
        // they look at.
        release = true;
        return true;
    });
    driver_.Then([&](QWidget& window) {
        auto* list = Find<QTreeWidget>(window, "devices");
        // An empty list means that the results have not arrived yet, so the step is tried again.
        if (list->topLevelItemCount() == 0) {
            return false;
        }
        EXPECT_FALSE(Find<QProgressBar>(window, "busy")->isVisible());
        // Each device by its label, and what kind it is in SANE's words, the test scanner too.
        EXPECT_EQ(list->topLevelItemCount(), 3);
        EXPECT_EQ(list->columnCount(), 2);
        EXPECT_EQ(Find<QLabel>(window, "status")->text(), "3 scanners found.");
        const QTreeWidgetItem* test = list->topLevelItem(0);
        EXPECT_EQ(test->text(0), "Noname frontend-tester (test:0)");
        EXPECT_EQ(test->text(1), "virtual device");
        EXPECT_EQ(list->topLevelItem(1)->text(1), "flatbed scanner");
        // The current choice is selected.
        EXPECT_EQ(list->currentItem()->text(0), "Canon LiDE 300 (genesys:libusb:001:004)");
        // Picks another device than the one selected at first, so the name returned cannot be
        // merely the old choice handed back.
        list->setCurrentItem(list->topLevelItem(2));
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->text() == "Select") {
                button->click();
            }
        }
        return true;
    });
    EXPECT_EQ(windows_.ChooseSource(&owner_, "genesys:libusb:001:004", discover),
              std::optional<std::string>("net:10.0.0.2:epson2"));

    // Cancelled: nothing chosen.
    driver_.Then([](QWidget& window) {
        // Waits until the search is over, so this rejection closes the chooser at once; the next
        // test covers one made during the search.
        auto* chooser = qobject_cast<SourceChooserDialog*>(&window);
        if (chooser == nullptr || chooser->Searching()) {
            return false;
        }
        chooser->reject();
        return true;
    });
    EXPECT_EQ(windows_.ChooseSource(&owner_, "test:0", [] { return ThreeDevices(); }),
              std::nullopt);
}

TEST_F(ScannerWindowsTest, CancellingDuringASearchKeepsTheChooserAnsweringUntilTheSearchEnds) {
    // A search that takes until it is released (or three seconds, so that a frozen window
    // fails the test rather than hangs it).
    std::atomic<bool> release{false};
    std::atomic<bool> searching{false};
    const DeviceDiscovery discover = [&] {
        searching = true;
        // 1500 rounds of 2 ms make the three seconds; normally the second step releases the search
        // long before that.
        for (int i = 0; i < 1500 && !release; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ThreeDevices();
    };
    QPushButton* cancel = nullptr;
    driver_.Then([&](QWidget& window) {
        auto* chooser = qobject_cast<SourceChooserDialog*>(&window);
        if (chooser == nullptr || !searching) {
            return false;
        }
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->text() == "Cancel") {
                cancel = button;
            }
        }
        // The first request to stop. A running discovery cannot be interrupted, so the dialog has
        // to stay until it returns.
        cancel->click();
        return true;
    });
    bool stopping = false;
    // Runs after the click on Cancel, and proves by running at all that the event loop still turns
    // while the search is held.
    driver_.Then([&](QWidget& window) {
        // Still open and answering, showing that it stops; nothing can be chosen any more.
        stopping = true;
        EXPECT_TRUE(qobject_cast<SourceChooserDialog*>(&window)->Searching());
        EXPECT_EQ(Find<QLabel>(window, "status")->text(), "Stopping the search...");
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        }
        // Escape and the close box change nothing.
        QTest::keyClick(&window, Qt::Key_Escape);
        window.close();
        EXPECT_TRUE(window.isVisible());
        // Released last, so that Escape and the close box are tried while the search is certainly
        // still going on.
        release = true;
        return true;
    });
    // The discovery does return three devices in the end, but after Cancel they are dropped and
    // nothing is chosen.
    EXPECT_EQ(windows_.ChooseSource(&owner_, "test:0", discover), std::nullopt);
    EXPECT_TRUE(stopping);
    EXPECT_EQ(driver_.PendingSteps(), 0u);
}

} // namespace
} // namespace vellory::test
