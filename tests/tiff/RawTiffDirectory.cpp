/*
 * Loads a TIFF file whole and decodes its first directory, keeping the entries in file order. The
 * constructor follows the header to the directory and then reads the link after the last entry;
 * Single and Shorts search the entries afterwards, and Shorts returns to the bytes for longer
 * arrays. Numbers are all read through U16, whose bounds check turns a short file or an offset
 * past its end into an exception.
 */
#include "tests/tiff/RawTiffDirectory.h"

#include "tests/support/FileContents.h"

#include <algorithm>
#include <stdexcept>

namespace vellory::test {

RawTiffDirectory::RawTiffDirectory(const std::string& path) {
    bytes_ = FileBytes(path);
    if (bytes_.empty()) {
        throw std::runtime_error("cannot read " + path);
    }
    // The mark is only recorded: numbers are decoded as little-endian whatever it says.
    byteOrder_.assign(bytes_.begin(), bytes_.begin() + std::min<std::size_t>(2, bytes_.size()));
    magic_ = U16(2);
    const std::uint32_t directory = U32(4);
    const std::uint16_t count = U16(directory);
    for (std::uint16_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the 2-byte count: with the directory at 8, entry 1 starts at
        // 8 + 2 + 12 = 22 and its value field at 30.
        const std::size_t at = directory + 2 + 12u * i;
        entries_.push_back({U16(at), U16(at + 2), U32(at + 4), U32(at + 8)});
    }
    nextDirectory_ = U32(directory + 2 + 12u * count);
}

std::vector<std::uint16_t> RawTiffDirectory::Tags() const {
    std::vector<std::uint16_t> tags;
    for (const Entry& entry : entries_) {
        tags.push_back(entry.tag);
    }
    return tags;
}

std::uint32_t RawTiffDirectory::Single(std::uint16_t tag) const {
    constexpr std::uint16_t kShort = 3;
    for (const Entry& entry : entries_) {
        if (entry.tag == tag && entry.count == 1) {
            // A little-endian SHORT sits in the low half of the field, so the upper half is masked
            // off.
            return entry.type == kShort ? entry.valueOrOffset & 0xFFFF : entry.valueOrOffset;
        }
    }
    throw std::runtime_error("no single value for tag " + std::to_string(tag));
}

std::vector<std::uint16_t> RawTiffDirectory::Shorts(std::uint16_t tag) const {
    constexpr std::uint16_t kShort = 3;
    for (const Entry& entry : entries_) {
        if (entry.tag != tag) {
            continue;
        }
        if (entry.type != kShort) {
            throw std::runtime_error("tag " + std::to_string(tag) + " is not SHORT");
        }
        // Up to two SHORTs sit in the entry itself; more lie at the offset it gives.
        std::vector<std::uint16_t> values;
        for (std::uint32_t i = 0; i < entry.count; ++i) {
            // Inline values come low half first: a field of 0x00080010 with count 2 gives 0x0010,
            // then 0x0008.
            values.push_back(entry.count <= 2
                                 ? static_cast<std::uint16_t>(entry.valueOrOffset >> (16 * i))
                                 : U16(entry.valueOrOffset + 2u * i));
        }
        return values;
    }
    return {};
}

std::uint16_t RawTiffDirectory::U16(std::size_t at) const {
    if (at + 2 > bytes_.size()) {
        throw std::runtime_error("TIFF file cut short");
    }
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
}

std::uint32_t RawTiffDirectory::U32(std::size_t at) const {
    return U16(at) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
}

} // namespace vellory::test
