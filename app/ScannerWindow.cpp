#include "app/ScannerWindow.h"

#include "app/CredentialsRelay.h"
#include "app/OptionForm.h"
#include "app/PreviewPane.h"
#include "sane/PageRead.h"
#include "sane/PreviewScan.h"
#include "sane/ReadProgress.h"
#include "sane/ScannerDevice.h"
#include "sane/ScannerWindowState.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vellory {

namespace {

// The picture a preview gives is at most this big; it is scaled to the pane when drawn.
constexpr int kLargestPreview = 1200;
// A page is shown no bigger than this: enough to see what was written.
constexpr int kLargestPage = 800;
// A device that has not stopped this long after Cancel is offered to be left.
constexpr std::chrono::seconds kCancelPatience{5};

QImage ToQImage(const DisplayImage& image) {
    const int channels = image.colour ? 3 : 1;
    return QImage(image.pixels.data(), image.width, image.height, image.width * channels,
                  image.colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8)
        .copy();
}

} // namespace

ScannerWindow::ScannerWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ScannerWindow"));
    setWindowTitle(QStringLiteral("Scanner"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    deviceLabel_ = new QLabel(this);
    deviceLabel_->setObjectName(QStringLiteral("device"));
    QFont bold = deviceLabel_->font();
    bold.setBold(true);
    deviceLabel_->setFont(bold);
    layout->addWidget(deviceLabel_);
    deviceDetails_ = new QLabel(this);
    deviceDetails_->setObjectName(QStringLiteral("deviceDetails"));
    layout->addWidget(deviceDetails_);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    options_ = new OptionForm();
    options_->setObjectName(QStringLiteral("options"));
    scroll_->setWidget(options_);
    // The form scrolls, so the window may be made far smaller than it opens.
    scroll_->setMinimumSize(fontMetrics().averageCharWidth() * 40, fontMetrics().height() * 4);
    auto* middle = new QHBoxLayout();
    // The form keeps its width; the pane gets what the window has beyond it.
    middle->addWidget(scroll_);

    auto* glass = new QVBoxLayout();
    pane_ = new PreviewPane(this);
    glass->addWidget(pane_, 1);
    paneCaption_ = new QLabel(this);
    paneCaption_->setObjectName(QStringLiteral("previewCaption"));
    paneCaption_->setWordWrap(true);
    // Three lines of a column at least this wide hold every caption, so that neither the pane
    // nor the buttons below move when it changes.
    paneCaption_->setFixedHeight(fontMetrics().lineSpacing() * 3);
    paneCaption_->setMinimumWidth(fontMetrics().averageCharWidth() * 20);
    paneCaption_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    glass->addWidget(paneCaption_);
    middle->addLayout(glass, 1);
    layout->addLayout(middle, 1);

    parameters_ = new QLabel(this);
    parameters_->setObjectName(QStringLiteral("parameters"));
    layout->addWidget(parameters_);
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("state"));
    state_->setWordWrap(true);
    // Room for two lines always, so that nothing above moves or shrinks when the hint grows to a
    // second line (a longer text, a larger font).
    state_->setMinimumHeight(state_->fontMetrics().lineSpacing() * 2);
    state_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(state_);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: #b00020;"));
    message_->hide();
    layout->addWidget(message_);

    auto* reading = new QHBoxLayout();
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    reading->addWidget(progress_, 1);
    cancel_ = new QPushButton(QStringLiteral("C&ancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    reading->addWidget(cancel_);
    layout->addLayout(reading);

    // Preview and Whole Area act on the pane; they sit with Scan so that the pane can be narrow.
    auto* buttons = new QHBoxLayout();
    preview_ = new QPushButton(QStringLiteral("&Preview"), this);
    preview_->setObjectName(QStringLiteral("preview"));
    wholeArea_ = new QPushButton(QStringLiteral("&Whole Area"), this);
    wholeArea_->setObjectName(QStringLiteral("wholeArea"));
    buttons->addWidget(preview_);
    buttons->addWidget(wholeArea_);
    defaults_ = new QPushButton(QStringLiteral("&Defaults"), this);
    defaults_->setObjectName(QStringLiteral("defaults"));
    defaults_->setToolTip(QStringLiteral("Puts back the scanner's own settings."));
    buttons->addWidget(defaults_);
    buttons->addStretch(1);
    scan_ = new QPushButton(QStringLiteral("&Scan"), this);
    scan_->setObjectName(QStringLiteral("scan"));
    close_ = new QPushButton(QStringLiteral("&Close"), this);
    close_->setObjectName(QStringLiteral("close"));
    buttons->addWidget(scan_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    // No button is the default, nor becomes it with the focus (a dialog makes the first button
    // that takes the focus its default for good): Enter in an option's field commits the value
    // and leaves the focus there, as in every scanning program, and never starts a scan.
    // keyPressEvent gives Enter to the button that has the focus.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
    }

    connect(scan_, &QPushButton::clicked, this,
            [this] { Finish(ScannerWindows::WaitChoice::Scan); });
    connect(close_, &QPushButton::clicked, this, &ScannerWindow::reject);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (read_ != nullptr) {
            cancelRead_();
            if (patience_ != nullptr) {
                patience_->start();
            }
            cancel_->setEnabled(false);
            state_->setText(
                previewing_ ? QStringLiteral("Cancelling the preview...")
                            : QStringLiteral("Cancelling page %1...").arg(read_->Progress().page));
        }
    });
    connect(preview_, &QPushButton::clicked, this, &ScannerWindow::RunPreview);
    connect(wholeArea_, &QPushButton::clicked, this, [this] { SetArea(QRectF(0, 0, 1, 1)); });
    connect(defaults_, &QPushButton::clicked, this, &ScannerWindow::RestoreDefaults);
    connect(pane_, &PreviewPane::AreaChanged, this, &ScannerWindow::SetArea);
    connect(pane_, &PreviewPane::AreaShown, this, &ScannerWindow::ShowPageCaption);
    connect(options_, &OptionForm::ValueSet, this, [this] {
        ShowParameters();
        ShowSourceChange();
        ShowArea();
        FitFormWidth();
    });
    connect(options_, &OptionForm::OptionsAppeared, this, [this](QWidget* editor) {
        // Once the rebuilt form has its geometry.
        QTimer::singleShot(0, editor, [this, editor] {
            // The form's layout and the scroll area's range settle first.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            scroll_->ensureWidgetVisible(editor, 0, fontMetrics().height() / 2);
        });
    });
    connect(options_, &OptionForm::Message, this, [this](const QString& text) {
        message_->setText(text);
        message_->setVisible(!text.isEmpty());
    });
    SetReading(false);
}

void ScannerWindow::ShowDevice(ScannerDevice& device) {
    device_ = &device;
    const DeviceInfo info = device.Info();
    deviceLabel_->setText(QString::fromStdString(info.label.empty() ? info.name : info.label));
    // A device opened by name without a search (saved, or given) comes without these.
    QStringList details;
    const QString product = QString::fromStdString(info.vendor + " " + info.model).trimmed();
    for (const QString& part : {product, QString::fromStdString(info.type)}) {
        if (!part.isEmpty()) {
            details << part;
        }
    }
    deviceDetails_->setText(details.join(QStringLiteral(", ")));
    setWindowTitle(QStringLiteral("Scanner - %1").arg(deviceLabel_->text()));
    options_->Load(&device);
    FitFormWidth();
    pane_->ClearPreview();
    pane_->ShowArea();
    shownPage_ = 0;
}

void ScannerWindow::ShowArea() {
    // Only while the device is idle: at the window's opening, or while it waits.
    if (device_ == nullptr || Reading()) {
        return;
    }
    area_ = ScanArea::Of(*device_);
    if (!area_) {
        pane_->SetArea(QRectF());
    } else {
        const ScanArea::Rect whole = area_->Whole();
        ScanArea::Rect now = area_->Current(*device_);
        if ((now.left > now.right || now.top > now.bottom) && Waiting()) {
            // Corners given the other way round (top-left x beyond bottom-right x): the device
            // would scan nothing, or refuse. The area they span is what the user drew.
            const ScanArea::Rect spanned{
                std::min(now.left, now.right), std::min(now.top, now.bottom),
                std::max(now.left, now.right), std::max(now.top, now.bottom)};
            const OptionSetOutcome result = area_->Set(*device_, spanned);
            message_->setText(result.ok ? QStringLiteral("The corners were the other way round: "
                                                         "the area they span is scanned.")
                                        : QString::fromStdString(result.error));
            message_->show();
            options_->Reload();
            now = area_->Current(*device_);
        }
        const double width = whole.right - whole.left;
        const double height = whole.bottom - whole.top;
        pane_->SetWholeArea(QSizeF(width, height));
        const QRectF fraction =
            QRectF((now.left - whole.left) / width, (now.top - whole.top) / height,
                   (now.right - now.left) / width, (now.bottom - now.top) / height)
                .normalized();
        if (fraction != pane_->Area() && pane_->ShowingPage()) {
            // The area changed in the form: show it.
            pane_->ShowArea();
        }
        pane_->SetArea(fraction);
    }
    UpdatePreviewControls();
    ShowPageCaption();
}

void ScannerWindow::SetArea(const QRectF& fraction) {
    if (device_ == nullptr || !area_ || Reading()) {
        return;
    }
    const ScanArea::Rect whole = area_->Whole();
    const double width = whole.right - whole.left;
    const double height = whole.bottom - whole.top;
    const OptionSetOutcome result = area_->Set(
        *device_, {whole.left + fraction.left() * width, whole.top + fraction.top() * height,
                   whole.left + fraction.right() * width, whole.top + fraction.bottom() * height});
    ShowWhatTheDeviceTook(result);
}

void ScannerWindow::ShowWhatTheDeviceTook(const OptionSetOutcome& result) {
    message_->setText(QString::fromStdString(result.error));
    message_->setVisible(!result.ok);
    // The form shows the values the device took, the pane the area they make, and the lines the
    // scan they describe; the source may be another one now.
    options_->Reload();
    pane_->ShowArea();
    ShowArea();
    ShowParameters();
    ShowSourceChange();
}

void ScannerWindow::UpdatePreviewControls() {
    // No call reaches the device here: between the sheets of a feeder run it is still scanning.
    const bool idle = device_ != nullptr && Waiting() && !Reading();
    const bool feeder = shownState_.feeder;
    preview_->setEnabled(idle && !feeder);
    preview_->setToolTip(feeder ? QStringLiteral("No preview from the document feeder: it would "
                                                 "use up a sheet.")
                                : QStringLiteral("Scans the whole glass at a low resolution to "
                                                 "show it here; nothing is saved."));
    wholeArea_->setEnabled(idle && area_.has_value());
    defaults_->setEnabled(idle);
    pane_->setEnabled(idle && area_.has_value());
}

void ScannerWindow::ShowPageCaption() {
    if (pane_->ShowingPage()) {
        const QString size = QStringLiteral("%1 \u00d7 %2 pixels")
                                 .arg(shownPageSize_.width())
                                 .arg(shownPageSize_.height());
        paneCaption_->setText(shownPageName_.isEmpty()
                                  ? QStringLiteral("Page %1: %2.").arg(shownPage_).arg(size)
                                  : QStringLiteral("Page %1, written as %2: %3.")
                                        .arg(shownPage_)
                                        .arg(shownPageName_, size));
        return;
    }
    if (shownState_.feeder) {
        paneCaption_->setText(QStringLiteral("No preview from the document feeder."));
    } else if (!area_) {
        paneCaption_->setText(pane_->HasPreview()
                                  ? QStringLiteral("Preview of the whole glass.")
                                  : QStringLiteral("Preview shows the whole glass."));
    } else {
        paneCaption_->setText(pane_->HasPreview()
                                  ? QStringLiteral("Drag on the preview to choose the area.")
                                  : QStringLiteral("Preview shows the glass; drag on it to choose "
                                                   "the area."));
    }
}

void ScannerWindow::ShowWrittenName(const std::string& name) {
    if (shownPage_ > 0) {
        shownPageName_ = QString::fromStdString(name);
        ShowPageCaption();
        state_->setText(
            QStringLiteral("Page %1 was written as %2.").arg(shownPage_).arg(shownPageName_));
    }
}

void ScannerWindow::ShowState(const ScannerWindowState& state) {
    shownState_ = state;
    QStringList lines;
    if (state.pagesDelivered > 0) {
        lines << QStringLiteral("Pages scanned: %1.").arg(state.pagesDelivered);
    }
    if (!notSaved_.isEmpty()) {
        lines << notSaved_;
    }
    if (state.lastReadCancelled) {
        lines << QStringLiteral("The last page was cancelled and not saved.");
    } else if (!state.lastFailure.empty()) {
        lines << QString::fromStdString(state.lastFailure) +
                     QStringLiteral(" Nothing of it was saved.");
    }
    if (state.feederEmpty) {
        lines << QStringLiteral("The document feeder is empty: load more sheets and press Scan, "
                                "or Close.");
    } else if (state.feeder) {
        lines << QStringLiteral("Load the sheets into the document feeder and press Scan: it "
                                "reads every sheet; Close during the run stops it after the sheet "
                                "being read. Close ends the batch.");
    } else {
        lines << QStringLiteral("Place the page on the glass, set the options and press Scan. "
                                "Close ends the batch.");
    }
    if (!state.settingsNote.empty()) {
        lines << QString::fromStdString(state.settingsNote);
    }
    state_->setText(lines.join(QLatin1Char(' ')));
}

void ScannerWindow::ShowSourceChange() {
    // The source option changes whether Scan reads one page or the whole feeder.
    if (device_ == nullptr || !Waiting()) {
        return;
    }
    ScannerWindowState state = shownState_;
    state.feeder = device_->IsFeeder();
    state.feederEmpty = state.feederEmpty && state.feeder;
    if (state.feeder != shownState_.feeder) {
        // A preview of another source shows another glass, or none.
        pane_->ClearPreview();
    }
    ShowState(state);
}

void ScannerWindow::ShowParameters() {
    if (device_ == nullptr || Reading()) {
        return;
    }
    const ScanParameters parameters = device_->Parameters();
    QString kind;
    switch (parameters.format) {
    case ScanParameters::Format::Gray:
        kind = parameters.depth == 1 ? QStringLiteral("black and white")
                                     : QStringLiteral("%1-bit grey").arg(parameters.depth);
        break;
    case ScanParameters::Format::Rgb:
    case ScanParameters::Format::Red:
    case ScanParameters::Format::Green:
    case ScanParameters::Format::Blue:
        kind = QStringLiteral("%1-bit colour").arg(parameters.depth * 3);
        break;
    case ScanParameters::Format::Other:
        kind = QStringLiteral("%1 bits a sample").arg(parameters.depth);
        break;
    }
    const QString height =
        parameters.lines < 0 ? QStringLiteral("?") : QString::number(parameters.lines);
    parameters_->setText(QStringLiteral("Page: %1 \u00d7 %2 pixels, %3")
                             .arg(QString::number(parameters.pixelsPerLine), height, kind));
}

void ScannerWindow::FitFormWidth() {
    // The form scrolls up and down, never sideways: its editors stay whole at any height.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    scroll_->setMinimumWidth(options_->minimumSizeHint().width() + bar + 2 * scroll_->frameWidth());
}

void ScannerWindow::FitToScreen() {
    // The whole form without scrolling when the screen has room, else what leaves room for
    // the title bar and a panel: the form scrolls.
    sized_ = true;
    QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
    const QRect available = screen->availableGeometry();
    const int lines = fontMetrics().height();
    const QSize form = options_->sizeHint();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The form's own width and the pane's beside it; the height is the form's, as the pane
    // takes what it gets.
    const QSize around = sizeHint() - scroll_->sizeHint();
    const QMargins margins = layout()->contentsMargins();
    const int width = margins.left() + std::max(form.width() + bar, scroll_->minimumWidth()) +
                      lines + layout()->spacing() + pane_->sizeHint().width() + margins.right();
    const QSize wanted = QSize(width, around.height() + form.height() + lines)
                             .expandedTo(QSize(lines * 28, lines * 30));
    int widest = available.width() * 9 / 10;
    if (QWidget* owner = parentWidget(); owner != nullptr && owner->isVisible()) {
        // Narrower, with a smaller preview, rather than over the main dialog; where even the
        // smallest window does not fit beside it, one with a preview still of use, so that it
        // covers as little of the dialog as it can (PlaceBesideOwner puts it on the side with
        // more room, against the screen's edge).
        const QRect dialog = owner->window()->frameGeometry();
        const int frame = FrameSize().width();
        const int room =
            std::max(available.right() - dialog.right(), dialog.left() - available.left()) - frame;
        const int usable = minimumSizeHint().width() + pane_->sizeHint().width() / 2;
        widest = std::min(widest, room >= minimumSizeHint().width() ? room : usable);
    }
    resize(std::min(wanted.width(), widest), std::min(wanted.height(), available.height() * 3 / 4));
    PlaceBesideOwner(available);
}

QSize ScannerWindow::FrameSize() const {
    // Before the window is first shown the window system has not framed it yet: its frame is
    // taken to be the main dialog's, which the same window manager decorates.
    const QWidget* framed =
        isVisible() || parentWidget() == nullptr ? this : parentWidget()->window();
    return framed->frameGeometry().size() - framed->geometry().size();
}

void ScannerWindow::PlaceBesideOwner(const QRect& available) {
    // The main dialog's status line, count and list stay in sight during the batch: right of
    // it, else left of it, else where the window covers the least of it.
    QWidget* owner = parentWidget();
    if (owner == nullptr || !owner->isVisible()) {
        return;
    }
    const QRect dialog = owner->window()->frameGeometry();
    const QSize size = this->size() + FrameSize();
    const int top = std::clamp(dialog.top(), available.top(),
                               std::max(available.top(), available.bottom() - size.height()));
    const int right = dialog.right() + 1;
    const int left = dialog.left() - size.width();
    int x;
    if (right + size.width() <= available.right() + 1) {
        x = right;
    } else if (left >= available.left()) {
        x = left;
    } else {
        // The side with the more room, against the screen's edge.
        x = available.right() - dialog.right() >= dialog.left() - available.left()
                ? available.right() + 1 - size.width()
                : available.left();
    }
    move(x, top);
}

void ScannerWindow::SetReading(bool reading) {
    // The progress row keeps its place while nothing is read, so that Scan and Close never
    // move under the pointer.
    progress_->setEnabled(reading);
    if (!reading) {
        progress_->setRange(0, 1);
        progress_->setValue(0);
        progress_->setFormat(QString());
    }
    cancel_->setEnabled(reading);
    scan_->setEnabled(!reading);
    close_->setEnabled(!reading || (feederRun_ && !closeRequested_));
    UpdatePreviewControls();
    if (reading) {
        cancel_->setFocus();
    } else {
        scan_->setFocus();
    }
}

void ScannerWindow::ShowProgress(const ReadProgress& progress) {
    QString text = previewing_ ? QStringLiteral("Previewing")
                               : QStringLiteral("Reading page %1").arg(progress.page);
    if (progress.frames > 1 && progress.frame > 0) {
        text += QStringLiteral(", frame %1 of %2").arg(progress.frame).arg(progress.frames);
    }
    progress_->setFormat(text + QStringLiteral("... %p%"));
    if (progress.bytesExpected > 0) {
        progress_->setRange(0, 1000);
        progress_->setValue(static_cast<int>(
            std::min<long long>(1000, progress.bytesRead * 1000 / progress.bytesExpected)));
    } else {
        progress_->setFormat(text + QStringLiteral("..."));
        progress_->setRange(0, 0);
    }
}

ScannerWindows::WaitChoice ScannerWindow::WaitForScan(ScannerDevice& device,
                                                      const ScannerWindowState& state) {
    // Each opening shows the device as it is now, even at the last one's address: a device
    // opened since may sit where the last one was freed, and options may have been set while
    // the window was closed.
    if (!isVisible() || device_ != &device) {
        ShowDevice(device);
    } else {
        // The device is idle again: a reload it asked for while it scanned happens now.
        options_->SetDeviceBusy(false);
    }
    feederRun_ = false;
    sheetsThisRun_ = 0;
    ShowState(state);
    ShowParameters();
    ShowArea();
    SetReading(false);
    if (!isVisible()) {
        closeRequested_ = false;
        if (!sized_) {
            FitToScreen();
        }
        show();
        raise();
        activateWindow();
    }
    if (!closeRequested_) {
        command_.reset();
        QEventLoop loop;
        waiting_ = &loop;
        UpdatePreviewControls();
        loop.exec();
        waiting_ = nullptr;
        UpdatePreviewControls();
    }
    const ScannerWindows::WaitChoice command =
        closeRequested_ ? ScannerWindows::WaitChoice::Close
                        : command_.value_or(ScannerWindows::WaitChoice::Close);
    if (command == ScannerWindows::WaitChoice::Close) {
        hide();
    } else {
        // Enter in an option both takes its value and presses Scan: the reload that value may
        // have queued runs now, while the device is idle, and not in the read's event loop
        // beside the worker's calls. Until the window waits again the form keeps off.
        QCoreApplication::sendPostedEvents(options_, QEvent::MetaCall);
        feederRun_ = device.IsFeeder();
        options_->SetDeviceBusy(true);
    }
    return command;
}

ScannerWindows::FeederChoice ScannerWindow::ContinueFeeder(const ScannerWindowState& state) {
    feederRun_ = state.feeder;
    shownState_ = state;
    state_->setText(QStringLiteral("Pages scanned: %1. The next sheet follows from the document "
                                   "feeder; Close stops the run after it.")
                        .arg(state.pagesDelivered));
    // Let a Close pressed while the last sheet was written arrive.
    QCoreApplication::processEvents();
    if (closeRequested_) {
        hide();
        return ScannerWindows::FeederChoice::Close;
    }
    return ScannerWindows::FeederChoice::NextSheet;
}

void ScannerWindow::ReadPage(PageRead& read) {
    if (!isVisible()) {
        show();
    }
    ++sheetsThisRun_;
    notSaved_.clear();
    const int page = read.Progress().page;
    state_->setText(feederRun_ ? QStringLiteral("Reading page %1 (sheet %2 of this run from the "
                                                "document feeder).")
                                     .arg(page)
                                     .arg(sheetsThisRun_)
                               : QStringLiteral("Reading page %1.").arg(page));
    RunRead(read);
    // What was read, as it goes to the file: the same data, made small.
    if (const std::optional<DisplayImage> shown = read.Display(kLargestPage, kLargestPage)) {
        shownPage_ = page;
        shownPageSize_ = QSize(shown->scannedWidth, shown->scannedHeight);
        shownPageName_.clear();
        pane_->ShowPage(ToQImage(*shown));
        ShowPageCaption();
        // The batch's questions about the page (its name, its format) may come now.
        state_->setText(QStringLiteral("Page %1 is scanned and being saved.").arg(page));
    }
}

void ScannerWindow::RunRead(PageRead& read) {
    read_ = &read;
    options_->SetDeviceBusy(true);
    message_->hide();
    SetReading(true);
    ShowProgress(read.Progress());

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
    connect(&progress, &QTimer::timeout, this, [&] { ShowProgress(read.Progress()); });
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
    SetReading(false);
}

bool ScannerWindow::OfferToLeave(PageRead& read) {
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("ScannerNotResponding"));
    box.setWindowTitle(QStringLiteral("Scanner Not Responding"));
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(
        (previewing_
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

void ScannerWindow::RunPreview() {
    if (device_ == nullptr || !Waiting() || Reading() || device_->IsFeeder()) {
        return;
    }
    std::unique_ptr<PreviewScan> preview = device_->StartPreview();
    if (!preview) {
        return;
    }
    previewing_ = true;
    state_->setText(
        preview->Resolution() > 0
            ? QStringLiteral("Previewing the whole glass at %1 dpi...").arg(preview->Resolution())
            : QStringLiteral("Previewing the whole glass..."));
    RunRead(*preview);
    const std::optional<DisplayImage> picture = preview->Display(kLargestPreview, kLargestPreview);
    const QString error = QString::fromStdString(preview->Error());
    // The user's own settings come back before anything else talks to the device.
    preview.reset();
    previewing_ = false;
    options_->SetDeviceBusy(false);
    options_->Reload();
    if (picture) {
        pane_->ShowPreview(ToQImage(*picture));
    } else if (!error.isEmpty()) {
        message_->setText(QStringLiteral("The preview failed: %1").arg(error));
        message_->show();
    }
    ShowState(shownState_);
    ShowParameters();
    ShowArea();
}

ScannerWindows::ErrorChoice ScannerWindow::ShowScanError(const std::string& message) {
    QMessageBox box(isVisible() ? static_cast<QWidget*>(this) : parentWidget());
    box.setObjectName(QStringLiteral("ScanError"));
    box.setWindowTitle(QStringLiteral("Scanner Error"));
    box.setIcon(QMessageBox::Critical);
    box.setTextFormat(Qt::PlainText);
    QString text;
    if (device_ != nullptr) {
        const DeviceInfo info = device_->Info();
        QString scanner = QString::fromStdString(info.label.empty() ? info.name : info.label);
        if (!scanner.contains(QString::fromStdString(info.name))) {
            scanner += QStringLiteral(" (%1)").arg(QString::fromStdString(info.name));
        }
        text = QStringLiteral("The scanner %1 did not deliver the page.\n").arg(scanner);
    }
    text += QString::fromStdString(message) +
            QStringLiteral("\n\nRetry scans the page again with the same settings.\n"
                           "Change Settings goes back to the scanner window: nothing is read "
                           "until you press Scan, and the batch goes on.\n"
                           "Stop Batch closes the scanner window and ends the batch.");
    box.setText(text);
    // In the order the text names them, with no icons: a style's standard Cancel and Close
    // buttons carry a red "cancel" icon and are placed by role, wherever the style puts them.
    const auto add = [&box](const QString& label, const char* name) {
        QPushButton* button = box.addButton(label, QMessageBox::ActionRole);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    QPushButton* retry = add(QStringLiteral("&Retry"), "retry");
    QPushButton* changeSettings = add(QStringLiteral("Change &Settings"), "changeSettings");
    QPushButton* stop = add(QStringLiteral("Stop &Batch"), "stopBatch");
    box.setDefaultButton(retry);
    // Escape goes back to the settings, which loses nothing.
    box.setEscapeButton(changeSettings);
    box.exec();
    if (box.clickedButton() == retry) {
        return ScannerWindows::ErrorChoice::Retry;
    }
    if (box.clickedButton() == stop) {
        hide();
        return ScannerWindows::ErrorChoice::Close;
    }
    return ScannerWindows::ErrorChoice::ChangeSettings;
}

ScannerWindows::ErrorChoice ScannerWindow::ShowConnectionLost(const std::string& message) {
    // The library replaces the device on Retry and closes it on Stop; the form must not reach
    // the one that lost its connection meanwhile. The next wait shows the new one.
    options_->Load(nullptr);
    device_ = nullptr;
    QMessageBox box(isVisible() ? static_cast<QWidget*>(this) : parentWidget());
    box.setObjectName(QStringLiteral("ConnectionLost"));
    box.setWindowTitle(QStringLiteral("Connection Lost"));
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(message) +
                QStringLiteral("\n\nRetry opens the scanner again with the same settings and "
                               "scans the page.\nStop closes the scanner window and ends the "
                               "batch; the pages written so far are kept."));
    box.setStandardButtons(QMessageBox::Retry | QMessageBox::Close);
    box.button(QMessageBox::Retry)->setText(QStringLiteral("&Retry"));
    box.button(QMessageBox::Close)->setText(QStringLiteral("&Stop"));
    box.setDefaultButton(QMessageBox::Retry);
    // Escape stops: nothing is waiting that another answer could keep.
    box.setEscapeButton(QMessageBox::Close);
    if (box.exec() == QMessageBox::Retry) {
        return ScannerWindows::ErrorChoice::Retry;
    }
    hide();
    return ScannerWindows::ErrorChoice::Close;
}

void ScannerWindow::EndSession() {
    notSaved_.clear();
    device_ = nullptr;
    options_->Load(nullptr);
    hide();
}

void ScannerWindow::Finish(ScannerWindows::WaitChoice command) {
    command_ = command;
    if (waiting_ != nullptr) {
        waiting_->quit();
    }
}

void ScannerWindow::reject() {
    // Escape while a single page is read cancels the page; the window stays open, as after
    // Cancel. (The close box closes it too: closeEvent.)
    if (read_ != nullptr && !feederRun_) {
        cancel_->click();
        return;
    }
    // In a feeder run it stops the run after the sheet being read, which is kept: the library
    // asks before each further sheet.
    closeRequested_ = true;
    if (read_ != nullptr) {
        close_->setEnabled(false);
        state_->setText(QStringLiteral("Closing once this sheet is read."));
    }
    Finish(ScannerWindows::WaitChoice::Close);
}

void ScannerWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A field has taken its value already; a button's own press, and nothing else.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button != nullptr && button->isEnabled()) {
            button->click();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void ScannerWindow::closeEvent(QCloseEvent* event) {
    // The library decides when the window goes; the close box only asks.
    event->ignore();
    if (read_ != nullptr && !feederRun_) {
        // The user wants the window gone, not only the page: cancelled, then closed once the
        // device has stopped (or been left).
        closeRequested_ = true;
        cancel_->click();
        state_->setText(state_->text() + QStringLiteral(" The window closes then."));
        Finish(ScannerWindows::WaitChoice::Close);
        return;
    }
    reject();
}

void ScannerWindow::RestoreDefaults() {
    if (device_ == nullptr || !Waiting() || Reading()) {
        return;
    }
    ShowWhatTheDeviceTook(device_->RestoreDefaults());
}

void ScannerWindow::ShowPageNotSaved(const std::string& reason) {
    // On the hint line, and kept there (ShowState) until the next page is read: the user still
    // reads that the page was lost once the window waits for the next one. No line of its own,
    // so that nothing moves.
    QString why = QString::fromStdString(reason);
    if (why.endsWith(QLatin1Char('.'))) {
        why.chop(1);
    }
    notSaved_ = shownPage_ > 0
                    ? QStringLiteral("Page %1 was not saved: %2.").arg(shownPage_).arg(why)
                    : QStringLiteral("The page was not saved: %1.").arg(why);
    state_->setText(notSaved_);
}

} // namespace vellory
