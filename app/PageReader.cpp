#include "app/PageReader.h"

#include "app/CredentialsRelay.h"
#include "sane/PageRead.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vellory {

namespace {

// A device that has not stopped this long after Cancel is offered to be left.
constexpr std::chrono::seconds kCancelPatience{5};

} // namespace

PageReader::PageReader(QWidget& window) : QObject(&window), window_(window) {}

void PageReader::Cancel() {
    if (read_ == nullptr) {
        return;
    }
    cancelRead_();
    if (patience_ != nullptr) {
        patience_->start();
    }
}

void PageReader::Run(PageRead& read, bool preview) {
    read_ = &read;
    preview_ = preview;

    // The threads that call the device: the reader, and the canceller once Cancel is pressed.
    // Shared with them, as they outlive this call when the user leaves a read that does not
    // end; they then tell nobody.
    struct Threads {
        std::mutex mutex;
        std::condition_variable ended;
        int running = 0;
        QEventLoop* waiter = nullptr; // told when the last one ends
    };
    const auto threads = std::make_shared<Threads>();
    QEventLoop loop;
    threads->waiter = &loop;
    // A read that can be left is kept alive by its threads for as long as they run.
    const std::shared_ptr<PageRead> keep = read.weak_from_this().lock();
    const auto start = [this, threads](std::function<void()> job) {
        {
            const std::lock_guard lock(threads->mutex);
            ++threads->running;
        }
        return std::thread([this, threads, job = std::move(job)] {
            job();
            const std::lock_guard lock(threads->mutex);
            if (--threads->running > 0) {
                return;
            }
            threads->ended.notify_all();
            if (threads->waiter != nullptr) {
                QMetaObject::invokeMethod(
                    threads->waiter,
                    [this, waiter = threads->waiter] {
                        // Runs only while the loop exists, inside this call.
                        if (leaveBox_ != nullptr) {
                            leaveBox_->done(QMessageBox::Cancel);
                        }
                        waiter->quit();
                    },
                    Qt::QueuedConnection);
            }
        });
    };
    std::thread canceller;
    // sane_cancel may itself hang (SANE's test backend, now and then, joining a reader thread
    // it cancelled inside malloc): where the read can be left, it runs on a thread of its own,
    // so that the window keeps answering and can offer to leave it.
    cancelRead_ = [&] {
        if (!keep) {
            read.Cancel();
        } else if (!canceller.joinable()) {
            canceller = start([keep] { keep->Cancel(); });
        }
    };
    // The progress is shown at a steady pace; the end of the read ends the wait at once, not
    // at the next tick.
    QTimer progress;
    progress.setInterval(40);
    connect(&progress, &QTimer::timeout, this, [&] { emit ProgressDue(read.Progress()); });
    // Started by Cancel: a device that has not stopped by then is offered to be left.
    QTimer patience;
    patience.setSingleShot(true);
    patience.setInterval(kCancelPatience);
    bool abandoned = false;
    connect(&patience, &QTimer::timeout, this, [&] {
        if (OfferToLeave(read)) {
            abandoned = true;
            loop.quit();
        } else {
            patience.start();
        }
    });
    patience_ = keep ? &patience : nullptr;
    std::thread worker = start([&read, keep] { read.Run([](const ReadProgress&) {}); });
    progress.start();
    loop.exec();
    patience_ = nullptr;
    cancelRead_ = nullptr;

    // A backend that asks for a password from now on would wait for this thread, which waits
    // for it.
    const CredentialsRelay::Refusal refusal;
    std::unique_lock lock(threads->mutex);
    threads->waiter = nullptr;
    if (threads->running > 0 && !abandoned) {
        // The loop ended before the read: the program is quitting. Stop the read, or joining
        // its thread waits for the whole page, or for ever on a device that never ends it; a
        // device that does not stop is left, as Close Scanner leaves it.
        lock.unlock();
        if (!canceller.joinable()) {
            read.Cancel();
        }
        lock.lock();
        threads->ended.wait_for(lock, kCancelPatience, [&] { return threads->running == 0; });
        abandoned = threads->running > 0 && keep;
    }
    abandoned = abandoned && threads->running > 0;
    lock.unlock();
    if (abandoned) {
        // The threads keep the read, and the read the device, until the device answers.
        read.Abandon();
        worker.detach();
        if (canceller.joinable()) {
            canceller.detach();
        }
    } else {
        worker.join();
        if (canceller.joinable()) {
            canceller.join();
        }
    }
    read_ = nullptr;
}

bool PageReader::OfferToLeave(PageRead& read) {
    QMessageBox box(&window_);
    box.setObjectName(QStringLiteral("ScannerNotResponding"));
    box.setWindowTitle(QStringLiteral("Scanner Not Responding"));
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(
        (preview_
             ? QStringLiteral("The scanner has not stopped the preview")
             : QStringLiteral("The scanner has not stopped page %1").arg(read.Progress().page)) +
        QStringLiteral(" since Cancel was pressed.\n\n"
                       "Close Scanner closes the scanner window and ends the batch; the scanner "
                       "is left to finish and closed once it answers. Until then it may not "
                       "open again: wait, or switch it off and on.\n"
                       "Wait gives it more time."));
    QPushButton* leave = box.addButton(QStringLiteral("&Close Scanner"), QMessageBox::ActionRole);
    leave->setObjectName(QStringLiteral("closeScanner"));
    QPushButton* wait = box.addButton(QStringLiteral("&Wait"), QMessageBox::ActionRole);
    wait->setObjectName(QStringLiteral("wait"));
    box.setDefaultButton(wait);
    box.setEscapeButton(wait);
    leaveBox_ = &box;
    box.exec();
    leaveBox_ = nullptr;
    return box.clickedButton() == leave && read_ != nullptr;
}

} // namespace vellory
