#pragma once

#include "base/Result.h"

#include <optional>
#include <string>
#include <vector>

namespace vellory {

// What vellory-scan was asked to do. Parsing does nothing else: no device is touched and no file
// is looked at. Every value that the batch would refuse once it runs (the index, the template)
// is refused here, so that a usage error always means nothing was done.
class CommandLine {
public:
    enum class Action { Scan, ListDevices, ListOptions, Help, Version };

    struct Setting {
        std::string name;
        std::string value;
    };

    // A usage error fails with what was wrong, without the program's name.
    static Result<CommandLine> Parse(int argc, char** argv);
    static std::string HelpText();

    Action action = Action::Scan;

    std::string outputDirectory;
    std::string fileTemplate;
    std::string beginningIndex = "1"; // text, converted the way the batch converts the field
    std::string indexFile;            // empty: none
    std::string device;               // empty: the saved choice, else the first one found
    std::optional<int> pages;         // unset: a feeder runs until empty, else one image
    std::vector<Setting> settings;    // in the order given
    std::string passwordFile;         // empty: passwords are asked for on the terminal
    bool answerYes = false;
    bool overwrite = false;
    bool print0 = false;
    bool batchPrompt = false;
    bool debug = false; // --debug: the trace on standard error, as VELLORY_DEBUG=1 gives it
};

} // namespace vellory
