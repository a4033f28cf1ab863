/*
 * Turns a list of dialog-unit rectangles into pixel geometry for live widgets. Add only records a
 * control, so all of them must be added, and still exist, when Apply runs. Apply settles on one
 * scale for the whole dialog before it places anything.
 */
#include "app/DialogTemplate.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

namespace vellory {

DialogTemplate::DialogTemplate(int cx, int cy) : cx_(cx), cy_(cy) {}

void DialogTemplate::Add(QWidget* control, int x, int y, int cx, int cy) {
    items_.push_back({control, x, y, cx, cy});
}

int DialogTemplate::TextWidth(QWidget& control) {
    // Polishing applies the style's font, without which the widths measured below could be those
    // of another font.
    control.ensurePolished();
    if (auto* label = qobject_cast<QLabel*>(&control)) {
        return label->text().isEmpty() ? 0 : label->sizeHint().width();
    }
    if (auto* check = qobject_cast<QCheckBox*>(&control)) {
        return check->sizeHint().width();
    }
    if (auto* button = qobject_cast<QPushButton*>(&control)) {
        // The caption with the style's margins, without the minimum width some styles give
        // every button: the template's size decides that.
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        const QStyle* style = button->style();
        return button->fontMetrics().horizontalAdvance(text) +
               style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    }
    return 0;
}

DialogUnits DialogTemplate::Apply(QWidget& dialog) const {
    DialogUnits units(dialog.fontMetrics());
    for (const Item& item : items_) {
        // The width only grows from control to control. Placing waits for a second loop, because a
        // later caption may still widen the units for earlier controls.
        units = units.WidenedToFit(item.cx, TextWidth(*item.control));
    }
    for (const Item& item : items_) {
        item.control->setGeometry(units.Rect(item.x, item.y, item.cx, item.cy));
    }
    dialog.setFixedSize(units.Size(cx_, cy_));
    return units;
}

} // namespace vellory
