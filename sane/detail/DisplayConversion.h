#pragma once

#include "sane/DisplayImage.h"

#include <optional>

namespace vellory {

class AcquiredImage;

// The image scaled to fit within maxWidth x maxHeight (never enlarged), its aspect ratio kept;
// nullopt for a form the file cannot take either (see AcquiredImage) or an empty image.
std::optional<DisplayImage> ToDisplayImage(const AcquiredImage& image, int maxWidth, int maxHeight);

} // namespace vellory
