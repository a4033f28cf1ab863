// The desktop program's Select Source where SANE cannot start. This program puts a failing
// sane_init in place of libsane's (SANE's state is per process, hence a program of its own); the
// rest is the real library and the real dialog.
#include "app/QtScannerWindows.h"
#include "app/SourceChooserDialog.h"
#include "sane/SaneScannerLibrary.h"
#include "sane/SavedSource.h"
#include "tests/app/ModalDriver.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <sane/sane.h>

extern "C" SANE_Status sane_init(SANE_Int* version, SANE_Auth_Callback) {
    if (version != nullptr) {
        *version = 0;
    }
    return SANE_STATUS_IO_ERROR;
}

namespace vellory::test {
namespace {

// Not an empty list without a word: the dialog says that SANE did not start, offers nothing to
// select, and Close (or Escape) leaves it with the choice as it was.
TEST(SelectSourceWithoutSane, SaysWhyNothingIsListedAndCloses) {
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QtScannerWindows windows;
    SaneScannerLibrary library(windows);
    ModalDriver driver;
    const std::vector<const char*> keys = {"close button", "escape"};
    for (const char* leave : keys) {
        bool shown = false;
        driver.Then([&](QWidget& window) {
            auto* chooser = qobject_cast<SourceChooserDialog*>(&window);
            if (chooser == nullptr || chooser->Searching()) {
                return false;
            }
            shown = true;
            auto* status = chooser->findChild<QLabel*>(QStringLiteral("status"));
            EXPECT_TRUE(status->isVisible());
            EXPECT_EQ(status->text(), "The scanner interface SANE could not start: Error during "
                                      "device I/O.");
            EXPECT_FALSE(chooser->findChild<QTreeWidget*>(QStringLiteral("devices"))->isVisible());
            std::vector<QString> buttons;
            QPushButton* close = nullptr;
            for (QPushButton* button : chooser->findChildren<QPushButton*>()) {
                if (button->isVisible()) {
                    buttons.push_back(button->text());
                    close = button;
                }
            }
            EXPECT_EQ(buttons, std::vector<QString>{"&Close"});
            if (std::string(leave) == "escape" || close == nullptr) {
                QTest::keyClick(chooser, Qt::Key_Escape);
            } else {
                close->click();
            }
            return true;
        });
        EXPECT_EQ(library.SelectSource(&owner), 0) << leave;
        EXPECT_TRUE(shown) << leave;
        EXPECT_EQ(SavedSource::Load().ValueOr(""), "") << leave;
    }
    EXPECT_EQ(driver.PendingSteps(), 0u);
    EXPECT_EQ(driver.Unexpected(), 0);
}

} // namespace
} // namespace vellory::test
