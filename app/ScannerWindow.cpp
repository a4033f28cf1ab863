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
#include <memory>
#include <thread>

namespace vellory {

namespace {

// The picture a preview gives is at most this big; it is scaled to the pane when drawn.
constexpr int kLargestPreview = 1200;
// A page is shown no bigger than this: enough to see what was written.
constexpr int kLargestPage = 800;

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
    // Two lines at any width, so that the buttons below never move.
    paneCaption_->setMinimumHeight(fontMetrics().lineSpacing() * 2);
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
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    reading->addWidget(cancel_);
    layout->addLayout(reading);

    // Preview and Whole Area act on the pane; they sit with Scan so that the pane can be narrow.
    auto* buttons = new QHBoxLayout();
    preview_ = new QPushButton(QStringLiteral("Preview"), this);
    preview_->setObjectName(QStringLiteral("preview"));
    wholeArea_ = new QPushButton(QStringLiteral("Whole Area"), this);
    wholeArea_->setObjectName(QStringLiteral("wholeArea"));
    buttons->addWidget(preview_);
    buttons->addWidget(wholeArea_);
    buttons->addStretch(1);
    scan_ = new QPushButton(QStringLiteral("Scan"), this);
    scan_->setObjectName(QStringLiteral("scan"));
    scan_->setDefault(true);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setObjectName(QStringLiteral("close"));
    buttons->addWidget(scan_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    connect(scan_, &QPushButton::clicked, this,
            [this] { Finish(ScannerWindows::WaitChoice::Scan); });
    connect(close_, &QPushButton::clicked, this, &ScannerWindow::reject);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (read_ != nullptr) {
            read_->Cancel();
            cancel_->setEnabled(false);
            state_->setText(
                previewing_ ? QStringLiteral("Cancelling the preview...")
                            : QStringLiteral("Cancelling page %1...").arg(read_->Progress().page));
        }
    });
    connect(preview_, &QPushButton::clicked, this, &ScannerWindow::RunPreview);
    connect(wholeArea_, &QPushButton::clicked, this, [this] { SetArea(QRectF(0, 0, 1, 1)); });
    connect(pane_, &PreviewPane::AreaChanged, this, &ScannerWindow::SetArea);
    connect(pane_, &PreviewPane::AreaShown, this, &ScannerWindow::ShowPageCaption);
    connect(options_, &OptionForm::ParametersChanged, this, [this] {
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
        const ScanArea::Rect now = area_->Current(*device_);
        const double width = whole.right - whole.left;
        const double height = whole.bottom - whole.top;
        pane_->SetWholeArea(QSizeF(width, height));
        const QRectF fraction((now.left - whole.left) / width, (now.top - whole.top) / height,
                              (now.right - now.left) / width, (now.bottom - now.top) / height);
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
    const OptionSetResult result = area_->Set(
        *device_, {whole.left + fraction.left() * width, whole.top + fraction.top() * height,
                   whole.left + fraction.right() * width, whole.top + fraction.bottom() * height});
    message_->setText(QString::fromStdString(result.error));
    message_->setVisible(!result.ok);
    // The form shows the values the device took, and the pane the area they make.
    options_->Reload();
    pane_->ShowArea();
    ShowArea();
    ShowParameters();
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
        paneCaption_->setText(
            pane_->HasPreview() ? QStringLiteral("Drag on the preview to choose the area to scan.")
                                : QStringLiteral("Preview shows the glass; drag on it to choose "
                                                 "the area to scan."));
    }
}

void ScannerWindow::ShowWrittenName(const std::string& name) {
    if (shownPage_ > 0) {
        shownPageName_ = QString::fromStdString(name);
        ShowPageCaption();
    }
}

void ScannerWindow::ShowState(const ScannerWindowState& state) {
    shownState_ = state;
    QStringList lines;
    if (state.pagesDelivered > 0) {
        lines << QStringLiteral("Pages scanned: %1.").arg(state.pagesDelivered);
    }
    if (state.lastReadCancelled) {
        lines << QStringLiteral("The last page was cancelled and not saved.");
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
        // Narrower, with a smaller preview, rather than over the main dialog.
        const QRect dialog = owner->window()->frameGeometry();
        const int frame = frameGeometry().width() - geometry().width();
        const int room =
            std::max(available.right() - dialog.right(), dialog.left() - available.left()) - frame;
        if (room >= minimumSizeHint().width()) {
            widest = std::min(widest, room);
        }
    }
    resize(std::min(wanted.width(), widest), std::min(wanted.height(), available.height() * 3 / 4));
    PlaceBesideOwner(available);
}

void ScannerWindow::PlaceBesideOwner(const QRect& available) {
    // The main dialog's status line, count and list stay in sight during the batch: right of
    // it, else left of it, else where the window covers the least of it.
    QWidget* owner = parentWidget();
    if (owner == nullptr || !owner->isVisible()) {
        return;
    }
    const QRect dialog = owner->window()->frameGeometry();
    const QSize size = frameGeometry().size().expandedTo(this->size());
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
    }
}

void ScannerWindow::RunRead(PageRead& read) {
    read_ = &read;
    options_->SetDeviceBusy(true);
    message_->hide();
    SetReading(true);
    ShowProgress(read.Progress());

    std::atomic<bool> done{false};
    QEventLoop loop;
    // The progress is shown at a steady pace; the end of the read ends the wait at once, not
    // at the next tick.
    QTimer progress;
    progress.setInterval(40);
    connect(&progress, &QTimer::timeout, this, [&] { ShowProgress(read.Progress()); });
    std::thread worker([&] {
        read.Run([](const ReadProgress&) {});
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    progress.start();
    loop.exec();
    if (!done) {
        // The loop ended before the read: the program is quitting. Stop the read, or joining
        // its thread waits for the whole page, or for ever on a device that never ends it.
        read.Cancel();
    }
    {
        // A backend that asks for a password now would wait for this thread, which waits here.
        const CredentialsRelay::Refusal refusal;
        worker.join();
    }

    read_ = nullptr;
    SetReading(false);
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
    // Escape goes back to the settings, which loses nothing.
    box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel | QMessageBox::Close);
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Change Settings"));
    box.button(QMessageBox::Close)->setText(QStringLiteral("Stop Batch"));
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Retry:
        return ScannerWindows::ErrorChoice::Retry;
    case QMessageBox::Close:
        hide();
        return ScannerWindows::ErrorChoice::Close;
    default:
        return ScannerWindows::ErrorChoice::ChangeSettings;
    }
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
    // Closing while a single page is read cancels the page; the window stays open, as after
    // Cancel.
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

void ScannerWindow::closeEvent(QCloseEvent* event) {
    // The library decides when the window goes; the close box only asks.
    event->ignore();
    reject();
}

void ScannerWindow::ShowPageNotSaved(const std::string& reason) {
    // A line of its own just above the hint, which every state of the window rewrites: the
    // user still reads that the page was lost once the window waits for the next one.
    auto* line = findChild<QLabel*>(QStringLiteral("pageNotSaved"));
    if (line == nullptr) {
        line = new QLabel(this);
        line->setObjectName(QStringLiteral("pageNotSaved"));
        line->setWordWrap(true);
        line->setTextFormat(Qt::PlainText);
        auto* box = static_cast<QBoxLayout*>(layout());
        box->insertWidget(box->indexOf(state_), line);
    }
    QString why = QString::fromStdString(reason);
    if (why.endsWith(QLatin1Char('.'))) {
        why.chop(1);
    }
    line->setText(shownPage_ > 0
                      ? QStringLiteral("Page %1 was not saved: %2.").arg(shownPage_).arg(why)
                      : QStringLiteral("The page was not saved: %1.").arg(why));
    line->setVisible(!reason.empty());
}

} // namespace vellory
