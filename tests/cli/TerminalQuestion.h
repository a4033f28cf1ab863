#pragma once

#include "scan/BatchQuestion.h"

#include <string>

namespace vellory::test {

// A question of the batch as vellory-scan asks it on standard error, without its "[y/N] ": the
// caption and the text as the batch made them, so that only the batch's own tests say them word
// by word.
inline std::string Asked(BatchQuestion::Id id, const std::string& path = {}) {
    const BatchQuestion question = BatchQuestion::Make(id, path);
    return question.caption + "\n" + question.text;
}

// The start of such a question, up to the path it names: it finds every question of that id,
// whatever path each names.
inline std::string AskedUpToPath(BatchQuestion::Id id) {
    const std::string marker = "\x01";
    const std::string asked = Asked(id, marker);
    return asked.substr(0, asked.find(marker));
}

} // namespace vellory::test
