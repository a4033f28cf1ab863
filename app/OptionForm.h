#pragma once

#include "sane/DeviceOption.h"
#include "sane/OptionValue.h"

#include <QWidget>

#include <optional>
#include <set>

class QFormLayout;
class QGroupBox;
class QLabel;

namespace vellory {

class ScannerDevice;

// The device's options as editors generated from their own descriptions: the common ones
// (mode, resolution, depth, source, scan area) first, every other under "More options".
// Inactive options are hidden; a change the device answers by reloading its options rebuilds
// the form.
class OptionForm : public QWidget {
    Q_OBJECT

public:
    explicit OptionForm(QWidget* parent = nullptr);

    // Shows `device`'s options, or none for nullptr. What was queued for the device shown
    // before never reaches it: that one may be gone already.
    void Load(ScannerDevice* device);
    // Rebuilds from the device's current descriptions and values.
    void Reload();
    // While the device scans, the form leaves it alone: SANE takes no second call on a handle
    // while the read's worker thread uses it. The form is disabled, and a reload asked for
    // meanwhile waits until the device is idle again.
    void SetDeviceBusy(bool busy);

    // Object name of an option's editor: "option-" and the option's name (or index).
    static QString EditorName(const DeviceOption& option);

protected:
    // The wheel over an editor without focus scrolls the form instead of changing the value:
    // every change reaches the device at once and holds for every later page.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A value was set. Whatever flags the device answered with, what the window shows of it may
    // have changed: SANE's test backend answers a change of source with none at all.
    void ValueSet();
    // A value the device refused, or empty once a value was taken.
    void Message(const QString& text);
    // A change of the user's brought options into the form that were not shown before: the
    // first of their editors, for the window to scroll into view.
    void OptionsAppeared(QWidget* firstEditor);

private:
    QWidget* Editor(const DeviceOption& option);
    void Apply(const DeviceOption& option, const OptionValue& value);
    void ApplyText(const DeviceOption& option, const QString& text);
    // After the editor that asked for it has returned.
    void ReloadLater();

    ScannerDevice* device_ = nullptr;
    // Counts Load calls, so that a queued reload knows whether its device is still shown.
    int generation_ = 0;
    bool busy_ = false;
    bool reloadWhenIdle_ = false;
    QWidget* content_ = nullptr;
    // The options the form showed at its last build, by index; empty after Load.
    std::set<int> shown_;
};

} // namespace vellory
