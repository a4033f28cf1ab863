#pragma once

#include <string>

namespace vellory {

// Every message the batch shows, in one table: which one it is, its caption, its text and its
// message box style. Front ends and tests tell one message from another by its id, never by its
// wording, and take the full path it names from `path` (empty where it names none).
struct BatchQuestion {
    enum class Id {
        InvalidBeginningIndex,     // the index field is refused (OK only)
        InvalidTemplate,           // the file-name template is refused (OK only)
        FirstFilename,             // the first full path, to be confirmed
        OverwriteFile,             // a file has the name already
        NameTaken,                 // another file came to the name while the page was scanned
        SkipUnwritableName,        // the name cannot be written: increment the index past it?
        UnsupportedFormat,         // the image has a depth that is not written: go on?
        IncrementIndexShowingPath, // after a page not written: next index, naming the path kept
        IncrementIndex,            // after a file that could not be opened: next index
        FileOpenFailed,            // the writer could not open the page's file: go on?
        OutputFailure,             // the writer failed during the page: go on?
        IndexLimitReached,         // the index cannot go past the largest int (OK only)
    };

    static BatchQuestion Make(Id id, const std::string& path = {});
    static const char* Caption(Id id);

    Id id;
    std::string caption;
    std::string text;
    unsigned style;
    std::string path;
};

} // namespace vellory
