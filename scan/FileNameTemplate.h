#pragma once

#include <string>

namespace vellory {

// The printf-style file-name template. It is user input handed to a formatter with exactly one
// int argument, so only templates that read at most that one int are accepted: one integer
// conversion (%d %i %u %o %x %X with flags, a digit width and a digit precision, each at most
// 4096) and any number of "%%".
class FileNameTemplate {
public:
    explicit FileNameTemplate(std::string pattern);

    bool IsValid() const { return valid_; }
    // The name part for an index; only for a valid template. No length limit.
    std::string Format(int index) const;

private:
    std::string pattern_;
    bool valid_ = false;
};

} // namespace vellory
