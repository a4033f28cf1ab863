#include "app/ScannerWindow.h"

#include "app/AreaPanel.h"
#include "app/OptionForm.h"
#include "app/PageReader.h"
#include "app/ScanErrorBox.h"
#include "app/WindowPlacement.h"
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
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace vellory {

namespace {

// The picture a preview gives is at most this big; it is scaled to the pane when drawn.
constexpr int kLargestPreview = 1200;
// A page is shown no bigger than this: enough to see what was written.
constexpr int kLargestPage = 800;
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

    glass_ = new AreaPanel(this);
    middle->addWidget(glass_, 1);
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
            reader_->Cancel();
            cancel_->setEnabled(false);
            state_->setText(
                previewing_ ? QStringLiteral("Cancelling the preview...")
                            : QStringLiteral("Cancelling page %1...").arg(read_->Progress().page));
        }
    });
    connect(preview_, &QPushButton::clicked, this, &ScannerWindow::RunPreview);
    connect(wholeArea_, &QPushButton::clicked, this, [this] { SetArea(QRectF(0, 0, 1, 1)); });
    connect(defaults_, &QPushButton::clicked, this, &ScannerWindow::RestoreDefaults);
    connect(glass_, &AreaPanel::AreaChanged, this, &ScannerWindow::SetArea);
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
    reader_ = new PageReader(*this);
    connect(reader_, &PageReader::ProgressDue, this, &ScannerWindow::ShowProgress);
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
    glass_->ShowNewDevice();
}

void ScannerWindow::ShowArea() {
    // Only while the device is idle: at the window's opening, or while it waits.
    if (device_ == nullptr || Reading()) {
        return;
    }
    if (const std::optional<OptionSetOutcome> corrected = glass_->ShowAreaOf(*device_, Waiting())) {
        message_->setText(corrected->ok ? QStringLiteral("The corners were the other way round: "
                                                         "the area they span is scanned.")
                                        : QString::fromStdString(corrected->error));
        message_->show();
        options_->Reload();
    }
    UpdatePreviewControls();
    glass_->ShowCaption();
}

void ScannerWindow::SetArea(const QRectF& fraction) {
    if (device_ == nullptr || Reading()) {
        return;
    }
    if (const std::optional<OptionSetOutcome> result = glass_->SetArea(*device_, fraction)) {
        ShowWhatTheDeviceTook(*result);
    }
}

void ScannerWindow::ShowWhatTheDeviceTook(const OptionSetOutcome& result) {
    message_->setText(QString::fromStdString(result.error));
    message_->setVisible(!result.ok);
    // The form shows the values the device took, the pane the area they make, and the lines the
    // scan they describe; the source may be another one now.
    options_->Reload();
    glass_->ShowAreaInsteadOfPage();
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
    wholeArea_->setEnabled(idle && glass_->HasArea());
    defaults_->setEnabled(idle);
    glass_->SetAreaEditable(idle && glass_->HasArea());
}

void ScannerWindow::ShowWrittenName(const std::string& name) {
    if (const int page = glass_->ShownPage(); page > 0) {
        glass_->NameShownPage(QString::fromStdString(name));
        state_->setText(QStringLiteral("Page %1 was written as %2.")
                            .arg(page)
                            .arg(QString::fromStdString(name)));
    }
}

void ScannerWindow::ShowState(const ScannerWindowState& state) {
    shownState_ = state;
    glass_->SetFeeder(state.feeder);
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
        glass_->ClearPreview();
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
            sized_ = true;
            WindowPlacement(*this, *scroll_, *glass_).FitToScreen();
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
    glass_->SetFeeder(state.feeder);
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
        glass_->ShowPage(page, *shown);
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
    reader_->Run(read, previewing_);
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
        glass_->ShowPreview(*picture);
    } else if (!error.isEmpty()) {
        message_->setText(QStringLiteral("The preview failed: %1").arg(error));
        message_->show();
    }
    ShowState(shownState_);
    ShowParameters();
    ShowArea();
}

ScannerWindows::ErrorChoice ScannerWindow::ShowScanError(const std::string& message) {
    const ScannerWindows::ErrorChoice choice = ScanErrorBox::AskAfterScanError(
        isVisible() ? static_cast<QWidget*>(this) : parentWidget(),
        device_ != nullptr ? std::optional(device_->Info()) : std::nullopt, message);
    if (choice == ScannerWindows::ErrorChoice::Close) {
        hide();
    }
    return choice;
}

ScannerWindows::ErrorChoice ScannerWindow::ShowConnectionLost(const std::string& message) {
    // The library replaces the device on Retry and closes it on Stop; the form must not reach
    // the one that lost its connection meanwhile. The next wait shows the new one.
    options_->Load(nullptr);
    device_ = nullptr;
    const ScannerWindows::ErrorChoice choice = ScanErrorBox::AskAfterConnectionLost(
        isVisible() ? static_cast<QWidget*>(this) : parentWidget(), message);
    if (choice == ScannerWindows::ErrorChoice::Close) {
        hide();
    }
    return choice;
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
    notSaved_ = glass_->ShownPage() > 0
                    ? QStringLiteral("Page %1 was not saved: %2.").arg(glass_->ShownPage()).arg(why)
                    : QStringLiteral("The page was not saved: %1.").arg(why);
    state_->setText(notSaved_);
}

} // namespace vellory
