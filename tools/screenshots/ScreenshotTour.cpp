/*
 * Drives the program through a scanning session and saves pictures of its windows as PNG files.
 * Run() sets up the device and the dialog, then calls into the dialog; the windows this opens are
 * answered by Drive(), which a repeating timer calls while their event loops run. The two share no
 * return values: Drive() decides from the active modal window and from its own count and flags
 * what comes next.
 */
#include "tools/screenshots/ScreenshotTour.h"

#include "app/CScanDlg.h"
#include "app/PreviewPane.h"
#include "app/QtScannerWindows.h"
#include "app/ScannerWindow.h"
#include "desktop/ResourceIds.h"
#include "sane/SaneScannerLibrary.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

#include <cstdio>

namespace vellory {

namespace {
constexpr int kPages = 3;
} // namespace

ScreenshotTour::ScreenshotTour(CScanDlg& dialog, SaneScannerLibrary& library,
                               QtScannerWindows& windows, QString folder)
    : dialog_(dialog), library_(library), windows_(windows), folder_(std::move(folder)) {
    driver_.setInterval(300);
    connect(&driver_, &QTimer::timeout, this, &ScreenshotTour::Drive);
}

void ScreenshotTour::Start() {
    // Start() returns at once; Run() is called later from the event loop.
    QTimer::singleShot(500, this, &ScreenshotTour::Run);
}

// Renders the widget itself, not the screen. The folder must exist already; a failed save is
// reported and the tour goes on.
void ScreenshotTour::Save(QWidget& window, const QString& name) {
    const QString path = folder_ + QLatin1Char('/') + name;
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
    }
}

void ScreenshotTour::Run() {
    // The virtual test scanner in colour, so that the pictures show more than grey.
    library_.UseDevice(SaneScannerLibrary::kTestDeviceName);
    library_.OpenSource();
    library_.SetOption("mode", "Color");
    library_.SetOption("test-picture", "Color pattern");
    dialog_.findChild<QLineEdit*>(QStringLiteral("IDC_OUTPUT_DIRECTORY"))->setText(scans_.path());
    dialog_.findChild<QLineEdit*>(QStringLiteral("IDC_FILENAME_PRINTF"))
        ->setText(QStringLiteral("page%03d.tif"));
    dialog_.findChild<QLineEdit*>(QStringLiteral("IDC_BEGINNING_INDEX"))
        ->setText(QStringLiteral("1"));
    dialog_.findChild<QCheckBox*>(QStringLiteral("IDC_UPDATE_INDEX"))->setChecked(true);

    // Must tick before OnScan(), since only Drive() answers the windows opened from here on, the
    // about box included.
    driver_.start();
    dialog_.OnScan();
    QApplication::processEvents();
    Save(dialog_, QStringLiteral("main-dialog.png"));
    dialog_.OnSysCommand(IDM_ABOUTBOX, 0);
    driver_.stop();
    dialog_.findChild<QCheckBox*>(QStringLiteral("IDC_SAVE_SETTINGS"))->setChecked(false);
    dialog_.close();
}

void ScreenshotTour::PreviewAndDrag(QWidget& window) {
    // Runs the preview to its end in an event loop of its own.
    window.findChild<QPushButton*>(QStringLiteral("preview"))->click();
    auto* pane = window.findChild<PreviewPane*>();
    const QRectF picture = pane->PictureRect();
    // Turns fractions of the picture into pane coordinates: with a 400 x 600 picture at (10, 20),
    // at(0.55, 0.15) is (230, 110).
    const auto at = [&](double x, double y) {
        return QPointF(picture.left() + x * picture.width(), picture.top() + y * picture.height());
    };
    // sendEvent() delivers before it returns, so a local event suffices. `buttons` is the state
    // after the event, hence none on release.
    const auto send = [&](QEvent::Type type, const QPointF& position, Qt::MouseButtons buttons) {
        QMouseEvent event(type, position, pane->mapToGlobal(position), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(pane, &event);
    };
    // From outside the device's area (the top left of the glass), so that a new one is drawn.
    send(QEvent::MouseButtonPress, at(0.55, 0.15), Qt::LeftButton);
    send(QEvent::MouseMove, at(0.7, 0.4), Qt::LeftButton);
    send(QEvent::MouseMove, at(0.92, 0.65), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at(0.92, 0.65), Qt::NoButton);
    QApplication::processEvents();
}

void ScreenshotTour::Drive() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // The first file name is confirmed; nothing else is expected in an empty folder.
        box->button(box->buttons().contains(box->button(QMessageBox::Yes)) ? QMessageBox::Yes
                                                                           : QMessageBox::Ok)
            ->click();
        return;
    }
    ScannerWindow* scanner = windows_.Window();
    // While a read runs, a tick does nothing here and a later one looks again.
    if (scanner != nullptr && modal == scanner && scanner->Waiting() && !scanner->Reading()) {
        if (scansDone_ == 0 && !previewed_) {
            previewed_ = true;
            PreviewAndDrag(*scanner);
            Save(*scanner, QStringLiteral("scanner-window.png"));
            return;
        }
        if (scansDone_ == 1) {
            Save(*scanner, QStringLiteral("scanner-window-page.png"));
        }
        // With kPages at 3, the ticks that get here click "scan" at counts 0, 1 and 2, and "close"
        // at 3. The preview tick returned earlier, leaving the count at 0.
        const char* button = scansDone_ < kPages ? "scan" : "close";
        ++scansDone_;
        scanner->findChild<QPushButton*>(QLatin1String(button))->click();
        return;
    }
    // The flag keeps a later tick from saving and accepting the box again.
    if (modal != nullptr && modal->objectName() == QLatin1String("IDD_ABOUTBOX") && !aboutSaved_) {
        aboutSaved_ = true;
        Save(*modal, QStringLiteral("about-box.png"));
        static_cast<QDialog*>(modal)->accept();
    }
}

} // namespace vellory
