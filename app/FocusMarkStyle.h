#pragma once

#include <QProxyStyle>

namespace vellory {

// The desktop style draws a focused push button as it draws the default one, and marks the
// focus of a list only on an item: this style adds a dotted focus rectangle inside a focused
// push button and a highlighted frame around a focused list, empty or not.
class FocusMarkStyle : public QProxyStyle {
public:
    FocusMarkStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace vellory
