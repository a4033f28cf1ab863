#pragma once

#include <QIcon>
#include <QImage>

namespace vellory {

// The program's icon, drawn in code: a sheet of paper crossed by a scanner's light bar.
namespace AppIcon {

// One image of the icon; sizes 16 and 32 are drawn pixel by pixel, others are scaled.
QImage Draw(int size);
// The 16 x 16 and 32 x 32 images together.
QIcon Icon();

} // namespace AppIcon

} // namespace vellory
