/*
 * Turns a question id and a path into a complete message box description: caption, text, style
 * flags and the path itself. Make gathers the parts from three independent switches over the same
 * ids and shows nothing itself. A new id therefore needs an entry in Text and Caption, which
 * otherwise yield empty strings, and in Style unless a plain yes/no question suits it.
 */
#include "scan/BatchQuestion.h"

#include "scan/MessageBoxStyle.h"

#include <climits>

namespace vellory {

namespace {

// The path is inserted as given, and ids whose text does not mention it ignore it.
std::string Text(BatchQuestion::Id id, const std::string& path) {
    using Id = BatchQuestion::Id;
    // With no default label, compilers that check switches over enums can warn about an id left
    // out here.
    switch (id) {
    case Id::InvalidBeginningIndex:
        return "Index specified must be an integer.\nImages will not be saved.";
    case Id::InvalidTemplate:
        // This is a plain string, not a format, so %d, %03d and %% stay in the text exactly as
        // written.
        return "The filename printf string may hold one integer conversion such as %d or %03d, "
               "and %% for a percent sign.\nImages will not be saved.";
    case Id::FirstFilename:
        return "The filename used to write the first image returned will be:\n\n" + path +
               "\n\nSubsequent files will have the index value incremented.\nIs this correct?";
    case Id::CreateFolder:
        return "The folder \"" + path + "\" does not exist.  Do you wish to create it?";
    case Id::FolderNotCreated:
        return "The folder \"" + path + "\" could not be created.\nImages will not be saved.";
    case Id::OverwriteFile:
        return "File \"" + path + "\" already exists.  Do you wish to overwrite?";
    case Id::NameTaken:
        return "File \"" + path +
               "\" was written by another program while the image was scanned.  Do you wish to "
               "overwrite it?\n\nIf you answer No, the image will be saved under the next free "
               "name.";
    case Id::SkipUnwritableName:
        return "Cannot open \"" + path +
               "\" for writing.\n\nIncrement the index and continue?\n\n"
               "If you answer no, scanning will be aborted.";
    case Id::UnsupportedFormat:
        return "Only 24bit and 48bit color or 16bit, 8bit, and 1bit grayscale images "
               "supported.\nImage will not be saved.\nProceed with next image?";
    case Id::IncrementIndexShowingPath:
        return "Increment image index?\nIf you answer No, the same index will be used for the next "
               "image received.\nIn other words, the next scan will be output to:\n" +
               path;
    case Id::IncrementIndex:
        return "Increment image index?\nIf you answer No, the same index will be used for the next "
               "image received.";
    case Id::FileOpenFailed:
        return "Something was wrong with the directory, file printf string, or beginning index "
               "specified such that the file\n\n" +
               path +
               "\n\ncould not be written.\nImage will not be saved.\n\n"
               "Do you want to continue with the next image?";
    case Id::OutputFailure:
        return "Output of TIFF file\"" + path +
               "\" failed.  Disk full?\n\nDo you want to continue with the next image?";
    case Id::IndexLimitReached:
        // Taken from INT_MAX so that the text follows the platform's int: 2147483647 where int has
        // 32 bits.
        return "The index has reached its largest value, " + std::to_string(INT_MAX) +
               ".\nScanning will be aborted.";
    }
    return {};
}

unsigned Style(BatchQuestion::Id id) {
    using Id = BatchQuestion::Id;
    switch (id) {
    case Id::InvalidBeginningIndex:
    case Id::InvalidTemplate:
    case Id::FolderNotCreated:
    case Id::IndexLimitReached:
        // These texts only announce something and leave nothing to decide, so OK is the single
        // button.
        return MB_OK | MB_ICONWARNING;
    case Id::OverwriteFile:
    case Id::NameTaken:
        // Yes replaces an existing file here, hence the warning icon on a question.
        return MB_YESNO | MB_ICONWARNING;
    // The remaining ids all end in a yes/no question. A new notice must be listed above, or it
    // gets Yes and No buttons with nothing to answer.
    default:
        return MB_YESNO | MB_ICONQUESTION;
    }
}

} // namespace

// The captions are string literals, so the returned pointer stays valid however long it is kept.
const char* BatchQuestion::Caption(Id id) {
    switch (id) {
    case Id::InvalidBeginningIndex:
        return "Invalid Beginning Index";
    case Id::InvalidTemplate:
        return "Invalid Filename printf String";
    case Id::FirstFilename:
        return "First Filename";
    case Id::CreateFolder:
        return "Create Folder?";
    case Id::FolderNotCreated:
        return "Folder Not Created";
    case Id::OverwriteFile:
    // Shares its caption and style with OverwriteFile; only the text tells the user that the file
    // appeared during the scan and what No will do.
    case Id::NameTaken:
        return "Overwrite File?";
    case Id::SkipUnwritableName:
    case Id::IncrementIndexShowingPath:
    case Id::IncrementIndex:
        return "Increment Index?";
    case Id::UnsupportedFormat:
        return "Image Scan Format Error";
    case Id::FileOpenFailed:
        return "File specification error.";
    case Id::OutputFailure:
        return "Output Failure";
    case Id::IndexLimitReached:
        return "Index Limit Reached";
    }
    return "";
}

BatchQuestion BatchQuestion::Make(Id id, const std::string& path) {
    // The values are matched by position, so their order must follow the declaration. The path
    // goes in on its own as well as inside the text, so it can be used without taking the message
    // apart.
    return {id, Caption(id), Text(id, path), Style(id), path};
}

} // namespace vellory
