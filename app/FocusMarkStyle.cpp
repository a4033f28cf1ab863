/*
 * Lets the base style paint each control element, then draws a focus mark over focused push
 * buttons and item view frames. Other elements keep the base style's look.
 */
#include "app/FocusMarkStyle.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOption>

namespace vellory {

FocusMarkStyle::FocusMarkStyle() : QProxyStyle() {}

void FocusMarkStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (!(option->state & State_HasFocus)) {
        return;
    }
    if (element == CE_PushButton) {
        const QRect inside = subElementRect(SE_PushButtonFocusRect, option, widget);
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
        // height, so the right and bottom give up two to leave equal margins.
        painter->drawRect(inside.adjusted(1, 1, -2, -2));
        painter->restore();
    } else if (element == CE_ShapedFrame && qobject_cast<const QAbstractItemView*>(widget)) {
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        // The two-pixel pen is centred on the line, so an inset of one keeps the whole stroke
        // inside the frame.
        painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }
}

} // namespace vellory
