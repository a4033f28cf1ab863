/*
 * Runs scanimage through a shell pipe, collects its whole standard output in memory and parses it
 * as a binary PNM. The header is read token by token with one shared offset, which then marks the
 * first pixel byte. Each row is cut out at its packed length and turned from PNM's bit and byte
 * order into the TIFF form.
 */
#include "tests/sane/PnmImage.h"

#include <cstdio>
#include <sstream>

namespace vellory::test {

namespace {

// A quote inside the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Skips white space and # comment lines, then returns the next word. The offset stays on the white
// space that ends the word, which the step to the pixels relies on.
std::string ReadToken(const std::string& data, std::size_t& at) {
    for (;;) {
        while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) {
            ++at;
        }
        if (at < data.size() && data[at] == '#') {
            at = data.find('\n', at);
            continue;
        }
        break;
    }
    const std::size_t start = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) {
        ++at;
    }
    return data.substr(start, at - start);
}

} // namespace

std::optional<PnmImage> PnmImage::Scan(const OptionSettings& settings, std::string& error) {
    // SANE_CONFIG_DIR is inherited: scanimage sees the same test configuration.
    // scanimage hangs on this device now and then as well: see tests/support/DeferredCancel.cpp.
    std::string command = "LD_PRELOAD=" + ShellQuoted(VELLORY_DEFERRED_CANCEL_LIBRARY) +
                          " scanimage -d test:0 --format=pnm";
    for (const auto& [name, value] : settings) {
        command += " " + ShellQuoted("--" + name + "=" + value);
    }
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        error = "cannot run scanimage";
        return std::nullopt;
    }
    std::string data;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        data.append(buffer, n);
    }
    const int status = pclose(pipe);
    if (status != 0 || data.size() < 2) {
        error = "`" + command + "` failed (status " + std::to_string(status) +
                "); scanimage comes with sane-utils (scripts/install-deps.sh)";
        return std::nullopt;
    }

    std::size_t at = 0;
    const std::string magic = ReadToken(data, at);
    PnmImage image;
    image.width = std::stoi(ReadToken(data, at));
    image.height = std::stoi(ReadToken(data, at));
    // A P4 header ends after the height; reading a third number there would eat into the pixels.
    const int maxval = magic == "P4" ? 1 : std::stoi(ReadToken(data, at));
    ++at; // the single white-space character before the pixels
    const int sampleBits = maxval == 1 ? 1 : (maxval > 255 ? 16 : 8);
    const int samples = magic == "P6" ? 3 : 1;
    if ((magic != "P4" && magic != "P5" && magic != "P6") || image.width <= 0) {
        error = "scanimage wrote no PNM image";
        return std::nullopt;
    }
    image.depth = samples * sampleBits;
    // Rows are padded to whole bytes: 590 pixels of 1 bit take (590 + 7) / 8 = 74 bytes.
    const std::size_t lineBytes =
        (static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.depth) + 7) / 8;
    if (data.size() - at < lineBytes * static_cast<std::size_t>(image.height)) {
        error = "scanimage's image is shorter than its header says";
        return std::nullopt;
    }
    for (int r = 0; r < image.height; ++r) {
        std::vector<std::uint8_t> row(data.begin() + static_cast<long>(at),
                                      data.begin() + static_cast<long>(at + lineBytes));
        at += lineBytes;
        if (sampleBits == 1) {
            for (std::uint8_t& byte : row) {
                byte = static_cast<std::uint8_t>(~byte);
            }
            // The inversion also set the padding bits, so they are cleared again. At width 3 the
            // mask is 0xE0, which keeps the top three bits.
            if (image.width % 8 != 0) {
                row.back() &= static_cast<std::uint8_t>(0xFF << (8 - image.width % 8));
            }
        } else if (sampleBits == 16) {
            for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
                std::swap(row[i], row[i + 1]);
            }
        }
        image.rows.push_back(std::move(row));
    }
    return image;
}

} // namespace vellory::test
