#pragma once

#include "sane/ReadProgress.h"

#include <QObject>

#include <functional>

class QMessageBox;
class QTimer;
class QWidget;

namespace vellory {

class PageRead;

// Runs a PageRead on a worker thread while the window's events go on, cancels it on a thread of
// its own, and offers to leave a device that has not stopped some time after Cancel.
class PageReader : public QObject {
    Q_OBJECT

public:
    // `window`: the window the reads are shown in, over which the question to leave is asked.
    explicit PageReader(QWidget& window);

    // Runs read.Run on a worker thread and returns when it is over, or when the user left it
    // (the read is then Abandon()ed). `preview`: the read is a preview, not a page.
    void Run(PageRead& read, bool preview);
    // Cancels the read that runs, if any.
    void Cancel();

signals:
    // At a steady pace while a read runs.
    void ProgressDue(const ReadProgress& progress);

private:
    // A read not ended since Cancel: Close Scanner (true) leaves it, Wait gives it more time.
    bool OfferToLeave(PageRead& read);

    QWidget& window_;
    PageRead* read_ = nullptr;
    bool preview_ = false;
    QTimer* patience_ = nullptr;       // while a read that can be left runs
    QMessageBox* leaveBox_ = nullptr;  // while OfferToLeave asks
    std::function<void()> cancelRead_; // while a read runs
};

} // namespace vellory
