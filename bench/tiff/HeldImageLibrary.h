#pragma once

#include "bench/tiff/RenderedImage.h"
#include "tests/support/FakeScannerLibrary.h"

#include <memory>

namespace vellory::bench {

// The scripted scanner library holding each acquired image rendered in memory (RenderedImage).
class HeldImageLibrary : public test::FakeScannerLibrary {
protected:
    std::unique_ptr<HeldImage> MakeImage(ImageHandle handle, const Image& image) const override {
        return std::make_unique<RenderedImage>(handle, image);
    }
};

} // namespace vellory::bench
