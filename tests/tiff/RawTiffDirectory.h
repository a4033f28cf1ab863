#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellory::test {

// The first directory of a little-endian classic TIFF file as its bytes state it, for checks
// that libtiff's reader would smooth over: the header, which entries exist and in what order,
// every value of an array, and whether another directory follows.
class RawTiffDirectory {
public:
    struct Entry {
        std::uint16_t tag = 0;
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        std::uint32_t valueOrOffset = 0;
    };

    // Throws std::runtime_error when the file cannot be read or is cut short.
    explicit RawTiffDirectory(const std::string& path);

    const std::string& ByteOrder() const { return byteOrder_; }
    std::uint16_t Magic() const { return magic_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    std::vector<std::uint16_t> Tags() const;
    std::uint32_t NextDirectory() const { return nextDirectory_; }
    // The value of a single SHORT or LONG entry; throws when the tag is absent.
    std::uint32_t Single(std::uint16_t tag) const;
    // Every value of a SHORT entry, inline or out of line; empty when the tag is absent.
    std::vector<std::uint16_t> Shorts(std::uint16_t tag) const;

private:
    std::uint16_t U16(std::size_t at) const;
    std::uint32_t U32(std::size_t at) const;

    std::vector<std::uint8_t> bytes_;
    std::string byteOrder_;
    std::uint16_t magic_ = 0;
    std::vector<Entry> entries_;
    std::uint32_t nextDirectory_ = 0;
};

} // namespace vellory::test
