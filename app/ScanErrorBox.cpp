/*
 * Asks the user how to go on after a failed page read and turns the button pressed into an
 * ErrorChoice. Each function builds its message box on the stack, blocks in exec() while the box
 * runs its own event loop, and keeps no state between calls. Acting on the answer is left to the
 * caller.
 */
#include "app/ScanErrorBox.h"

#include "sane/DeviceInfo.h"

#include <QMessageBox>
#include <QPushButton>

namespace vellory {

ScannerWindows::ErrorChoice ScanErrorBox::AskAfterScanError(QWidget* parent,
                                                            const std::optional<DeviceInfo>& device,
                                                            const std::string& message) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("ScanError"));
    box.setWindowTitle(QStringLiteral("Scanner Error"));
    box.setIcon(QMessageBox::Critical);
    // Qt would otherwise guess the format from the text, and a message with markup-like characters
    // could be drawn as rich text and lose its line breaks.
    box.setTextFormat(Qt::PlainText);
    QString text;
    if (device) {
        QString scanner =
            QString::fromStdString(device->label.empty() ? device->name : device->label);
        // The name is added only where the label lacks it: label "Flatbed" with name "test:0"
        // gives "Flatbed (test:0)". With an empty label the text is already the name, so it is not
        // repeated.
        if (!scanner.contains(QString::fromStdString(device->name))) {
            scanner += QStringLiteral(" (%1)").arg(QString::fromStdString(device->name));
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
    // The buttons are custom ones, so exec()'s return value does not identify them; the answer is
    // read from clickedButton() instead.
    box.exec();
    if (box.clickedButton() == retry) {
        return ScannerWindows::ErrorChoice::Retry;
    }
    if (box.clickedButton() == stop) {
        return ScannerWindows::ErrorChoice::Close;
    }
    // Change Settings, Escape and the box's close button all end here.
    return ScannerWindows::ErrorChoice::ChangeSettings;
}

// Takes no device, as the scanner window has already let go of it, and never answers
// ChangeSettings.
ScannerWindows::ErrorChoice ScanErrorBox::AskAfterConnectionLost(QWidget* parent,
                                                                 const std::string& message) {
    QMessageBox box(parent);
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
    // Only the caption changes: the button still counts as QMessageBox::Close, in the exec()
    // result too.
    box.button(QMessageBox::Close)->setText(QStringLiteral("&Stop"));
    box.setDefaultButton(QMessageBox::Retry);
    // Escape stops: nothing is waiting that another answer could keep.
    box.setEscapeButton(QMessageBox::Close);
    if (box.exec() == QMessageBox::Retry) {
        return ScannerWindows::ErrorChoice::Retry;
    }
    return ScannerWindows::ErrorChoice::Close;
}

} // namespace vellory
