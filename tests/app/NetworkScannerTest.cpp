// The desktop program's windows on a scanner reached through saned on a loopback address: the
// option form rebuilt after a reload, which the net backend allows only once the descriptors are
// fetched again, and the password dialog for a server that asks.
#include "app/CScanDlg.h"
#include "app/CredentialsDialog.h"
#include "app/QtScannerWindows.h"
#include "app/ScannerWindow.h"
#include "sane/SaneScannerLibrary.h"
#include "sane/ScannerWindowState.h"
#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"
#include "tests/app/ModalDriver.h"
#include "tests/app/QtPrinters.h"
#include "tests/support/FileContents.h"
#include "tests/support/SanedServer.h"
#include "tests/support/TempDir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>

namespace vellory::test {
namespace {

// Kills the server's process for this client, as a crash or a restart of the server would, and
// waits until its end of the connection is closed.
void CutTheConnection(const SanedServer& server) {
    for (const pid_t connection : server.Connections()) {
        ::kill(connection, SIGKILL);
    }
    for (int i = 0; i < 500 && !server.Connections().empty(); ++i) {
        QTest::qWait(10);
    }
}

class NetworkScannerWindows : public testing::Test {
protected:
    explicit NetworkScannerWindows(std::vector<std::string> users = {}) : server_(users) {
        // The net backend connects to the host the device name gives; the process's SANE
        // configuration (read once per process) needs no entry for it.
        library_.UseDevice(server_.Device());
        owner_.resize(300, 200);
        owner_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&owner_));
    }
    ~NetworkScannerWindows() override { library_.CloseSource(); }

    void SetUp() override { ASSERT_TRUE(server_.Running()) << server_.Log(); }

    static QString EditorName(const char* option) {
        return QStringLiteral("option-") + QLatin1String(option);
    }

    // A step: once the scanner window waits, the server's end of the connection goes and the
    // user presses Scan.
    bool CutThenScan(QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        if (scanner == nullptr || !scanner->Waiting()) {
            return false;
        }
        CutTheConnection(server_);
        window.findChild<QPushButton*>(QStringLiteral("scan"))->click();
        return true;
    }

    SanedServer server_;
    QWidget owner_;
    QtScannerWindows windows_;
    SaneScannerLibrary library_{windows_};
    ModalDriver driver_;
    std::vector<QString> boxes_; // caption|text of each message box a step answered
};

TEST_F(NetworkScannerWindows, TheOptionFormRebuildsAfterAChangeThatReloadsTheOthers) {
    ASSERT_EQ(library_.OpenSource(), 1) << library_.SourceError();
    ASSERT_TRUE(library_.SetOption("mode", "Gray").ok);
    bool rebuilt = false;
    driver_.Then([&](QWidget& window) {
        auto* mode = window.findChild<QComboBox*>(EditorName("mode"));
        if (mode == nullptr || !qobject_cast<ScannerWindow*>(&window)->Waiting()) {
            return false;
        }
        EXPECT_EQ(window.findChild<QWidget*>(EditorName("three-pass")), nullptr);
        const int colour = mode->findText(QStringLiteral("Color"));
        mode->setCurrentIndex(colour);
        emit mode->activated(colour); // as a user's choice from the list
        return true;
    });
    // In colour the test device offers three-pass scanning: there after the reload.
    driver_.Then([&](QWidget& window) {
        if (window.findChild<QWidget*>(EditorName("three-pass")) == nullptr) {
            return false;
        }
        rebuilt = true;
        EXPECT_NE(window.findChild<QWidget*>(EditorName("resolution")), nullptr);
        window.findChild<QPushButton*>(QStringLiteral("close"))->click();
        return true;
    });

    ScannerWindowState state;
    EXPECT_EQ(windows_.WaitForScan(&owner_, *library_.Device(), state),
              ScannerWindows::WaitChoice::Close);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(library_.OptionText("mode"), "Color");
}

// The connection breaks while the scanner window waits; Scan finds it gone. Retry opens the
// scanner again and the page comes; the next time Stop ends the batch with the window closed.
TEST_F(NetworkScannerWindows, ALostConnectionIsRetriedByReopeningOrStopped) {
    ASSERT_EQ(library_.OpenSource(), 1) << library_.SourceError();
    ASSERT_EQ(library_.SetMultiTransfer(1), 1);
    const auto cutThenScan = [this](QWidget& window) { return CutThenScan(window); };
    const auto answer = [&](int key) {
        return [&, key](QWidget& window) {
            auto* box = qobject_cast<QMessageBox*>(&window);
            if (box == nullptr) {
                return false;
            }
            boxes_.push_back(box->windowTitle() + "|" + box->text());
            EXPECT_FALSE(ModalDriver::PressAccessKey(*box, static_cast<Qt::Key>(key)).isEmpty());
            return true;
        };
    };
    driver_.Then(cutThenScan);
    driver_.Then(answer(Qt::Key_R));
    const ImageHandle page = library_.AcquireImage(&owner_);
    ASSERT_NE(page, 0u);
    EXPECT_GT(library_.QueryWidth(page), 0);
    library_.FreeImage(page);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].startsWith("Connection Lost|Scanning page 1 failed: The connection to "
                                     "the scanner was lost."))
        << boxes_[0].toStdString();

    driver_.Then(cutThenScan);
    driver_.Then(answer(Qt::Key_S));
    EXPECT_EQ(library_.AcquireImage(&owner_), 0u);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(boxes_[1].startsWith("Connection Lost|Scanning page 2 failed:"))
        << boxes_[1].toStdString();
    EXPECT_FALSE(windows_.Window()->isVisible());
    EXPECT_EQ(library_.SourceState(), ScannerLibrary::kSourceOpen);
    EXPECT_EQ(driver_.PendingSteps(), 0u);
    EXPECT_EQ(driver_.Unexpected(), 0);
}

// What was set before the connection went is set again on the scanner opened anew (a fresh
// connection to saned starts from the scanner's own values): the retried page comes in the mode,
// depth and resolution chosen, though the connection went before Scan was pressed.
TEST_F(NetworkScannerWindows, ARetriedPageKeepsTheSettingsMadeBeforeTheConnectionWent) {
    ASSERT_EQ(library_.OpenSource(), 1) << library_.SourceError();
    ASSERT_EQ(library_.SetMultiTransfer(1), 1);
    for (const auto& [name, text] :
         OptionTexts{{"mode", "Color"}, {"depth", "16"}, {"resolution", "150"}}) {
        ASSERT_TRUE(library_.SetOption(name, text).ok) << name;
    }
    driver_.Then([this](QWidget& window) { return CutThenScan(window); });
    driver_.Then([&](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        if (box == nullptr) {
            return false;
        }
        EXPECT_FALSE(ModalDriver::PressAccessKey(*box, Qt::Key_R).isEmpty());
        return true;
    });
    const ImageHandle page = library_.AcquireImage(&owner_);
    ASSERT_NE(page, 0u);
    EXPECT_EQ(library_.QueryDepth(page), 48);
    EXPECT_EQ(library_.QueryXResolution(page), 150);
    library_.FreeImage(page);
    EXPECT_EQ(library_.OptionText("mode"), "Color");
    EXPECT_EQ(driver_.PendingSteps(), 0u);
    EXPECT_EQ(driver_.Unexpected(), 0);
}

class PasswordDialog : public NetworkScannerWindows {
protected:
    PasswordDialog() : NetworkScannerWindows({"alice:s3cret:test"}) {}

    void Answer(const QString& user, const QString& password, bool ok) {
        driver_.Then([=, this](QWidget& window) {
            auto* dialog = qobject_cast<CredentialsDialog*>(&window);
            if (dialog == nullptr) {
                return false;
            }
            EXPECT_TRUE(dialog->findChildren<QLabel*>().front()->text().contains(
                QString::fromStdString("net:" + server_.Address() + ":test")));
            auto* passwordField = dialog->findChild<QLineEdit*>(QStringLiteral("password"));
            EXPECT_EQ(passwordField->echoMode(), QLineEdit::Password);
            dialog->findChild<QLineEdit*>(QStringLiteral("user"))->setText(user);
            passwordField->setText(password);
            ok ? dialog->accept() : dialog->reject();
            return true;
        });
    }
};

TEST_F(PasswordDialog, TheRightPasswordOpensTheScanner) {
    Answer(QStringLiteral("alice"), QStringLiteral("s3cret"), true);
    EXPECT_EQ(library_.OpenSource(), 1) << library_.SourceError();
    EXPECT_EQ(driver_.PendingSteps(), 0u);
}

// A refused password is asked again, saying which try it is, with the user name kept; three
// refusals in all, or a Cancel, open nothing and ask no more.
TEST_F(PasswordDialog, ARefusedPasswordIsAskedAgainThreeTimesInAllUntilCancel) {
    std::vector<QString> tries;
    std::vector<QString> users;
    const auto answer = [&](const QString& password, bool ok) {
        driver_.Then([&, password, ok](QWidget& window) {
            auto* dialog = qobject_cast<CredentialsDialog*>(&window);
            if (dialog == nullptr) {
                return false;
            }
            const auto* again = dialog->findChild<QLabel*>(QStringLiteral("tryAgain"));
            tries.push_back(again != nullptr ? again->text() : QString());
            auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("user"));
            users.push_back(user->text());
            if (user->text().isEmpty()) {
                user->setText(QStringLiteral("alice"));
            }
            EXPECT_TRUE(
                dialog->findChild<QLineEdit*>(QStringLiteral("password"))->text().isEmpty());
            dialog->findChild<QLineEdit*>(QStringLiteral("password"))->setText(password);
            ok ? dialog->accept() : dialog->reject();
            return true;
        });
    };
    for (int i = 0; i < 3; ++i) {
        answer(QStringLiteral("wrong"), true);
    }
    EXPECT_EQ(library_.OpenSource(), 0);
    EXPECT_NE(library_.SourceError().find("Access to resource has been denied"), std::string::npos)
        << library_.SourceError();
    EXPECT_EQ(driver_.PendingSteps(), 0u);
    EXPECT_EQ(tries,
              (std::vector<QString>{
                  QString(), "The user name or password was not accepted. Try again (2 of 3).",
                  "The user name or password was not accepted. Try again (3 of 3)."}));
    // The name typed is offered again for the rest of the run; the password never is.
    EXPECT_EQ(users, (std::vector<QString>{"", "alice", "alice"}));

    tries.clear();
    answer(QStringLiteral("wrong"), true);
    answer(QStringLiteral("s3cret"), false);
    EXPECT_EQ(library_.OpenSource(), 0);
    EXPECT_EQ(tries.size(), 2u) << "Cancel asks no more";

    answer(QStringLiteral("wrong"), true);
    answer(QStringLiteral("s3cret"), true);
    EXPECT_EQ(library_.OpenSource(), 1) << library_.SourceError();
    EXPECT_EQ(driver_.PendingSteps(), 0u);
}

// The same through the desktop program's batch: the first name is confirmed, the server asks as
// the source opens, and what the user answers decides the batch. A source that did not open asks
// no question about a file, not even one that is there: the "No Scanner" message ends the batch.
struct PasswordBatchCase {
    const char* name;
    std::vector<std::optional<const char*>> passwords; // nullopt: Cancel
    bool firstFileThere;
    std::vector<QString> captions; // of the message boxes
    bool written;
};

void PrintTo(const PasswordBatchCase& c, std::ostream* os) {
    *os << c.name;
}

class PasswordBatch : public testing::TestWithParam<PasswordBatchCase> {
protected:
    PasswordBatch() : library_(windows_), dialog_(library_, store_) {
        library_.UseDevice(server_.Device());
        dialog_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
        Field("IDC_OUTPUT_DIRECTORY").setText(QString::fromStdString(folder_.Path()));
        Field("IDC_FILENAME_PRINTF").setText("p%d.tif");
        Field("IDC_BEGINNING_INDEX").setText("1");
    }
    void SetUp() override { ASSERT_TRUE(server_.Running()) << server_.Log(); }

    QLineEdit& Field(const char* name) { return *dialog_.findChild<QLineEdit*>(name); }

    SanedServer server_{{"alice:s3cret:test"}};
    TempDir folder_;
    QSettingsValueStore values_;
    SettingsStore store_{values_};
    QtScannerWindows windows_;
    SaneScannerLibrary library_;
    ModalDriver driver_;
    CScanDlg dialog_;
};

TEST_P(PasswordBatch, DecidesTheBatchBeforeAnyFileQuestion) {
    const PasswordBatchCase& c = GetParam();
    if (c.firstFileThere) {
        std::ofstream(folder_.File("p1.tif")) << "kept";
    }
    driver_.Answer(QMessageBox::Yes);
    for (const std::optional<const char*>& password : c.passwords) {
        driver_.Then([password](QWidget& window) {
            auto* dialog = qobject_cast<CredentialsDialog*>(&window);
            if (dialog == nullptr) {
                return false;
            }
            dialog->findChild<QLineEdit*>(QStringLiteral("user"))->setText("alice");
            dialog->findChild<QLineEdit*>(QStringLiteral("password"))
                ->setText(QString::fromUtf8(password.value_or("")));
            password ? dialog->accept() : dialog->reject();
            return true;
        });
    }
    if (c.written) {
        driver_.PressInScanner("scan");
        driver_.PressInScanner("close");
    } else {
        driver_.Answer(QMessageBox::Ok); // No Scanner
    }

    dialog_.OnScan();

    EXPECT_EQ(driver_.PendingSteps(), 0u);
    EXPECT_EQ(driver_.Unexpected(), 0);
    EXPECT_EQ(driver_.Captions(), c.captions);
    if (!c.written) {
        EXPECT_TRUE(driver_.Boxes().back().text.contains("Access to resource has been denied"))
            << driver_.Boxes().back().text.toStdString();
    }
    EXPECT_EQ(FolderEntries(folder_.Path()), c.written || c.firstFileThere
                                                 ? std::vector<std::string>{"p1.tif"}
                                                 : std::vector<std::string>{});
    if (c.firstFileThere) {
        EXPECT_EQ(FileText(folder_.File("p1.tif")), "kept");
    }
    EXPECT_EQ(dialog_.findChild<QLabel*>("IDC_IMAGES_WRITTEN")->text(),
              c.written ? "Images written: 1." : "Images written: 0.");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PasswordBatch,
    testing::Values(
        PasswordBatchCase{"WrongThenRightScans",
                          {"wrong", "s3cret"},
                          false,
                          {ModalDriver::Caption(BatchQuestion::Id::FirstFilename)},
                          true},
        PasswordBatchCase{"ThreeWrongEndTheBatch",
                          {"wrong", "wrong", "wrong"},
                          false,
                          {ModalDriver::Caption(BatchQuestion::Id::FirstFilename), "No Scanner"},
                          false},
        PasswordBatchCase{"CancelAsksAboutNoFile",
                          {std::nullopt},
                          true,
                          {ModalDriver::Caption(BatchQuestion::Id::FirstFilename), "No Scanner"},
                          false}),
    [](const testing::TestParamInfo<PasswordBatchCase>& info) { return info.param.name; });

} // namespace
} // namespace vellory::test
