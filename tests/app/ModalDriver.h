#pragma once

#include "scan/BatchQuestion.h"

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

namespace vellory::test {

// Answers the modal windows and popup menus that a command opens while the test waits inside
// it: a timer looks at the active modal window (or popup) and hands it to the next scripted
// step. Message boxes are recorded with their caption, text, icon and buttons. A message box,
// an About box or a waiting scanner window that no step takes is answered No (or OK, or
// Close) and counted, so that a test never hangs on one.
class ModalDriver : public QObject {
    Q_OBJECT

public:
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        // Every button's text, from left to right as the box shows them.
        QStringList buttonTexts;
    };
    // Acts on the window and returns true, or returns false to wait for another one.
    using Step = std::function<bool(QWidget& window)>;

    ModalDriver();
    ~ModalDriver() override;

    void Then(Step step);
    // The next message box: recorded, then answered with `button`.
    void Answer(QMessageBox::StandardButton button);
    // The next message box: recorded, then answered with its button of this object name.
    void Press(const QString& buttonName);
    // The next time the scanner window waits for the user: its button of this object name
    // ("scan" or "close") is clicked.
    void PressInScanner(const QString& button);

    const std::vector<Box>& Boxes() const { return boxes_; }
    std::vector<QString> Captions() const;
    // The caption the batch's message of this id is shown with.
    static QString Caption(BatchQuestion::Id id);
    std::size_t PendingSteps() const { return steps_.size(); }
    int Unexpected() const { return unexpected_; }

    static Box Describe(QMessageBox& box);
    // Alt+`key` on `window`, made active first, as a user types an access key. The button the key
    // names starts its animated click; that click is finished at once, so that the window closes
    // before the driver looks at it again. The text of the button pressed, or empty when none.
    static QString PressAccessKey(QWidget& window, Qt::Key key);

private:
    void Poll();

    QTimer timer_;
    std::deque<Step> steps_;
    std::vector<Box> boxes_;
    int unexpected_ = 0;
};

} // namespace vellory::test
