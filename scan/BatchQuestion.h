#pragma once

#include <string>

namespace vellory {

// Every message the batch shows, in one table: which one it is, its caption, its text and its
// message box style. Front ends and tests tell one message from another by its id, never by its
// wording, and take the path it names from `path` (a full path, or the folder of one; empty where
// it names none). The system's reason for a question about a file (`reason`) is never part of its
// text: front ends show it beside the text, as the batch shows it on the status line.
struct BatchQuestion {
    enum class Id {
        InvalidBeginningIndex,     // the index field is refused (OK only)
        InvalidTemplate,           // the file-name template is refused (OK only)
        FirstFilename,             // the first full path, to be confirmed
        CreateFolder,              // the folder of a name does not exist: create it?
        FolderNotCreated,          // ... and it could not be created (OK only)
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
    // Why the name cannot be written or the page was not written ("Read-only file system"), or
    // why the folder could not be created; empty where the question has no such reason.
    std::string reason = {};
    // SkipUnwritableName only: no later index can be written either (the folder itself refuses,
    // or every index names the same file), so the batch ends whatever the answer.
    bool noLaterIndex = false;
};

} // namespace vellory
