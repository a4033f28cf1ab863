/*
 * Checks which folder a path field offers to a chooser, and what the field shows, selects and
 * focuses afterwards. The fixture puts a lambda in place of the folder chooser: it stores each
 * offered folder in offered_ and returns answer_, so a test sets answer_ before it clicks the
 * button or types the shortcut and then reads offered_ and the field. The table test needs no
 * window, as it calls the static conversion directly.
 */
#include "app/PathEdit.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace vellory::test {
namespace {

TEST(PathEditPreselection, TakesTheFieldAsAnAbsolutePath) {
    const QString here = QDir::currentPath();
    // Empty text and a path with two leading slashes give no folder. A folder need not exist to be
    // given, and ".." is resolved: "/srv/old/../scans" becomes "/srv/scans".
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {"", ""},
        {"//server/share/scans", ""},
        {"/srv/scans", "/srv/scans"},
        {"/srv/scans/", "/srv/scans"},
        {"/srv/old/../scans", "/srv/scans"},
        {"scans/today", here + "/scans/today"},
        {".", here},
        {"/no/such/folder", "/no/such/folder"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathEdit::Preselection(c.text), c.expected) << c.text.toStdString();
    }
}

// The path box beside another field, with a chooser that records what it was offered.
class PathEditTest : public ::testing::Test {
protected:
    PathEditTest() {
        auto* layout = new QVBoxLayout(&window_);
        layout->addWidget(&other_);
        layout->addWidget(&path_);
        path_.SetFolderChooser([this](QWidget* parent, const QString& preselected) {
            offered_.push_back(preselected);
            EXPECT_EQ(parent, &window_);
            return answer_;
        });
        window_.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
        other_.setFocus();
    }

    // Declared before the two fields on purpose: the layout makes them its children, and members
    // are destroyed in reverse order, so they leave the window before it would delete them itself.
    QWidget window_;
    QLineEdit other_;
    PathEdit path_;
    std::vector<QString> offered_;
    // Empty stands for a cancelled chooser, which is also the state a test starts with.
    std::optional<QString> answer_;
};

TEST_F(PathEditTest, TheWholeTextIsSelectedWhenTheFieldTakesTheFocus) {
    path_.setText("/srv/scans");
    path_.setCursorPosition(3);
    QTest::keyClick(&other_, Qt::Key_Tab);
    ASSERT_TRUE(path_.hasFocus());
    EXPECT_EQ(path_.selectedText(), "/srv/scans");
}

TEST_F(PathEditTest, TheButtonOpensTheChooserAndAChosenFolderReplacesTheText) {
    path_.setText("/srv/scans");
    answer_ = "/home/user/chosen";
    QTest::mouseClick(&path_.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(offered_, (std::vector<QString>{"/srv/scans"}));
    EXPECT_EQ(path_.text(), "/home/user/chosen");
    EXPECT_TRUE(path_.hasFocus());
    EXPECT_EQ(path_.selectedText(), "/home/user/chosen");
    // The button sits inside the field, at its right end, and never takes the focus.
    EXPECT_TRUE(path_.rect().contains(path_.BrowseButton().geometry()));
    EXPECT_GT(path_.BrowseButton().x(), path_.width() / 2);
    EXPECT_EQ(path_.BrowseButton().focusPolicy(), Qt::NoFocus);
}

TEST_F(PathEditTest, CancellingLeavesTheTextAndFocusesTheField) {
    path_.setText("relative/dir");
    answer_.reset();
    QTest::mouseClick(&path_.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(offered_, (std::vector<QString>{QDir::currentPath() + "/relative/dir"}));
    EXPECT_EQ(path_.text(), "relative/dir");
    EXPECT_TRUE(path_.hasFocus());
    EXPECT_EQ(path_.selectedText(), "relative/dir");
}

TEST_F(PathEditTest, CtrlWithEitherPeriodKeyOpensTheChooser) {
    path_.setFocus();
    // Gives an empty offer; as the chooser is cancelled, the text stays and the second key offers
    // the same.
    path_.setText("//host/share");
    QTest::keyClick(&path_, Qt::Key_Period, Qt::ControlModifier);
    QTest::keyClick(&path_, Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(offered_, (std::vector<QString>{"", ""}));
    // Without Ctrl the period is typed.
    path_.setText("a");
    // Leaves no selection for the period to replace, so "a" becomes "a.".
    path_.end(false);
    QTest::keyClick(&path_, Qt::Key_Period);
    EXPECT_EQ(path_.text(), "a.");
    EXPECT_EQ(offered_.size(), 2u);
}

} // namespace
} // namespace vellory::test
