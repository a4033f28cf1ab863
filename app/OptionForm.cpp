/*
 * Builds a form of editors from a device's active options and writes each change back to the
 * device. Load takes the device and Reload rebuilds every row, with Editor choosing the widget;
 * changes come back through Apply, which reports the outcome and may queue another reload. The
 * busy flag holds back writes and rebuilds, and the generation number discards reloads queued
 * before a later Load. The indexes shown last tell a rebuild which options are new.
 */
#include "app/OptionForm.h"

#include "sane/OptionText.h"
#include "sane/ScannerDevice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace vellory {

namespace {

// The options most scans need, in the order a user sets them.
constexpr std::array<const char*, 8> kCommonOrder = {"mode", "resolution", "depth", "source",
                                                     "tl-x", "tl-y",       "br-x",  "br-y"};

// Gives the place in the list above, or -1: "resolution" is 1, an unlisted name -1. Reload splits
// the options by the sign and sorts the common ones by the value.
int CommonRank(const DeviceOption& option) {
    const auto found = std::find(kCommonOrder.begin(), kCommonOrder.end(), option.name);
    return found == kCommonOrder.end() ? -1 : static_cast<int>(found - kCommonOrder.begin());
}

QString Suffix(DeviceOption::Unit unit) {
    switch (unit) {
    case DeviceOption::Unit::Pixel:
        return QStringLiteral(" px");
    case DeviceOption::Unit::Bit:
        return QStringLiteral(" bit");
    case DeviceOption::Unit::Millimetre:
        return QStringLiteral(" mm");
    case DeviceOption::Unit::Dpi:
        return QStringLiteral(" dpi");
    case DeviceOption::Unit::Percent:
        return QStringLiteral(" %");
    case DeviceOption::Unit::Microsecond:
        return QStringLiteral(" \u00b5s");
    case DeviceOption::Unit::None:
        break;
    }
    return QString();
}

// A backend's "&" is text: as a mnemonic it would take an access key from the window's buttons.
QString Title(const DeviceOption& option) {
    // An untitled option goes by its name. "Black & White" becomes "Black && White", which is
    // drawn with one ampersand.
    return QString::fromStdString(option.title.empty() ? option.name : option.title)
        .replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

OptionForm::OptionForm(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Nameless options use their index, so the result is for example "option-mode" or "option-7".
QString OptionForm::EditorName(const DeviceOption& option) {
    return QStringLiteral("option-") + (option.name.empty() ? QString::number(option.index)
                                                            : QString::fromStdString(option.name));
}

// A null device empties the form.
void OptionForm::Load(ScannerDevice* device) {
    // Raised first, so that a reload still queued for the former device finds another number and
    // does nothing.
    ++generation_;
    device_ = device;
    // With nothing shown before, the first build for a device does not count as a rebuild and
    // announces no new options.
    shown_.clear();
    // Cleared before the busy state ends, or SetDeviceBusy would run a reload of its own ahead of
    // the one below.
    reloadWhenIdle_ = false;
    SetDeviceBusy(false);
    Reload();
}

void OptionForm::SetDeviceBusy(bool busy) {
    // Set before the form is disabled: an editor that loses the focus by it may give up its value,
    // which Apply then drops.
    busy_ = busy;
    setEnabled(!busy);
    if (!busy && reloadWhenIdle_) {
        // However many reloads were put off while the device was busy, a single one makes up for
        // them.
        reloadWhenIdle_ = false;
        Reload();
    }
}

// The queued call runs after the editor's signal handler has returned. With the form as its
// context object, it is dropped if the form is destroyed first.
void OptionForm::ReloadLater() {
    const int generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == generation_) {
                Reload();
            }
        },
        Qt::QueuedConnection);
}

void OptionForm::Reload() {
    // Without a device there is nothing to ask, so the form is emptied even while busy.
    if (busy_ && device_ != nullptr) {
        reloadWhenIdle_ = true;
        return;
    }
    // The editor whose change asked for this may still be on the stack: delete it later.
    if (content_ != nullptr) {
        // Deletion waits for the event loop, so the old rows are hidden now to keep them from
        // showing beside the new ones.
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    if (device_ == nullptr) {
        return;
    }
    content_ = new QWidget(this);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* common = new QFormLayout();
    layout->addLayout(common);
    auto* more = new QGroupBox(QStringLiteral("More options"), content_);
    more->setObjectName(QStringLiteral("moreOptions"));
    auto* moreLayout = new QFormLayout(more);
    layout->addWidget(more);
    layout->addStretch(1);

    // Read anew for each build, since setting one option may change others.
    std::vector<DeviceOption> options = device_->Options();
    const bool rebuilt = !shown_.empty();
    std::set<int> shown;
    QWidget* firstNew = nullptr;
    // In the form's order, common options first.
    const auto note = [&](const DeviceOption& option, QWidget* editor) {
        shown.insert(option.index);
        // If options 1, 2 and 5 were shown and 6 and 9 have joined them, the editor of whichever
        // comes first in the form is kept.
        if (rebuilt && firstNew == nullptr && shown_.count(option.index) == 0) {
            firstNew = editor;
        }
    };
    std::vector<DeviceOption> first;
    for (const DeviceOption& option : options) {
        if (option.active && CommonRank(option) >= 0) {
            first.push_back(option);
        }
    }
    // A device that lists resolution before mode has ranks 1 and 0 here, so mode moves to the top.
    std::sort(first.begin(), first.end(), [](const DeviceOption& a, const DeviceOption& b) {
        return CommonRank(a) < CommonRank(b);
    });
    for (const DeviceOption& option : first) {
        QWidget* editor = Editor(option);
        note(option, editor);
        common->addRow(Title(option) + QLatin1Char(':'), editor);
    }
    QString group;
    for (const DeviceOption& option : options) {
        // The exact opposite of the test for the common rows, so an active option gets one row, in
        // one part or the other.
        if (!option.active || CommonRank(option) >= 0) {
            continue;
        }
        // Compared only for options that get a row here, so a group whose options are all inactive
        // or common leaves no empty heading. Options without a group at the start get no heading
        // either.
        if (QString::fromStdString(option.group) != group) {
            group = QString::fromStdString(option.group);
            // The label is rich text, so the backend's group name is escaped to appear as written.
            auto* heading = new QLabel(QStringLiteral("<b>%1</b>").arg(group.toHtmlEscaped()));
            moreLayout->addRow(heading);
        }
        QWidget* editor = Editor(option);
        note(option, editor);
        if (option.type == DeviceOption::Type::Button) {
            // The button bears the title itself, so its row has no label.
            moreLayout->addRow(QString(), editor);
        } else {
            moreLayout->addRow(Title(option) + QLatin1Char(':'), editor);
        }
    }
    more->setVisible(moreLayout->rowCount() > 0);
    static_cast<QVBoxLayout*>(this->layout())->addWidget(content_);
    // Replaced before the signal goes out, so that a handler which causes another reload compares
    // against this build.
    shown_ = std::move(shown);
    if (firstNew != nullptr) {
        emit OptionsAppeared(firstNew);
    }
}

// The order of the branches matters: a single number with a word list must become a combo box
// before the plain number branches can claim it. In each branch the value is filled in before the
// signal is connected, so that building the form does not write to the device.
QWidget* OptionForm::Editor(const DeviceOption& option) {
    const std::optional<OptionValue> value = device_->GetValue(option.index);
    QWidget* editor = nullptr;
    const QString description = QString::fromStdString(option.description);
    const bool single = option.size <= 1;

    if (option.type == DeviceOption::Type::Button) {
        auto* button = new QPushButton(Title(option));
        // The handlers capture the option by value, because the list in Reload is gone by the time
        // they run.
        connect(button, &QPushButton::clicked, this, [this, option] { Apply(option, {}); });
        editor = button;
    } else if (option.type == DeviceOption::Type::Bool && single) {
        auto* check = new QCheckBox();
        check->setChecked(value && !value->numbers.empty() && value->numbers[0] != 0);
        connect(check, &QCheckBox::toggled, this,
                [this, option](bool on) { Apply(option, OptionValue::Bool(on)); });
        editor = check;
    } else if (option.constraint == DeviceOption::Constraint::StringList ||
               (option.constraint == DeviceOption::Constraint::WordList && single)) {
        auto* combo = new QComboBox();
        const QString currentText =
            value ? QString::fromStdString(OptionText::Format(option, *value)) : QString();
        if (option.constraint == DeviceOption::Constraint::StringList) {
            for (const std::string& entry : option.strings) {
                combo->addItem(QString::fromStdString(entry));
            }
        } else {
            for (double word : option.words) {
                combo->addItem(
                    QString::fromStdString(OptionText::Format(option, OptionValue::Number(word))) +
                        Suffix(option.unit),
                    word);
            }
        }
        for (int i = 0; i < combo->count(); ++i) {
            // Words are compared as numbers through the item data, because the item text also
            // carries the unit.
            const bool same = option.constraint == DeviceOption::Constraint::StringList
                                  ? combo->itemText(i) == currentText
                                  : value && !value->numbers.empty() &&
                                        combo->itemData(i).toDouble() == value->numbers[0];
            if (same) {
                combo->setCurrentIndex(i);
            }
        }
        // This signal comes only from the user's choice, not from an index set by code.
        connect(combo, &QComboBox::activated, this, [this, option, combo](int i) {
            if (option.constraint == DeviceOption::Constraint::StringList) {
                Apply(option, OptionValue::Text(combo->itemText(i).toStdString()));
            } else {
                Apply(option, OptionValue::Number(combo->itemData(i).toDouble()));
            }
        });
        editor = combo;
    } else if (option.type == DeviceOption::Type::Int && single) {
        auto* spin = new QSpinBox();
        const bool ranged = option.constraint == DeviceOption::Constraint::Range;
        // Without a range from the device, the limits are those of int.
        spin->setRange(ranged ? static_cast<int>(option.min) : INT_MIN,
                       ranged ? static_cast<int>(option.max) : INT_MAX);
        spin->setSingleStep(ranged && option.quant > 0 ? static_cast<int>(option.quant) : 1);
        spin->setSuffix(Suffix(option.unit));
        // Typing 300 sends one value when the entry is finished, rather than 3, 30 and 300 to the
        // device in turn.
        spin->setKeyboardTracking(false);
        if (value && !value->numbers.empty()) {
            spin->setValue(static_cast<int>(value->numbers[0]));
        }
        connect(spin, &QSpinBox::valueChanged, this,
                [this, option](int number) { Apply(option, OptionValue::Number(number)); });
        editor = spin;
    } else if (option.type == DeviceOption::Type::Fixed && single) {
        auto* spin = new QDoubleSpinBox();
        const bool ranged = option.constraint == DeviceOption::Constraint::Range;
        // The decimals come first, because the box rounds its limits and value to them. A step of
        // 1 or more needs none: steps of 0.5 show two decimals, steps of 5 whole numbers.
        spin->setDecimals(ranged && option.quant >= 1 ? 0 : 2);
        spin->setRange(ranged ? option.min : -32768.0, ranged ? option.max : 32767.9999);
        spin->setSingleStep(ranged && option.quant > 0 ? option.quant : 1.0);
        spin->setSuffix(Suffix(option.unit));
        spin->setKeyboardTracking(false);
        if (value && !value->numbers.empty()) {
            spin->setValue(value->numbers[0]);
        }
        connect(spin, &QDoubleSpinBox::valueChanged, this,
                [this, option](double number) { Apply(option, OptionValue::Number(number)); });
        editor = spin;
    } else {
        // Free text, and arrays as comma-separated values.
        auto* line = new QLineEdit();
        if (value) {
            // A long list shows its start; the whole of it is in the tooltip.
            const QString text = QString::fromStdString(OptionText::Format(option, *value));
            line->setText(text);
            line->setCursorPosition(0);
            if (!single) {
                line->setToolTip(description.isEmpty() ? text : description + "\n\n" + text);
            }
        }
        connect(line, &QLineEdit::editingFinished, this,
                [this, option, line] { ApplyText(option, line->text()); });
        editor = line;
    }
    editor->setObjectName(EditorName(option));
    // Focus by click or Tab only: a turn of the wheel must not take it on the way.
    if (editor->focusPolicy() == Qt::WheelFocus) {
        editor->setFocusPolicy(Qt::StrongFocus);
    }
    editor->installEventFilter(this);
    // An array's tooltip, set above, already holds the description with the full value and must
    // not be replaced.
    if (editor->toolTip().isEmpty()) {
        editor->setToolTip(description);
    }
    // An option that cannot be set still shows its value.
    editor->setEnabled(option.settable);
    return editor;
}

// Editor installs this filter on each editor. One with the focus still steps with the wheel, while
// scrolling across the others cannot change a device setting by accident.
bool OptionForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* editor = qobject_cast<QWidget*>(watched);
        if (editor != nullptr && !editor->hasFocus()) {
            // Unaccepted, the event goes on to the parents, where the scroll area takes it.
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Text that does not parse is only reported: the device is not touched, and the field keeps the
// text for correction.
void OptionForm::ApplyText(const DeviceOption& option, const QString& text) {
    const Result<OptionValue> value = OptionText::Parse(option, text.toStdString());
    if (!value) {
        emit Message(QString::fromStdString(value.Error()));
        return;
    }
    Apply(option, *value);
}

void OptionForm::Apply(const DeviceOption& option, const OptionValue& value) {
    // An editor may still give up its value as it loses the focus, after the window let go of
    // the device or once the device scans.
    if (device_ == nullptr || busy_) {
        return;
    }
    const OptionSetOutcome result = device_->SetValue(option.index, value);
    // Success sends an empty message, so a listener that displays it no longer shows an earlier
    // error.
    emit Message(result.ok ? QString() : QString::fromStdString(result.error));
    if (result.ok) {
        emit ValueSet();
    }
    // A refused or adjusted value shows what the device holds; a reload shows what changed.
    if (!result.ok || result.inexact || result.reloadOptions) {
        // Queued, not called directly, because this runs inside a signal of the editor that a
        // reload replaces.
        ReloadLater();
    }
}

} // namespace vellory
