#pragma once

#include <QIcon>
#include <QImage>

class QPainter;

namespace vellory {

// The program's icon, drawn in code: a sheet of paper crossed by a scanner's light bar.
namespace AppIcon {

// Paints the icon on a grid of 16 units, `unit` pixels each, from (0, 0): every image of the
// icon (the installed ones, the scalable one, Windows' .ico) is this one drawing. At 1 and 2
// pixels a unit it is laid out pixel by pixel.
void Paint(QPainter& painter, int unit);
// One image of the icon: drawn at its size where that is a multiple of 16, else scaled down from
// the next multiple.
QImage Draw(int size);
// The 16, 32, 48 and 64 pixel images together, for the windows.
QIcon Icon();

} // namespace AppIcon

} // namespace vellory
