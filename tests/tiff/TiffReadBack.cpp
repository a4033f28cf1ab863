/*
 * Reads a TIFF file through libtiff into a plain struct that tests can compare. One call opens the
 * file, copies its tag values and appends its raw strips in order, so the result does not depend
 * on the file staying open.
 */
#include "tests/tiff/TiffReadBack.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <tiffio.h>

namespace vellory::test {

TiffReadBack TiffReadBack::Read(const std::string& path) {
    // unique_ptr calls its deleter only for a non-null pointer, so a failed open never reaches
    // TIFFClose.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tif) {
        throw std::runtime_error("libtiff cannot open " + path);
    }
    TiffReadBack page;
    // The results are not checked: a tag that libtiff does not find leaves the member at its
    // default. libtiff writes through these pointers, so each member must have exactly the type of
    // its tag.
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &page.length);
    TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
    TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &page.orientation);
    TIFFGetField(tif.get(), TIFFTAG_PLANARCONFIG, &page.planarConfig);
    TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(tif.get(), TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
    TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &page.xResolution);
    TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &page.yResolution);
    TIFFGetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, &page.resolutionUnit);
    page.directories = TIFFNumberOfDirectories(tif.get());

    // libtiff owns the array it points this at, so the counts are copied and not freed.
    std::uint64_t* counts = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) == 1) {
        page.stripByteCounts.assign(counts, counts + TIFFNumberOfStrips(tif.get()));
    }
    for (std::uint32_t strip = 0; strip < page.stripByteCounts.size(); ++strip) {
        const std::size_t at = page.imageData.size();
        page.imageData.resize(at + page.stripByteCounts[strip]);
        // Raw reading skips decoding: a compressed page would give its compressed bytes here.
        const tmsize_t read = TIFFReadRawStrip(tif.get(), strip, page.imageData.data() + at,
                                               static_cast<tmsize_t>(page.stripByteCounts[strip]));
        if (read != static_cast<tmsize_t>(page.stripByteCounts[strip])) {
            throw std::runtime_error("strip " + std::to_string(strip) + " of " + path +
                                     " cut short");
        }
    }
    return page;
}

} // namespace vellory::test
