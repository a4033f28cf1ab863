/*
 * Runs the scan dialog's batch against a scripted scanner library and checks it from the inside:
 * what is painted while the batch holds the event loop, and what happens when Scan is asked for
 * again meanwhile. The fixture fills in a temporary folder, a filename pattern and the first
 * index. A test then queues images on the library and answers on the modal driver before it calls
 * OnScan, because that call returns with the batch already over. The onAcquire hook and the paint
 * recorders are therefore the way to see states in between.
 */
#include "app/CScanDlg.h"
#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"
#include "tests/app/ModalDriver.h"
#include "tests/app/QtPrinters.h"
#include "tests/support/ProbingLibrary.h"
#include "tests/support/TempDir.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vellory::test {
namespace {

// Records what a widget showed each time it was painted.
class PaintRecorder : public QObject {
public:
    // Destroying the recorder ends its event filter, so it can live on a test's stack while the
    // dialog outlives it.
    PaintRecorder(QWidget& widget, std::function<QString()> shown) : shown_(std::move(shown)) {
        widget.installEventFilter(this);
    }
    const QStringList& Painted() const { return painted_; }

protected:
    // The filter runs before the widget handles the event, so the text noted is the one about to
    // be drawn. Returning false passes the event on; true would suppress the painting itself.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted_ << shown_();
        }
        return false;
    }

private:
    std::function<QString()> shown_;
    QStringList painted_;
};

class ScanCommandTest : public ::testing::Test {
protected:
    ScanCommandTest() : dialog_(library_, store_) {
        dialog_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
        Field("IDC_OUTPUT_DIRECTORY").setText(QString::fromStdString(folder_.Path()));
        Field("IDC_FILENAME_PRINTF").setText("page%d.tif");
        Field("IDC_BEGINNING_INDEX").setText("1");
    }

    QLineEdit& Field(const char* name) { return *dialog_.findChild<QLineEdit*>(name); }
    QLabel& Label(const char* name) { return *dialog_.findChild<QLabel*>(name); }
    QListWidget& List() { return *dialog_.findChild<QListWidget*>("IDC_FILE_LIST"); }

    // Members are built in this order: store_ is made from values_, and dialog_ from library_ and
    // store_, so dialog_ has to stay last.
    TempDir folder_;
    QSettingsValueStore values_;
    SettingsStore store_{values_};
    ProbingLibrary library_;
    ModalDriver driver_;
    CScanDlg dialog_;
};

TEST_F(ScanCommandTest, StatusCountAndListArePaintedWhileTheBatchRuns) {
    QLabel& status = Label("IDC_STATUS");
    QLabel& count = Label("IDC_IMAGES_WRITTEN");
    PaintRecorder statusPaints(status, [&] { return status.text(); });
    PaintRecorder countPaints(count, [&] { return count.text(); });
    // An item view paints on its viewport, so the filter goes there and not on the list widget.
    PaintRecorder listPaints(*List().viewport(), [&] { return QString::number(List().count()); });
    QPushButton& exit = *dialog_.findChild<QPushButton*>("IDCANCEL");
    std::vector<bool> exitEnabled;
    library_.onAcquire = [&] { exitEnabled.push_back(exit.isEnabled()); };
    library_.Deliver(FakeScannerLibrary::Image{});
    library_.Deliver(FakeScannerLibrary::Image{});
    driver_.Answer(QMessageBox::Yes);

    dialog_.OnScan();

    // Nothing returns to the event loop between the pages of this batch: what was painted of
    // the intermediate states was painted at once.
    const QString path = QString::fromStdString(folder_.File("page1.tif"));
    EXPECT_TRUE(statusPaints.Painted().contains("Status: scanning..."));
    EXPECT_TRUE(statusPaints.Painted().contains("Status: writing \"" + path + "\"..."));
    EXPECT_TRUE(countPaints.Painted().contains("Images written: 1."));
    EXPECT_TRUE(countPaints.Painted().contains("Images written: 2."));
    EXPECT_TRUE(listPaints.Painted().contains("1"));
    // Two images take three acquisitions, the third one bringing no image, and Exit is disabled at
    // all three.
    EXPECT_EQ(exitEnabled, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(exit.isEnabled());
    EXPECT_EQ(status.text(), "Status: idling...");
    EXPECT_EQ(driver_.Captions(),
              std::vector<QString>{ModalDriver::Caption(BatchQuestion::Id::FirstFilename)});
}

TEST_F(ScanCommandTest, ScanDoesNotStartASecondBatchWhileOneRuns) {
    int nested = 0;
    library_.onAcquire = [&] {
        ++nested;
        dialog_.OnScan();
        dialog_.findChild<QPushButton*>("IDC_SCAN")->click();
    };
    library_.Deliver(FakeScannerLibrary::Image{});
    driver_.Answer(QMessageBox::Yes);

    dialog_.OnScan();

    EXPECT_EQ(nested, 2); // one image, then the closed window
    EXPECT_EQ(driver_.Captions(),
              std::vector<QString>{ModalDriver::Caption(BatchQuestion::Id::FirstFilename)});
    const std::vector<std::string>& calls = library_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenSource()"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CloseSource()"), 1);
    EXPECT_EQ(Label("IDC_IMAGES_WRITTEN").text(), "Images written: 1.");

    // Over, it runs again.
    driver_.Answer(QMessageBox::No);
    // The answer No still counts as a second caption, which shows that the running state was reset
    // and a new batch got as far as its question.
    dialog_.OnScan();
    EXPECT_EQ(driver_.Captions().size(), 2u);
}

} // namespace
} // namespace vellory::test
