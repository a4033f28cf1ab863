#pragma once

#include <QRect>
#include <QSize>

class QFontMetrics;

namespace vellory {

// Converts dialog-template coordinates to pixels. A horizontal dialog unit is a quarter of the
// dialog font's average character width, a vertical one an eighth of its character height, so a
// template keeps its proportions at any font and size.
class DialogUnits {
public:
    // The average character width is taken the way Windows takes it: the advance of
    // "ABC...Zabc...z" divided by 52. Windows then rounds it to whole pixels; the fraction is
    // kept here, so that a template scales smoothly with the font.
    explicit DialogUnits(const QFontMetrics& metrics);
    DialogUnits(double averageCharWidth, int charHeight);

    double AverageCharWidth() const { return averageCharWidth_; }
    int CharHeight() const { return charHeight_; }

    // Each value converted on its own (a width is not the difference of two converted edges),
    // rounded to the nearest pixel.
    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int cx, int cy) const;
    QSize Size(int cx, int cy) const;

    // The same units with the average width raised, where needed, so that `pixels` fit into
    // `units` horizontal units.
    DialogUnits WidenedToFit(int units, int pixels) const;

private:
    double averageCharWidth_;
    int charHeight_;
};

} // namespace vellory
