/*
 * Runs whole scanning batches end to end: the real dialog, the SANE library and its Qt scanner
 * window work on SANE's test device and write TIFF files into a temporary folder. A test fills in
 * the dialog's fields, sometimes opens the source first to set device options, and queues the
 * user's replies on the modal driver. The replies have to be queued before OnScan is called,
 * because that call returns when the batch is over and the windows appear while it runs.
 * Afterwards the test compares the message boxes, labels, file list, folder and next index with
 * what the batch should have left. Steps that inspect a window copy what they see into locals of
 * the test, which are checked once OnScan is back.
 */
#include "app/CScanDlg.h"
#include "app/OptionForm.h"
#include "app/PreviewPane.h"
#include "app/QtScannerWindows.h"
#include "app/ScannerWindow.h"
#include "sane/SaneScannerLibrary.h"
#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"
#include "tests/app/ModalDriver.h"
#include "tests/app/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QMouseEvent>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/mount.h>

namespace vellory::test {
namespace {

// The text of the batch's message of this id about `path`, which the dialog shows as it is.
QString Said(BatchQuestion::Id id, const std::string& path) {
    // The expected text comes from the same Make call that the program's messages are built with,
    // so a comparison with it shows that the dialog passes the text on unaltered. It does not
    // check the wording itself.
    return QString::fromStdString(BatchQuestion::Make(id, path).text);
}

// Batches through the real dialog, the SANE library and its Qt scanner window, on SANE's
// frontend-tester device opened directly; every window is answered as a user would.
class WholeBatchTest : public ::testing::Test {
protected:
    // Leaves the dialog shown and ready for a batch into the empty temporary folder, with the
    // beginning index still to be set by the test. A constructor cannot use gtest's ASSERT macros,
    // so a window that is not exposed is reported by EXPECT and the test goes on.
    WholeBatchTest() : library_(windows_), dialog_(library_, store_) {
        library_.UseDevice(SaneScannerLibrary::kTestDeviceName);
        dialog_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
        Field("IDC_OUTPUT_DIRECTORY").setText(QString::fromStdString(folder_.Path()));
        // The pattern is filled with the page's index: 9 gives p9.tif and 10 gives p10.tif. There
        // is no zero padding, which the sorting check of the first test depends on.
        Field("IDC_FILENAME_PRINTF").setText("p%d.tif");
        // With this box checked the index after the last written page goes back into the beginning
        // index field. The tests read that field to see how many indexes a batch used up.
        dialog_.findChild<QCheckBox*>("IDC_UPDATE_INDEX")->setChecked(true);
        // As the program wires them: the scanner window names the page it shows once written.
        dialog_.SetFileWrittenListener(
            [this](const std::string& name) { windows_.PageWritten(name); });
        // Carries the reason for a failed write from the dialog to the scanner window. The
        // full-disk test expects that reason in the window's state line.
        dialog_.SetPageNotSavedListener(
            [this](const std::string& reason) { windows_.PageNotSaved(reason); });
    }

    // The lookup goes by object name and the result is dereferenced unchecked, so a renamed or
    // missing widget crashes the test instead of failing an expectation. The same holds for Label
    // and List.
    QLineEdit& Field(const char* name) { return *dialog_.findChild<QLineEdit*>(name); }
    QString Label(const char* name) { return dialog_.findChild<QLabel*>(name)->text(); }
    QStringList List() {
        QStringList entries;
        auto* list = dialog_.findChild<QListWidget*>("IDC_FILE_LIST");
        for (int i = 0; i < list->count(); ++i) {
            entries << list->item(i)->text();
        }
        return entries;
    }
    // Checks the little-endian TIFF signature and that the file is larger than 1000 bytes, so a
    // bare header does not pass. A missing or too short file leaves the stream failed, and the &&
    // then stops before file_size, which would throw for a missing file.
    bool IsTiff(const std::string& name) {
        std::ifstream file(folder_.File(name), std::ios::binary);
        char header[4] = {};
        file.read(header, 4);
        // The length of 4 is given explicitly because the signature ends in a zero byte, which a
        // plain C string would drop.
        return file && std::string(header, 4) == std::string("II*\0", 4) &&
               std::filesystem::file_size(folder_.File(name)) > 1000;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The store is built from values_, the library from windows_ and the dialog from both
    // the library and the store, so each must come after what it is given. The dialog goes first
    // at the end and the folder last.
    TempDir folder_;
    QSettingsValueStore values_;
    SettingsStore store_{values_};
    QtScannerWindows windows_;
    SaneScannerLibrary library_;
    ModalDriver driver_;
    CScanDlg dialog_;
};

// Three batches run in one dialog, so the file list, the count of images and the driver's record
// of boxes carry over from one to the next. The later expectations are therefore totals and not
// the figures of a single batch.
TEST_F(WholeBatchTest, BatchesOnTheTestScannerWriteFilesListThemSortedAndCountOn) {
    // First batch: from 9, two pages, then the scanner window is closed.
    Field("IDC_BEGINNING_INDEX").setText("9");
    driver_.Answer(QMessageBox::Yes);
    driver_.PressInScanner("scan");
    driver_.PressInScanner("scan");
    driver_.PressInScanner("close");
    dialog_.OnScan();

    EXPECT_EQ(driver_.PendingSteps(), 0u);
    // The scanner window is not recorded as a box: after a batch with two scans and a close, the
    // one entry is the question about the first filename.
    ASSERT_EQ(driver_.Boxes().size(), 1u);
    const ModalDriver::Box& first = driver_.Boxes()[0];
    // The box shows the batch's own message as it is.
    EXPECT_EQ(first.caption, ModalDriver::Caption(BatchQuestion::Id::FirstFilename));
    EXPECT_EQ(first.text, Said(BatchQuestion::Id::FirstFilename, folder_.File("p9.tif")));
    EXPECT_EQ(first.icon, QMessageBox::Question);
    EXPECT_EQ(first.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(IsTiff("p9.tif"));
    EXPECT_TRUE(IsTiff("p10.tif"));
    EXPECT_FALSE(std::filesystem::exists(folder_.File("p11.tif")));
    // The list is sorted as text, not by index: '1' comes before '9', so p10.tif stands ahead of
    // p9.tif.
    EXPECT_EQ(List(), (QStringList{"p10.tif", "p9.tif"}));
    EXPECT_EQ(Label("IDC_IMAGES_WRITTEN"), "Images written: 2.");
    EXPECT_EQ(Label("IDC_STATUS"), "Status: idling...");
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "11"); // written back: box 1010
    EXPECT_TRUE(dialog_.findChild<QPushButton*>("IDCANCEL")->isEnabled());

    // Second batch from 10: p10.tif exists; Yes replaces it, then one page more.
    Field("IDC_BEGINNING_INDEX").setText("10");
    driver_.Answer(QMessageBox::Yes);
    driver_.Answer(QMessageBox::Yes);
    driver_.PressInScanner("scan");
    driver_.PressInScanner("scan");
    driver_.PressInScanner("close");
    dialog_.OnScan();

    EXPECT_EQ(driver_.PendingSteps(), 0u);
    // One box from the first batch and two from this one, the first filename and the overwrite
    // question. That puts the overwrite question at position 2.
    ASSERT_EQ(driver_.Boxes().size(), 3u);
    const ModalDriver::Box& overwrite = driver_.Boxes()[2];
    EXPECT_EQ(overwrite.caption, ModalDriver::Caption(BatchQuestion::Id::OverwriteFile));
    EXPECT_EQ(overwrite.text, Said(BatchQuestion::Id::OverwriteFile, folder_.File("p10.tif")));
    EXPECT_EQ(overwrite.icon, QMessageBox::Warning);
    EXPECT_EQ(overwrite.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(IsTiff("p11.tif"));
    // p10.tif is listed twice since the list has an entry per page written, not per file: the
    // first batch wrote p9 and p10, the second p10 again and p11. The count of 4 below agrees with
    // this, although the folder holds three files.
    EXPECT_EQ(List(), (QStringList{"p10.tif", "p10.tif", "p11.tif", "p9.tif"}));
    EXPECT_EQ(Label("IDC_IMAGES_WRITTEN"), "Images written: 4.");
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "12");

    // Third batch from 9: No to replacing p9.tif ends it before the scanner is asked.
    Field("IDC_BEGINNING_INDEX").setText("9");
    // Taken before the batch so that an unchanged time afterwards shows that the refused file was
    // not rewritten. Its mere existence would prove nothing.
    const auto written = std::filesystem::last_write_time(folder_.File("p9.tif"));
    driver_.Answer(QMessageBox::Yes);
    driver_.Answer(QMessageBox::No);
    dialog_.OnScan();

    EXPECT_EQ(driver_.Captions().back(), ModalDriver::Caption(BatchQuestion::Id::OverwriteFile));
    EXPECT_EQ(driver_.Unexpected(), 0);
    EXPECT_EQ(std::filesystem::last_write_time(folder_.File("p9.tif")), written);
    EXPECT_EQ(Label("IDC_IMAGES_WRITTEN"), "Images written: 4.");
    EXPECT_EQ(List().size(), 4);
    // No page was written, so the index stays at 9 and is not advanced past the file that was
    // kept.
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "9");
    // The earlier batches did open the scanner window, so it may still exist here. What counts is
    // that it is not on the screen.
    EXPECT_TRUE(windows_.Window() == nullptr || !windows_.Window()->isVisible());
}

// A drag on the pane as the mouse makes it, between two points given in fractions of the glass.
void Drag(PreviewPane& pane, QPointF from, QPointF to) {
    // The fractions are laid over the rectangle of the picture and not over the whole widget, so a
    // drag means the same part of the glass whatever the size of the pane. With a picture 300 wide
    // that starts at 10, the fraction 0.5 lands at 160.
    const QRectF picture = pane.PictureRect();
    const auto at = [&](QPointF fraction) {
        return QPointF(picture.left() + fraction.x() * picture.width(),
                       picture.top() + fraction.y() * picture.height());
    };
    // sendEvent delivers at once, so the pane has dealt with one event before the next is made,
    // and the drag is finished when Drag returns.
    const auto send = [&](QEvent::Type type, QPointF position, Qt::MouseButtons buttons) {
        QMouseEvent event(type, position, pane.mapToGlobal(position), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&pane, &event);
    };
    send(QEvent::MouseButtonPress, at(from), Qt::LeftButton);
    send(QEvent::MouseMove, at((from + to) / 2), Qt::LeftButton);
    send(QEvent::MouseMove, at(to), Qt::LeftButton);
    // The list of held buttons is empty here because it describes the state after the event, when
    // the left button is already up.
    send(QEvent::MouseButtonRelease, at(to), Qt::NoButton);
}

// One visit to the scanner window does the preview, the drag, an edit in the form and the scan. A
// second visit looks at the page. The area is followed from the pane to the device options, from
// the form back to the pane, and at last into the size of the file.
TEST_F(WholeBatchTest, PreviewLeavesTheBatchAloneAndTheAreaFollowsTheDragAndTheForm) {
    ASSERT_EQ(library_.OpenSource(), 1);
    // The first element is spelled out as std::pair to fix the type of the list; the bare braces
    // after it could not be deduced alone.
    for (const auto& [name, value] : {std::pair{"tl-x", "0"},
                                      {"tl-y", "0"},
                                      {"br-x", "80"},
                                      {"br-y", "100"},
                                      {"resolution", "50"}}) {
        ASSERT_TRUE(library_.SetOption(name, value).ok) << name;
    }
    Field("IDC_BEGINNING_INDEX").setText("1");
    driver_.Answer(QMessageBox::Yes);

    // Starts with an entry that no folder would hold. If the step never ran, the later comparison
    // with an empty list fails instead of passing by accident.
    std::vector<std::string> filesAfterPreview{"(not previewed)"};
    QString countAfterPreview;
    bool previewShown = false;
    std::map<std::string, std::string> areaAfterDrag;
    QRectF paneAfterEdit;
    driver_.Then([&](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        // Returning false leaves the step pending, so it is tried again later. The window must be
        // waiting for the user and not reading, or the buttons would be pressed in the middle of a
        // scan.
        if (scanner == nullptr || !scanner->Waiting() || scanner->Reading()) {
            return false;
        }
        auto& pane = *scanner->findChild<PreviewPane*>();
        // Returns once the preview is read.
        scanner->findChild<QPushButton*>("preview")->click();
        // Read before the scan button is pressed, while a file or a raised count could come from
        // nothing but the preview.
        filesAfterPreview = FolderEntries(folder_.Path());
        countAfterPreview = Label("IDC_IMAGES_WRITTEN");
        previewShown = pane.HasPreview() && !pane.ShowingPage();

        // From outside the area (the glass is 200 mm square), clear of its edges' grips on a
        // narrow pane: a new one.
        Drag(pane, {0.55, 0.25}, {0.75, 0.5});
        for (const char* name : {"tl-x", "tl-y", "br-x", "br-y", "resolution"}) {
            areaAfterDrag[name] = library_.OptionText(name).value_or("");
        }
        // Moves just the left edge. On glass 200 mm wide, 20 mm is the fraction 0.1, while the
        // right edge stays where the drag left it, at 150 mm or 0.75.
        scanner->findChild<QDoubleSpinBox*>("option-tl-x")->setValue(20);
        paneAfterEdit = pane.Area();
        scanner->findChild<QPushButton*>("scan")->click();
        return true;
    });
    QString caption;
    bool pageShown = false;
    driver_.Then([&](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting() || scanner->Reading()) {
            return false;
        }
        pageShown = scanner->findChild<PreviewPane*>()->ShowingPage();
        caption = scanner->findChild<QLabel*>("previewCaption")->text();
        scanner->findChild<QPushButton*>("close")->click();
        return true;
    });
    dialog_.OnScan();

    EXPECT_EQ(driver_.PendingSteps(), 0u);
    EXPECT_EQ(driver_.Unexpected(), 0);
    EXPECT_EQ(filesAfterPreview, std::vector<std::string>{});
    EXPECT_EQ(countAfterPreview, "Images written: 0.");
    EXPECT_TRUE(previewShown);
    // The drag's fractions times 200 mm: 0.55 and 0.75 across give 110 and 150, 0.25 and 0.5 down
    // give 50 and 100. The resolution is included to show that the preview left the user's 50 dpi
    // in place.
    EXPECT_EQ(areaAfterDrag, (std::map<std::string, std::string>{{"tl-x", "110"},
                                                                 {"tl-y", "50"},
                                                                 {"br-x", "150"},
                                                                 {"br-y", "100"},
                                                                 {"resolution", "50"}}));
    EXPECT_NEAR(paneAfterEdit.left(), 0.1, 1e-6);
    EXPECT_NEAR(paneAfterEdit.right(), 0.75, 1e-6);

    // The one page is the area of the form, shown with the name it was written under.
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"p1.tif"});
    // The size is read back from the file, so the caption is held against what was really written
    // and not against a second calculation of the area.
    TIFF* tiff = TIFFOpen(folder_.File("p1.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tiff);
    EXPECT_TRUE(pageShown);
    EXPECT_EQ(
        caption,
        QStringLiteral("Page 1, written as p1.tif: %1 \u00d7 %2 pixels.").arg(width).arg(height));
    // The width runs from the edited 20 mm to the dragged 150 mm. 130 / 25.4 * 50 is 255.9, and
    // the part of a pixel is dropped.
    EXPECT_EQ(width, 255u); // 130 mm at 50 dpi
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "2");
}

TEST_F(WholeBatchTest, ThereIsNoPreviewFromTheDocumentFeeder) {
    ASSERT_EQ(library_.OpenSource(), 1);
    ASSERT_TRUE(library_.SetOption("source", "Automatic Document Feeder").ok);
    Field("IDC_BEGINNING_INDEX").setText("1");
    driver_.Answer(QMessageBox::Yes);
    // Starts as true, the wrong answer, so that the test also fails if the step never gets to look
    // at the button.
    bool previewOffered = true;
    driver_.Then([&](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting() || scanner->Reading()) {
            return false;
        }
        previewOffered = scanner->findChild<QPushButton*>("preview")->isEnabled();
        scanner->findChild<QPushButton*>("close")->click();
        return true;
    });
    dialog_.OnScan();
    EXPECT_FALSE(previewOffered);
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{});
}

// The first question comes before the source is opened and before the scanner window is made, so a
// No has nothing to undo: no source, no window, no file and the same index.
TEST_F(WholeBatchTest, NoToTheFirstFilenameLeavesEverythingAsItWas) {
    Field("IDC_BEGINNING_INDEX").setText("1");
    driver_.Answer(QMessageBox::No);
    dialog_.OnScan();
    EXPECT_EQ(driver_.Captions(),
              std::vector<QString>{ModalDriver::Caption(BatchQuestion::Id::FirstFilename)});
    EXPECT_FALSE(library_.IsSourceOpen());
    EXPECT_EQ(windows_.Window(), nullptr); // the scanner window never opened
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "1");
    EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
}

// Typing leaves a value in the spin box that has not been taken yet, and Escape then closes the
// window. Taking the value makes the window reload its options, which must not reach the device
// once the batch has closed the source.
TEST_F(WholeBatchTest, AValueTakenAsTheScannerWindowClosesDoesNotOutliveTheSource) {
    // The test options include one the device always stores inexactly: taking a value there
    // makes the window reload the device's options.
    ASSERT_EQ(library_.OpenSource(), 1);
    ASSERT_TRUE(library_.SetOption("enable-test-options", "yes").ok);
    Field("IDC_BEGINNING_INDEX").setText("1");
    driver_.Answer(QMessageBox::Yes);
    driver_.Then([](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting()) {
            return false;
        }
        // Typed without leaving the field, then Escape: the value is taken as the window goes.
        auto* spin = window.findChild<QSpinBox*>("option-int-inexact");
        // The lambda returns bool, and gtest's ASSERT macros need a function returning void. Hence
        // EXPECT to report the missing widget and a separate check to avoid using it.
        EXPECT_NE(spin, nullptr);
        if (spin != nullptr) {
            spin->setFocus();
            spin->selectAll();
            QTest::keyClicks(spin, "5");
        }
        QTest::keyClick(window.focusWidget(), Qt::Key_Escape);
        return true;
    });
    dialog_.OnScan();
    EXPECT_FALSE(library_.IsSourceOpen());
    // The dialog's event loop goes on after the batch, with the source closed.
    QTest::qWait(50);
    EXPECT_EQ(driver_.PendingSteps(), 0u);
    EXPECT_EQ(driver_.Unexpected(), 0);
    EXPECT_EQ(Label("IDC_STATUS"), "Status: idling...");

    // The test backend keeps its values for the rest of the process.
    ASSERT_EQ(library_.OpenSource(), 1);
    EXPECT_TRUE(library_.SetOption("enable-test-options", "no").ok);
    library_.CloseSource();
}

// The device is told to report a paper jam, so the first scan fails and brings up the error box.
// Its button for changing settings leads back to the waiting window, where the jam is switched off
// and the resolution changed before scanning again.
TEST_F(WholeBatchTest, ChangeSettingsAfterAnErrorScansWithTheNewSettingsInTheSameBatch) {
    ASSERT_EQ(library_.OpenSource(), 1);
    ASSERT_TRUE(library_.SetOption("read-return-value", "SANE_STATUS_JAMMED").ok);
    Field("IDC_BEGINNING_INDEX").setText("1");
    driver_.Answer(QMessageBox::Yes);
    driver_.PressInScanner("scan");
    driver_.Press("changeSettings");
    bool changed = false;
    driver_.Then([&](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting()) {
            return false;
        }
        // Back in the waiting window: the jam is cleared and the resolution raised.
        auto* status = window.findChild<QComboBox*>("option-read-return-value");
        auto* resolution = window.findChild<QDoubleSpinBox*>("option-resolution");
        EXPECT_NE(status, nullptr);
        EXPECT_NE(resolution, nullptr);
        if (status != nullptr && resolution != nullptr) {
            status->setCurrentIndex(status->findText("Default"));
            // Qt emits activated when a user picks an entry, not when code sets the index. Without
            // emitting it here, a form that listens for the user's choice would not learn of the
            // change.
            emit status->activated(status->currentIndex());
            resolution->setValue(75);
            changed = true;
        }
        window.findChild<QPushButton*>("scan")->click();
        return true;
    });
    driver_.PressInScanner("close");
    dialog_.OnScan();

    EXPECT_TRUE(changed);
    // Exactly two boxes: a new batch would have asked about the first filename again, so the scan
    // after the error belongs to the same one.
    EXPECT_EQ(driver_.Captions(),
              (std::vector<QString>{ModalDriver::Caption(BatchQuestion::Id::FirstFilename),
                                    "Scanner Error"}));
    EXPECT_TRUE(driver_.Boxes()[1].text.contains("Document feeder jammed"));
    EXPECT_TRUE(driver_.Boxes()[1].text.contains("test:0"));
    EXPECT_EQ(driver_.Unexpected(), 0);
    // The page of the same batch, under the first name, at the new resolution.
    EXPECT_EQ(List(), QStringList{"p1.tif"});
    // One page written, one index used: the failed attempt did not consume index 1.
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "2");
    TIFF* tiff = TIFFOpen(folder_.File("p1.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    float resolution = 0;
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution);
    TIFFClose(tiff);
    EXPECT_EQ(resolution, 75.0f);

    // The test backend keeps its values for the rest of the process.
    ASSERT_EQ(library_.OpenSource(), 1);
    EXPECT_TRUE(library_.SetOption("read-return-value", "Default").ok);
    EXPECT_TRUE(library_.SetOption("resolution", "50").ok);
    library_.CloseSource();
}

TEST_F(WholeBatchTest, ABatchOnAnotherScannerShowsThatScannerAndItsOptions) {
    Field("IDC_BEGINNING_INDEX").setText("1");
    QStringList shown;
    // Used as a step in both batches. It appends to the same list, so the four entries come out in
    // order: device and resolution of the first batch, then those of the second.
    const auto look = [&](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting()) {
            return false;
        }
        shown << window.findChild<QLabel*>("device")->text()
              << window.findChild<QDoubleSpinBox*>("option-resolution")->text();
        window.findChild<QPushButton*>("close")->click();
        return true;
    };
    driver_.Answer(QMessageBox::Yes);
    driver_.Then(look);
    dialog_.OnScan();
    // The second device is opened (where the allocator may well put it in the first one's
    // place) and set up before the batch.
    library_.UseDevice("test:1");
    ASSERT_EQ(library_.OpenSource(), 1);
    ASSERT_TRUE(library_.SetOption("resolution", "75").ok);
    driver_.Answer(QMessageBox::Yes);
    driver_.Then(look);
    dialog_.OnScan();

    // The resolutions differ on purpose. Seeing 75 dpi beside test:1 shows that the form was
    // filled from the second device and was not left over from the first.
    EXPECT_EQ(shown,
              (QStringList{"Noname frontend-tester (test:0)", "50 dpi", "test:1", "75 dpi"}));
    EXPECT_EQ(driver_.Unexpected(), 0);
}

// Waits for the scanner window to wait for the user, then runs `act` on it.
ModalDriver::Step WhenScannerWaits(std::function<void(ScannerWindow&)> act) {
    return [act = std::move(act)](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting() || scanner->Reading()) {
            return false;
        }
        act(*scanner);
        return true;
    };
}

// Picks an entry as a user would, by its visible text. A failed ASSERT leaves this function but
// not the calling step, which carries on with the window as it is.
void Choose(QWidget& window, const char* option, const QString& entry) {
    // Looked up afresh: a change may rebuild the form.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* combo = window.findChild<QComboBox*>(option);
    ASSERT_NE(combo, nullptr) << option;
    const int index = combo->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    // Lets work that the change has posted run before the caller looks at the window.
    QCoreApplication::processEvents();
}

// Looks three times, on the glass, on the feeder and on the glass again, so that a window which
// follows the change in one direction but not back is caught.
TEST_F(WholeBatchTest, TheWindowFollowsAChangeOfSourceAtOnce) {
    // The test backend answers a change of source without asking for a reload.
    Field("IDC_BEGINNING_INDEX").setText("1");
    driver_.Answer(QMessageBox::Yes);
    std::vector<std::pair<bool, QString>> seen; // Preview enabled, the hint
    driver_.Then(WhenScannerWaits([&](ScannerWindow& window) {
        const auto look = [&] {
            seen.emplace_back(window.findChild<QPushButton*>("preview")->isEnabled(),
                              window.findChild<QLabel*>("state")->text());
        };
        look();
        Choose(window, "option-source", "Automatic Document Feeder");
        look();
        Choose(window, "option-source", "Flatbed");
        look();
        window.findChild<QPushButton*>("close")->click();
    }));
    dialog_.OnScan();

    EXPECT_EQ(driver_.Unexpected(), 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].first);
    EXPECT_TRUE(seen[0].second.contains("on the glass")) << seen[0].second.toStdString();
    EXPECT_FALSE(seen[1].first);
    EXPECT_TRUE(seen[1].second.contains("document feeder")) << seen[1].second.toStdString();
    EXPECT_TRUE(seen[2].first);
    EXPECT_TRUE(seen[2].second.contains("on the glass")) << seen[2].second.toStdString();
}

TEST_F(WholeBatchTest, EnterInAFieldSetsItsValueAndAccessKeysPressTheButtons) {
    Field("IDC_BEGINNING_INDEX").setText("1");
    driver_.Answer(QMessageBox::Yes);
    QString resolutionAfterEnter;
    bool focusKept = false;
    bool waitingAfterEnter = false;
    QStringList keys;
    driver_.Then(WhenScannerWaits([&](ScannerWindow& window) {
        window.activateWindow();
        // Keyboard focus and access keys depend on the window being the active one, and activation
        // is granted by the window system some time after it is asked for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
        auto* resolution = window.findChild<QDoubleSpinBox*>("option-resolution");
        resolution->setFocus();
        // With the old text selected, the typed 75 replaces it and is not inserted into it.
        resolution->selectAll();
        QTest::keyClicks(resolution, "75");
        QTest::keyClick(resolution, Qt::Key_Return);
        QCoreApplication::processEvents();
        resolutionAfterEnter =
            QString::fromStdString(library_.OptionText("resolution").value_or(""));
        focusKept = window.focusWidget() != nullptr &&
                    window.focusWidget()->objectName() == "option-resolution";
        waitingAfterEnter = window.Waiting() && !window.Reading();
        // Every button has an access key of its own.
        for (const QPushButton* button : window.findChildren<QPushButton*>()) {
            // findChildren also returns buttons nested deeper, such as any inside the form. Those
            // placed directly in the window are the ones compared.
            if (button->parentWidget() == &window) {
                const QString text = button->text();
                const int amp = text.indexOf('&');
                // The access key is the character after the ampersand: "&Scan" yields "s". A
                // button without one gets a marker naming it, which the loop after the batch turns
                // into a failure.
                keys << (amp >= 0 ? text.mid(amp + 1, 1).toLower() : "(none: " + text + ")");
            }
        }
        EXPECT_EQ(ModalDriver::PressAccessKey(window, Qt::Key_S), "&Scan");
    }));
    driver_.Then([](QWidget& window) {
        // Once the page Alt+S scanned is shown.
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        // Waiting was already true when Alt+S was pressed, so that alone would not tell the time
        // before the page from the time after it. The page in the pane does.
        if (scanner == nullptr || !scanner->Waiting() || scanner->Reading() ||
            !scanner->findChild<PreviewPane*>()->ShowingPage()) {
            return false;
        }
        EXPECT_EQ(ModalDriver::PressAccessKey(window, Qt::Key_C), "&Close");
        return true;
    });
    dialog_.OnScan();

    EXPECT_EQ(driver_.Unexpected(), 0);
    EXPECT_EQ(resolutionAfterEnter, "75");
    EXPECT_TRUE(focusKept);
    EXPECT_TRUE(waitingAfterEnter) << "Enter in the field scanned";
    keys.sort();
    // removeDuplicates returns how many entries it took out, so 0 means that no two buttons share
    // a key.
    EXPECT_EQ(keys.removeDuplicates(), 0) << keys.join(' ').toStdString();
    for (const QString& key : keys) {
        EXPECT_FALSE(key.startsWith("(none")) << key.toStdString();
    }
    // The one page, scanned by Alt+S, at the resolution Enter set.
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"p1.tif"});
}

TEST_F(WholeBatchTest, CornersGivenTheWrongWayRoundScanTheAreaTheySpan) {
    ASSERT_EQ(library_.OpenSource(), 1);
    for (const auto& [name, value] : {std::pair{"tl-x", "20"},
                                      {"tl-y", "0"},
                                      {"br-x", "60"},
                                      {"br-y", "40"},
                                      {"resolution", "50"}}) {
        ASSERT_TRUE(library_.SetOption(name, value).ok) << name;
    }
    Field("IDC_BEGINNING_INDEX").setText("1");
    driver_.Answer(QMessageBox::Yes);
    QRectF pane;
    QString message;
    QStringList corners;
    driver_.Then(WhenScannerWaits([&](ScannerWindow& window) {
        // Top-left x beyond bottom-right x.
        auto* left = window.findChild<QDoubleSpinBox*>("option-tl-x");
        // The left corner jumps from 20 to 100, past the right one at 60. The area spanned is then
        // 60 to 100 mm.
        left->setValue(100);
        QCoreApplication::processEvents();
        pane = window.findChild<PreviewPane*>()->Area();
        message = window.findChild<QLabel*>("message")->text();
        // Read from the library and not from the form, to show that the corners were exchanged on
        // the device as well: 60 on the left, 100 on the right.
        for (const char* name : {"tl-x", "br-x"}) {
            corners << QString::fromStdString(library_.OptionText(name).value_or(""));
        }
        window.findChild<QPushButton*>("scan")->click();
    }));
    bool pageShown = false;
    driver_.Then(WhenScannerWaits([&](ScannerWindow& window) {
        pageShown = window.findChild<PreviewPane*>()->ShowingPage();
        window.findChild<QPushButton*>("close")->click();
    }));
    dialog_.OnScan();

    EXPECT_EQ(driver_.Unexpected(), 0);
    EXPECT_EQ(corners, QStringList({"60", "100"}));
    // 60 and 100 mm on glass 200 mm wide.
    EXPECT_NEAR(pane.left(), 0.3, 1e-6);
    EXPECT_NEAR(pane.right(), 0.5, 1e-6);
    EXPECT_TRUE(message.contains("the other way round")) << message.toStdString();
    EXPECT_TRUE(pageShown);
    TIFF* tiff = TIFFOpen(folder_.File("p1.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFClose(tiff);
    // 40 / 25.4 * 50 is 78.7, cut down to whole pixels. A negative width from the corners as typed
    // would have given no page.
    EXPECT_EQ(width, 78u); // 40 mm at 50 dpi
}

// Run at 96 dpi and, as app_layout_at_144_dpi, with QT_FONT_DPI=144.
TEST_F(WholeBatchTest, LayoutNothingMovesWhenTheHintGrowsAndNothingIsClippedAtTheSmallestSize) {
    Field("IDC_BEGINNING_INDEX").setText("1");
    driver_.Answer(QMessageBox::Yes);
    // One measurement of the window: where the options and the pane are, and over how many lines
    // the hint runs at that moment.
    struct Look {
        QRect form;
        QRect pane;
        int hintLines = 0;
    };
    std::vector<Look> looks;
    const auto look = [&](ScannerWindow& window) {
        // Changes of layout are posted and not done at once. Sending them now makes the geometry
        // read below the current one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* hint = window.findChild<QLabel*>("state");
        // Measures the hint wrapped at the label's present width, with a height too large to limit
        // it, and divides by the line spacing. A wrapped height of 30 with a spacing of 15 gives 2
        // lines.
        const int lines =
            hint->fontMetrics()
                .boundingRect(QRect(0, 0, hint->width(), 10000), Qt::TextWordWrap, hint->text())
                .height() /
            hint->fontMetrics().lineSpacing();
        // The geometry taken is that of the widget holding the form, not of the form inside it.
        looks.push_back({window.findChild<OptionForm*>("options")->parentWidget()->geometry(),
                         window.findChild<PreviewPane*>()->geometry(), lines});
    };
    bool captionFits = false;
    bool minimumHolds = false;
    driver_.Then(WhenScannerWaits([&](ScannerWindow& window) {
        look(window);
        window.findChild<QPushButton*>("scan")->click();
    }));
    // After a page the hint says more, and more again with the feeder as the source.
    driver_.Then(WhenScannerWaits([&](ScannerWindow& window) {
        look(window);
        Choose(window, "option-source", "Automatic Document Feeder");
        look(window);
        // At the smallest size the window allows, the pane's caption is whole.
        window.resize(window.minimumSizeHint());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // A minimum size set on the window wins over the hint where it is larger, so the expected
        // size is the larger of the two in both directions.
        minimumHolds = window.size() == window.minimumSizeHint().expandedTo(window.minimumSize());
        auto* caption = window.findChild<QLabel*>("previewCaption");
        // The height the wrapped text needs at this width has to fit into the height the label was
        // given; otherwise the last line would be cut off.
        captionFits = caption->heightForWidth(caption->width()) <= caption->height();
        window.findChild<QPushButton*>("close")->click();
    }));
    dialog_.OnScan();

    EXPECT_EQ(driver_.Unexpected(), 0);
    ASSERT_EQ(looks.size(), 3u);
    for (const Look& later : looks) {
        EXPECT_EQ(later.form, looks[0].form);
        EXPECT_EQ(later.pane, looks[0].pane);
        EXPECT_LE(later.hintLines, 2);
    }
    // The hint did grow: the case is shown.
    EXPECT_EQ(looks[0].hintLines, 1);
    EXPECT_EQ(looks[2].hintLines, 2);
    EXPECT_TRUE(minimumHolds);
    EXPECT_TRUE(captionFits);
}

// Color at 1200 dpi makes the page slow enough to be caught while it is being read. Closing the
// window then has to end the batch with no file left behind and the index unchanged.
TEST_F(WholeBatchTest, TheCloseBoxDuringAPageCancelsItAndClosesTheWindow) {
    ASSERT_EQ(library_.OpenSource(), 1);
    // A page that takes a while.
    ASSERT_TRUE(library_.SetOption("mode", "Color").ok);
    ASSERT_TRUE(library_.SetOption("resolution", "1200").ok);
    Field("IDC_BEGINNING_INDEX").setText("1");
    driver_.Answer(QMessageBox::Yes);
    driver_.PressInScanner("scan");
    driver_.Then([](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        // Unlike the other steps, this one wants the page in progress and waits until Reading is
        // true.
        if (scanner == nullptr || !scanner->Reading()) {
            return false;
        }
        scanner->close();
        return true;
    });
    EXPECT_EQ(dialog_.findChild<QPushButton*>("IDCANCEL")->isEnabled(), true);
    dialog_.OnScan();

    EXPECT_EQ(driver_.PendingSteps(), 0u);
    EXPECT_EQ(driver_.Unexpected(), 0);
    EXPECT_FALSE(windows_.Window()->isVisible());
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{});
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "1");
}

// A small disk of its own for the batch's folder, mounted for one test.
class SmallDisk {
public:
    // Creates the mount point and mounts a tmpfs of 16 KB over it; the parent folder must exist.
    // Mounting needs privileges, so failure is recorded and not thrown, and the tests skip
    // themselves when Mounted is false.
    SmallDisk(const std::string& path, unsigned long flags) : path_(path) {
        std::filesystem::create_directory(path_);
        mounted_ = ::mount("vellory-test", path_.c_str(), "tmpfs", flags, "size=16k") == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(path_.c_str(), MNT_DETACH);
        }
    }
    bool Mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// The disk fills with the page: while the question is up the status line says why, and the
// scanner window says the page was not saved, still when it waits for the next page.
TEST_F(WholeBatchTest, APageNotSavedSaysWhyOnTheStatusLineAndInTheScannerWindow) {
    const std::string disk = folder_.File("disk");
    const SmallDisk small(disk, 0);
    if (!small.Mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    Field("IDC_OUTPUT_DIRECTORY").setText(QString::fromStdString(disk));
    Field("IDC_BEGINNING_INDEX").setText("1");
    QString status;
    QString lineWhileAsked;
    QString hintAfter;
    driver_.Answer(QMessageBox::Yes);
    driver_.PressInScanner("scan");
    // Written out instead of using Answer, because the status line and the scanner window have to
    // be read while the box is still open. The status line is back to idling once the batch is
    // over.
    driver_.Then([&](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        if (box == nullptr) {
            return false;
        }
        EXPECT_EQ(box->windowTitle(), ModalDriver::Caption(BatchQuestion::Id::OutputFailure));
        status = Label("IDC_STATUS");
        lineWhileAsked = windows_.Window()->findChild<QLabel*>("state")->text();
        // Yes goes on with the batch after the failure. The next question then settles which index
        // the following page gets.
        box->button(QMessageBox::Yes)->click();
        return true;
    });
    driver_.Answer(QMessageBox::No); // the same index for the next page
    driver_.Then([&](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting()) {
            return false;
        }
        hintAfter = scanner->findChild<QLabel*>("state")->text();
        scanner->findChild<QPushButton*>("close")->click();
        return true;
    });
    dialog_.OnScan();

    EXPECT_EQ(driver_.PendingSteps(), 0u);
    EXPECT_EQ(driver_.Unexpected(), 0);
    EXPECT_FALSE(windows_.Window()->isVisible());
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "1");

    EXPECT_EQ(status, "Status: cannot write \"p1.tif\": No space left on device");
    EXPECT_EQ(lineWhileAsked, "Page 1 was not saved: No space left on device.");
    // Scanned, and said not to be saved, as the window waits for the next page.
    EXPECT_TRUE(hintAfter.startsWith("Pages scanned: 1. " + lineWhileAsked))
        << hintAfter.toStdString();
    // The page counts as scanned in the window but not as written in the dialog: the count stays
    // 0, the index stays 1, and no partial file remains on the disk.
    EXPECT_EQ(Label("IDC_STATUS"), "Status: idling...");
    EXPECT_EQ(Label("IDC_IMAGES_WRITTEN"), "Images written: 0.");
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "1");
    EXPECT_EQ(FolderEntries(disk), std::vector<std::string>{});
}

// No name in a read-only folder can be written: the status line says why, and the batch ends
// after the one question, Yes as well as No, with the index where it was.
TEST_F(WholeBatchTest, AReadOnlyFolderEndsTheBatchAtTheFirstQuestion) {
    const std::string disk = folder_.File("disk");
    const SmallDisk small(disk, MS_RDONLY);
    if (!small.Mounted()) {
        GTEST_SKIP() << "cannot mount a read-only tmpfs here";
    }
    Field("IDC_OUTPUT_DIRECTORY").setText(QString::fromStdString(disk));
    Field("IDC_BEGINNING_INDEX").setText("5");
    QString status;
    driver_.Answer(QMessageBox::Yes);
    driver_.Then([&](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        if (box == nullptr) {
            return false;
        }
        status = Label("IDC_STATUS");
        box->button(QMessageBox::Yes)->click();
        return true;
    });
    dialog_.OnScan();

    EXPECT_EQ(driver_.PendingSteps(), 0u);
    EXPECT_EQ(driver_.Unexpected(), 0);
    EXPECT_EQ(status, "Status: cannot write \"p5.tif\": Read-only file system");
    EXPECT_EQ(Field("IDC_BEGINNING_INDEX").text(), "5");
    EXPECT_EQ(Label("IDC_STATUS"), "Status: idling...");
    EXPECT_EQ(windows_.Window(), nullptr); // the scanner was never asked for a page
}

TEST_F(WholeBatchTest, AMissingFolderIsCreatedOnYesAndTheBatchScansIntoIt) {
    // Two levels are missing, scans and today inside it, so one Yes has to create both.
    const std::string folder = folder_.File("scans/today");
    Field("IDC_OUTPUT_DIRECTORY").setText(QString::fromStdString(folder));
    Field("IDC_BEGINNING_INDEX").setText("1");
    driver_.Answer(QMessageBox::Yes);
    driver_.Answer(QMessageBox::Yes);
    driver_.PressInScanner("scan");
    driver_.PressInScanner("close");
    dialog_.OnScan();

    EXPECT_EQ(driver_.PendingSteps(), 0u);
    // The question about the folder comes second, after the one about the first filename, and
    // names the folder's whole path.
    ASSERT_EQ(driver_.Boxes().size(), 2u);
    const ModalDriver::Box& create = driver_.Boxes()[1];
    EXPECT_EQ(create.caption, ModalDriver::Caption(BatchQuestion::Id::CreateFolder));
    EXPECT_EQ(create.text, Said(BatchQuestion::Id::CreateFolder, folder));
    EXPECT_EQ(create.icon, QMessageBox::Question);
    EXPECT_EQ(create.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"p1.tif"});
    EXPECT_EQ(List(), QStringList{"p1.tif"});
}

} // namespace
} // namespace vellory::test
