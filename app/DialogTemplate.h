#pragma once

#include "app/DialogUnits.h"

#include <vector>

class QWidget;

namespace vellory {

// A dialog's size and its controls' places in dialog units, applied to live widgets.
class DialogTemplate {
public:
    DialogTemplate(int cx, int cy);

    void Add(QWidget* control, int x, int y, int cx, int cy);

    // Units from the dialog's own font, with the average character width raised where a fixed
    // text (a label, check box or button caption) would not fit its control: the desktop's
    // fonts are wider for their average than the fonts such templates were drawn with, and a
    // clipped caption helps nobody. Sets every control's geometry and fixes the dialog's size.
    DialogUnits Apply(QWidget& dialog) const;

    // Pixels a control's text needs across; 0 for controls without a fixed text.
    static int TextWidth(QWidget& control);

private:
    struct Item {
        QWidget* control;
        int x, y, cx, cy;
    };

    int cx_;
    int cy_;
    std::vector<Item> items_;
};

} // namespace vellory
