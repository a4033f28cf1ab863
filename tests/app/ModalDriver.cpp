/*
 * Answers modal windows while the code that opened them waits in their event loops. A timer looks
 * at the popup or modal window in front and offers it to the first queued step, which returns true
 * once it has dealt with the window and false to be asked again. Message boxes are recorded before
 * they are answered, for the test to read later. When no step is left, message boxes, About boxes
 * and idle scanner windows are closed and counted as unexpected, so that they do not hold the test
 * up.
 */
#include "tests/app/ModalDriver.h"

#include "app/CAboutDlg.h"
#include "app/ScannerWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace vellory::test {

ModalDriver::ModalDriver() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::Poll);
    timer_.start();
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::Then(Step step) {
    steps_.push_back(std::move(step));
}

ModalDriver::Box ModalDriver::Describe(QMessageBox& box) {
    QList<QAbstractButton*> buttons = box.buttons();
    // Sorted by their place on the screen, so the texts read from left to right as the user sees
    // them.
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QStringList texts;
    for (const QAbstractButton* button : buttons) {
        texts << button->text();
    }
    return {box.windowTitle(), box.text(), box.icon(), box.standardButtons(), texts};
}

void ModalDriver::Press(const QString& buttonName) {
    Then([this, buttonName](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        if (box == nullptr || !box->isVisible()) {
            return false;
        }
        boxes_.push_back(Describe(*box));
        if (auto* target = box->findChild<QAbstractButton*>(buttonName)) {
            target->click();
        } else {
            ++unexpected_;
            // Closing the box even without the wanted button lets the waiting code go on, and the
            // count tells the test that the button was missing.
            box->done(QMessageBox::No);
        }
        return true;
    });
}

void ModalDriver::Answer(QMessageBox::StandardButton button) {
    Then([this, button](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        if (box == nullptr || !box->isVisible()) {
            return false;
        }
        boxes_.push_back(Describe(*box));
        QAbstractButton* target = box->button(button);
        if (target == nullptr) {
            ++unexpected_;
            box->done(QMessageBox::No);
        } else {
            target->click();
        }
        return true;
    });
}

QString ModalDriver::PressAccessKey(QWidget& window, Qt::Key key) {
    // Access keys reach the window in front only.
    window.activateWindow();
    // An empty result means that the window never came to the front or that no button took the
    // key.
    if (!QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; })) {
        return {};
    }
    QTest::keyClick(&window, key, Qt::AltModifier);
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // An access key holds its button down for a moment before the click follows, which shows
        // which button it belongs to.
        if (button->isDown()) {
            // The text is copied before the click, which may close the window.
            const QString text = button->text();
            button->click();
            return text;
        }
    }
    return {};
}

void ModalDriver::PressInScanner(const QString& button) {
    Then([button](QWidget& window) {
        auto* scanner = qobject_cast<ScannerWindow*>(&window);
        // A scanner window that is still busy is left alone, and the step is tried again at the
        // next poll.
        if (scanner == nullptr || !scanner->Waiting() || scanner->Reading()) {
            return false;
        }
        scanner->findChild<QPushButton*>(button)->click();
        return true;
    });
}

QString ModalDriver::Caption(BatchQuestion::Id id) {
    return QString::fromUtf8(BatchQuestion::Caption(id));
}

std::vector<QString> ModalDriver::Captions() const {
    std::vector<QString> captions;
    for (const Box& box : boxes_) {
        captions.push_back(box.caption);
    }
    return captions;
}

void ModalDriver::Poll() {
    // A popup such as a context menu lies over the modal dialog that opened it, so it is looked at
    // first.
    QWidget* window = QApplication::activePopupWidget();
    if (window == nullptr) {
        window = QApplication::activeModalWidget();
    }
    if (window == nullptr || !window->isVisible()) {
        return;
    }
    if (!steps_.empty()) {
        // Out of the queue while it runs: a step may run an event loop of its own (a preview,
        // a nested dialog), in which the timer hands windows to the steps after it.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        if (step(*window)) {
            return;
        }
        // Back to the front, so the steps keep their order.
        steps_.push_front(std::move(step));
    }
    if (steps_.empty()) {
        if (auto* box = qobject_cast<QMessageBox*>(window)) {
            boxes_.push_back(Describe(*box));
            ++unexpected_;
            // No is preferred where the box offers it, so a Yes/No question is declined and a
            // plain warning gets OK.
            box->done(box->standardButtons() & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok);
        } else if (auto* scanner = qobject_cast<ScannerWindow*>(window);
                   scanner != nullptr && scanner->Waiting() && !scanner->Reading()) {
            ++unexpected_;
            scanner->findChild<QPushButton*>(QStringLiteral("close"))->click();
        } else if (auto* about = qobject_cast<CAboutDlg*>(window)) {
            ++unexpected_;
            about->reject();
        }
    }
}

} // namespace vellory::test
