// The desktop program with a scanner that stops answering in the middle of a page, and whose
// cancel never ends either (a preloaded fault, tests/support/SaneFaults.cpp: SANE's test backend
// does the same now and then, and USB scanners can). The user scans, presses Cancel, is offered
// to leave the scanner, leaves it, and quits: main() returns as the program's own does, and the
// test is this process's exit status.
#include "app/CScanApp.h"
#include "tests/support/SaneConfig.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    vellory::test::TempDir home;
    vellory::test::SaneConfig::Write(home.File("sane"), {"test"});
    ::setenv("SANE_CONFIG_DIR", home.File("sane").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::filesystem::create_directories(home.File("pages"));

    vellory::CScanApp app(argc, argv);
    enum class Step { StartBatch, ConfirmName, PressScan, PressCancel, LeaveScanner, Quit, Done };
    Step step = Step::StartBatch;
    QString offer;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* box = qobject_cast<QMessageBox*>(modal);
        const auto button = [modal](const char* name) {
            return modal != nullptr ? modal->findChild<QPushButton*>(name) : nullptr;
        };
        switch (step) {
        case Step::StartBatch:
            if (QPushButton* scan = button("IDC_SCAN")) {
                modal->findChild<QLineEdit*>("IDC_OUTPUT_DIRECTORY")
                    ->setText(QString::fromStdString(home.File("pages")));
                modal->findChild<QLineEdit*>("IDC_FILENAME_PRINTF")->setText("p%d.tif");
                modal->findChild<QLineEdit*>("IDC_BEGINNING_INDEX")->setText("1");
                step = Step::ConfirmName;
                // The batch runs inside the click: click from the event loop.
                QTimer::singleShot(0, scan, &QPushButton::click);
            }
            break;
        case Step::ConfirmName:
            if (box != nullptr) {
                step = Step::PressScan;
                box->button(QMessageBox::Yes)->click();
            }
            break;
        case Step::PressScan:
            if (QPushButton* scan = button("scan"); scan != nullptr && scan->isEnabled()) {
                step = Step::PressCancel;
                QTimer::singleShot(0, scan, &QPushButton::click);
            }
            break;
        case Step::PressCancel:
            if (QPushButton* cancel = button("cancel"); cancel != nullptr && cancel->isEnabled()) {
                step = Step::LeaveScanner;
                cancel->click();
            }
            break;
        case Step::LeaveScanner:
            if (box != nullptr && box->objectName() == QLatin1String("ScannerNotResponding")) {
                offer = box->text();
                step = Step::Quit;
                box->findChild<QPushButton*>("closeScanner")->click();
            }
            break;
        case Step::Quit:
            // Once the batch is over: the status line idles and Exit is enabled again.
            if (QPushButton* exit = button("IDCANCEL");
                exit != nullptr && exit->isEnabled() &&
                modal->findChild<QLabel*>("IDC_STATUS")->text() == "Status: idling...") {
                step = Step::Done;
                static_cast<QDialog*>(modal)->reject();
            }
            break;
        case Step::Done:
            break;
        }
    });
    driver.start();
    QTimer::singleShot(60000, [&] {
        std::fprintf(stderr, "stuck at step %d\n", static_cast<int>(step));
        std::_Exit(3);
    });
    app.InitInstance();
    if (step != Step::Done) {
        std::fputs("the main dialog closed before the steps were done\n", stderr);
        return 2;
    }
    if (!offer.startsWith("The scanner has not stopped page 1 since Cancel was pressed.")) {
        std::fprintf(stderr, "unexpected offer: %s\n", offer.toUtf8().constData());
        return 2;
    }
    if (!std::filesystem::is_empty(home.File("pages"))) {
        std::fputs("a file was left in the output folder\n", stderr);
        return 2;
    }
    return 0;
}
