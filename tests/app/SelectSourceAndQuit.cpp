// The desktop program's whole life on a SANE that loads real backends beside the test device, as
// a user's does: it starts, Select Source searches every backend and the user picks a scanner,
// and the program quits. main() returns as the program's own does, so static destruction runs
// after it: the test is this process's exit status (a backend's crash as SANE ends fails it).
#include "app/CScanApp.h"
#include "app/SourceChooserDialog.h"
#include "sane/SavedSource.h"
#include "tests/support/SaneConfig.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    vellory::test::TempDir home;
    std::vector<std::string> backends = {"test"};
    for (const std::string& backend : vellory::test::SaneConfig::UsbOnlyBackends()) {
        backends.push_back(backend);
    }
    vellory::test::SaneConfig::Write(home.File("sane"), backends);
    ::setenv("SANE_CONFIG_DIR", home.File("sane").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    vellory::CScanApp app(argc, argv);
    enum class Step { PressSelectSource, ChooseTheFirst, Quit, Done };
    Step step = Step::PressSelectSource;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        switch (step) {
        case Step::PressSelectSource:
            if (auto* dialog =
                    modal ? modal->findChild<QPushButton*>("IDC_SELECT_SOURCE") : nullptr) {
                step = Step::ChooseTheFirst;
                // The chooser runs modally inside the click: click from the event loop.
                QTimer::singleShot(0, dialog, &QPushButton::click);
            }
            break;
        case Step::ChooseTheFirst:
            // Once the search has ended and its result is listed, with a device selected.
            if (auto* chooser = qobject_cast<vellory::SourceChooserDialog*>(modal);
                chooser && !chooser->Searching() &&
                chooser->findChild<QTreeWidget*>("devices")->currentItem() != nullptr) {
                step = Step::Quit;
                chooser->accept();
            }
            break;
        case Step::Quit:
            if (modal && modal->objectName() == QLatin1String("IDD_MAIN_DIALOG")) {
                step = Step::Done;
                static_cast<QDialog*>(modal)->reject();
            }
            break;
        case Step::Done:
            break;
        }
    });
    driver.start();
    QTimer::singleShot(60000, [] {
        std::fputs("the program did not get through Select Source in time\n", stderr);
        std::_Exit(3);
    });
    app.InitInstance();
    if (step != Step::Done) {
        std::fputs("the main dialog closed before the steps were done\n", stderr);
        return 2;
    }
    if (vellory::SavedSource::Load().ValueOr("") != "test:0") {
        std::fputs("Select Source did not save the scanner chosen\n", stderr);
        return 2;
    }
    return 0;
}
