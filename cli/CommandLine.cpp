/*
 * Turns the words of the command line into a CommandLine, or into one message that says what was
 * wrong. Parse walks the words from left to right, looks each option up in one table and hands its
 * value to Apply, which checks and stores it; the first refusal ends the parse and the half-filled
 * result is dropped. Parse also notes the id of every option it took, and only after the last word
 * does it choose the action from those notes and ask for what a scan requires. The help text is a
 * separate literal that nothing ties to the table.
 */
#include "cli/CommandLine.h"

#include "scan/FileNameTemplate.h"
#include "scan/ScanBatch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace vellory {

namespace {

// The files go into DIR or below it, and standard output holds one path a line: a template may
// not climb out ("..", an absolute path) nor break a line.
bool StaysBelowTheFolder(const std::string& text) {
    // One return serves two outcomes: empty text passes, while a leading slash or a line break
    // anywhere fails.
    if (text.empty() || text.front() == '/' || text.find_first_of("\n\r") != std::string::npos) {
        return text.empty();
    }
    std::size_t start = 0;
    // Compares whole path components, so "a/../b" fails at its second one while "a..b" passes. For
    // the last component slash is npos, and substr cuts the oversized count at the end of the
    // text.
    for (;;) {
        const std::size_t slash = text.find('/', start);
        if (text.substr(start, slash - start) == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// Ties a row of kOptions to its case in Apply, and is what Parse remembers of an option, so that
// -o and --output-directory count as the same one. A new option needs an id, a row, a case and its
// lines in HelpText.
enum class Id {
    OutputDirectory,
    Template,
    BeginningIndex,
    IndexFile,
    Device,
    Pages,
    Set,
    PasswordFile,
    Yes,
    Overwrite,
    Print0,
    BatchPrompt,
    Debug,
    ListDevices,
    ListOptions,
    Help,
    Version,
};

// One row of the option table. FindLong and FindShort return pointers to rows, which stay valid
// because the table lasts as long as the program.
struct OptionDefinition {
    std::string_view longName;
    char shortName; // 0: long only
    // Decides whether Parse takes a value from the word or from the next one; where it is false,
    // "--name=value" is refused.
    bool takesValue;
    Id id;
};

// Searched from top to bottom; the order shows only where an ambiguous prefix lists its
// candidates. A new long name can make a prefix ambiguous that works now: "--dev" is accepted
// because debug parts from device at the third letter.
constexpr OptionDefinition kOptions[] = {
    {"output-directory", 'o', true, Id::OutputDirectory},
    {"template", 't', true, Id::Template},
    {"beginning-index", 'b', true, Id::BeginningIndex},
    {"index-file", 0, true, Id::IndexFile},
    {"device", 'd', true, Id::Device},
    {"pages", 'n', true, Id::Pages},
    {"set", 0, true, Id::Set},
    {"password-file", 0, true, Id::PasswordFile},
    {"yes", 'y', false, Id::Yes},
    {"overwrite", 0, false, Id::Overwrite},
    {"print0", 0, false, Id::Print0},
    {"batch-prompt", 0, false, Id::BatchPrompt},
    {"debug", 0, false, Id::Debug},
    {"list-devices", 'L', false, Id::ListDevices},
    {"list-options", 'A', false, Id::ListOptions},
    {"help", 'h', false, Id::Help},
    {"version", 0, false, Id::Version},
};

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Accepts digits only, from 1 to INT_MAX, and gives nullopt for the rest: "007" is 7, while "0",
// "+3", " 3" and "3x" are refused.
std::optional<int> PositiveNumber(const std::string& text) {
    // strtol would skip leading blanks and take a sign, so the first character must already be a
    // digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return std::nullopt;
    }
    // strtol sets errno on overflow but does not clear it on success, so an old error would look
    // like an overflow.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The test against INT_MAX matters where long is wider than int; without it the cast could
    // change the number.
    if (errno != 0 || *end != '\0' || value < 1 || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// A long option by its full name or by a prefix that only one of them starts with, as getopt
// accepts them.
Result<const OptionDefinition*> FindLong(std::string_view name) {
    // Collects the prefix matches while still looking for an exact one, so a full name would win
    // even if a longer name started with it. "--de" leaves device and debug and fails as
    // ambiguous.
    std::vector<const OptionDefinition*> matches;
    for (const OptionDefinition& definition : kOptions) {
        if (definition.longName == name) {
            return &definition;
        }
        // An empty name, from a word such as "--=x", is a prefix of every name; it is kept out
        // here so that it ends as an unknown option, not an ambiguous one.
        if (!name.empty() && definition.longName.substr(0, name.size()) == name) {
            matches.push_back(&definition);
        }
    }
    if (matches.size() == 1) {
        return matches.front();
    }
    const std::string typed = Quoted("--" + std::string(name));
    if (matches.empty()) {
        return Failure{"unknown option " + typed};
    }
    std::string error = "option " + typed + " is ambiguous:";
    for (const OptionDefinition* definition : matches) {
        error += " --" + std::string(definition->longName);
    }
    return Failure{error};
}

// Returns nullptr when no row has the letter. The name must not be 0, which would match the first
// long-only row; Parse takes its letters from C strings, which cannot hold one.
const OptionDefinition* FindShort(char name) {
    for (const OptionDefinition& definition : kOptions) {
        if (definition.shortName == name) {
            return &definition;
        }
    }
    return nullptr;
}

// Stores the option's value in the line, or fails with the reason the value is refused.
// `typed` is the option as the user wrote it ("-o", "--output", "--output-directory").
Result<void> Apply(const OptionDefinition& definition, const std::string& typed,
                   const std::string& value, CommandLine& line) {
    // The refusals below run on from this, as in: option "-n" needs a whole number of at least 1,
    // not "0".
    const std::string option = "option " + Quoted(typed);
    // A repeated option overwrites its earlier value, so the last one counts; --set is the
    // exception and adds to the list.
    switch (definition.id) {
    case Id::OutputDirectory:
        // An empty folder would put the files at the root of the file system.
        if (value.empty()) {
            return Failure{option + " needs a folder, not an empty name"};
        }
        line.outputDirectory = value;
        return {};
    case Id::Template:
        // Comes before the path test, so a template wrong in both ways is reported for its
        // conversion. Both tests see the template as typed, not a formatted name.
        if (!FileNameTemplate(value).IsValid()) {
            return Failure{option + ": the template " + Quoted(value) +
                           " may hold one integer conversion such as %d or %03d, and %% for a "
                           "percent sign"};
        }
        if (!StaysBelowTheFolder(value)) {
            return Failure{option + ": the template " + Quoted(value) +
                           " must name a file in DIR or in a folder below it, without \"..\", a "
                           "leading \"/\" or a line break"};
        }
        line.fileTemplate = value;
        return {};
    case Id::BeginningIndex:
        // Tests the text but keeps it as typed; the number itself is not worked out here.
        if (!ScanBatch::UsableIndex(value)) {
            return Failure{option + " needs an index from 0 to " + std::to_string(INT_MAX) +
                           ", not " + Quoted(value)};
        }
        line.beginningIndex = value;
        return {};
    case Id::IndexFile:
        if (value.empty()) {
            return Failure{option + " needs a file name, not an empty name"};
        }
        line.indexFile = value;
        return {};
    case Id::Device:
        // Empty would silently mean the saved choice; a script that passes an unset variable
        // must not scan with some other scanner.
        if (value.empty()) {
            return Failure{option + " needs a device name such as test:0, not an empty name"};
        }
        line.device = value;
        return {};
    case Id::Pages:
        // A refused value leaves nullopt here, but the failure makes Parse drop the whole line.
        line.pages = PositiveNumber(value);
        if (!line.pages) {
            return Failure{option + " needs a whole number of at least 1, not " + Quoted(value)};
        }
        return {};
    case Id::Set: {
        const std::size_t equals = value.find('=');
        // The split is at the first '=', so "a=b=c" sets a to "b=c". An empty value ("a=") is
        // passed on, an empty name is refused. Whether the device knows the name is not asked
        // here.
        if (equals == std::string::npos || equals == 0) {
            return Failure{option + " needs NAME=VALUE, not " + Quoted(value)};
        }
        line.settings.push_back({value.substr(0, equals), value.substr(equals + 1)});
        return {};
    }
    case Id::PasswordFile:
        if (value.empty()) {
            return Failure{option + " needs a file name, not an empty name"};
        }
        line.passwordFile = value;
        return {};
    case Id::Yes:
        line.answerYes = true;
        return {};
    case Id::Overwrite:
        line.overwrite = true;
        return {};
    case Id::Print0:
        line.print0 = true;
        return {};
    case Id::BatchPrompt:
        line.batchPrompt = true;
        return {};
    case Id::Debug:
        line.debug = true;
        return {};
    case Id::ListDevices:
    case Id::ListOptions:
    case Id::Help:
    case Id::Version:
        return {}; // actions, read from the options given
    }
    // Each id returns inside the switch, so this is reached only by a value outside the enum.
    return {};
}

} // namespace

// By hand rather than with getopt_long, whose messages name the option wrongly ("-h" for
// "--help=1", a control byte for a long-only option) and cannot say which option of a cluster
// lacks its value. Its rules are kept: clusters, "--name=value", unique prefixes, "--".
Result<CommandLine> CommandLine::Parse(int argc, char** argv) {
    // Errors come in the order of the words, so "-n 0 --help" fails rather than showing the help;
    // the checks across options wait until after the loop.
    CommandLine line;
    std::vector<Id> given;
    // Captures the list by reference and so sees the options added later. A repeated option is
    // stored twice, which changes nothing for a test of presence.
    const auto isGiven = [&](Id id) {
        return std::find(given.begin(), given.end(), id) != given.end();
    };
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Ends the options. Plain arguments are not accepted, so a word after it is an error, and
        // a "--" at the very end has no effect.
        if (word == "--") {
            if (i + 1 < argc) {
                return Failure{"unexpected argument " + Quoted(argv[i + 1])};
            }
            break;
        }
        if (word.rfind("--", 0) == 0) {
            // The first '=' ends the name: "--set=mode=Gray" gives "--set" and the value
            // "mode=Gray", whose own '=' is left to Apply. Without one, npos makes substr take the
            // whole word.
            const std::size_t equals = word.find('=');
            const std::string typed = word.substr(0, equals);
            const Result<const OptionDefinition*> found =
                FindLong(std::string_view(typed).substr(2));
            if (!found) {
                return Failure{found.Error()};
            }
            const OptionDefinition* definition = *found;
            std::string value;
            if (!definition->takesValue) {
                if (equals != std::string::npos) {
                    return Failure{"option " + Quoted(typed) + " takes no value"};
                }
            } else if (equals != std::string::npos) {
                // A value after '=' counts even when it is empty: "--device=" hands Apply an empty
                // text and does not take the next word.
                value = word.substr(equals + 1);
            } else if (i + 1 < argc) {
                // The next word is taken whatever it looks like, so "--device --yes" names a
                // device "--yes". Stepping i keeps the loop from reading it again as an option.
                value = argv[++i];
            } else {
                return Failure{"option " + Quoted(typed) + " needs a value"};
            }
            if (const Result<void> applied = Apply(*definition, typed, value, line); !applied) {
                return Failure{applied.Error()};
            }
            given.push_back(definition->id);
            continue;
        }
        // Long options are done, so what is left must be a dash and at least one letter; a lone
        // "-" is refused too.
        if (word.size() < 2 || word[0] != '-') {
            return Failure{"unexpected argument " + Quoted(word)};
        }
        // A cluster of short options ("-yn3"): a value is the rest of the word, or the next one.
        for (std::size_t j = 1; j < word.size(); ++j) {
            const std::string typed = std::string("-") + word[j];
            const OptionDefinition* definition = FindShort(word[j]);
            if (definition == nullptr) {
                return Failure{"unknown option " + Quoted(typed)};
            }
            std::string value;
            if (definition->takesValue) {
                if (j + 1 < word.size()) {
                    // An '=' has no special meaning here: "-n=3" hands on "=3".
                    value = word.substr(j + 1);
                } else if (i + 1 < argc) {
                    value = argv[++i];
                } else {
                    return Failure{"option " + Quoted(typed) + " needs a value"};
                }
                // The value used up the word, so this ends the loop over its letters.
                j = word.size();
            }
            if (const Result<void> applied = Apply(*definition, typed, value, line); !applied) {
                return Failure{applied.Error()};
            }
            given.push_back(definition->id);
        }
    }

    // Help and version win over the other actions and skip the checks below, so they work without
    // -o and -t. Help comes first when both are given.
    if (isGiven(Id::Help)) {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (isGiven(Id::Version)) {
        line.action = CommandLine::Action::Version;
        return line;
    }
    // Must come before either list is chosen, or the first one tested would win silently.
    if (isGiven(Id::ListDevices) && isGiven(Id::ListOptions)) {
        return Failure{"-L/--list-devices and -A/--list-options are separate runs"};
    }
    if (isGiven(Id::ListDevices)) {
        line.action = CommandLine::Action::ListDevices;
        return line;
    }
    if (isGiven(Id::ListOptions)) {
        line.action = CommandLine::Action::ListOptions;
        return line;
    }
    // Only a scan gets this far, so the lists need no folder or template.
    if (!isGiven(Id::OutputDirectory)) {
        return Failure{"-o/--output-directory DIR is required"};
    }
    if (!isGiven(Id::Template)) {
        return Failure{"-t/--template TEMPLATE is required"};
    }
    line.action = CommandLine::Action::Scan;
    return line;
}

// The raw string keeps line breaks and backslashes as written, and a ")" directly followed by a
// double quote would end it. The text holds percent signs such as %03d, so it must be printed as
// data, not used as a printf format.
std::string CommandLine::HelpText() {
    return R"(Usage: vellory-scan -o DIR -t TEMPLATE [-b INDEX | --index-file FILE]
                    [-d DEVICE] [-n PAGES] [--set NAME=VALUE]... [-y]
                    [--overwrite] [--print0] [--batch-prompt]
                    [--password-file FILE] [--debug]
       vellory-scan -A | --list-options [-d DEVICE] [--set NAME=VALUE]...
       vellory-scan -L | --list-devices
       vellory-scan -h | --help | --version

Scans a batch of images with a SANE scanner and writes each image as its own
uncompressed TIFF file in DIR, named by TEMPLATE formatted with a running index.

  -o, --output-directory DIR   existing folder the files go to (required)
  -t, --template TEMPLATE      printf-style file name with one integer conversion,
                               e.g. page%03d.tif; %% is a percent sign (required)
  -b, --beginning-index INDEX  index of the first file (default 1), read as atoi
                               reads it: "12abc" is 12, text without leading
                               digits is 0; a negative index is refused
      --index-file FILE        take the beginning index from FILE when it exists
                               (else from -b) and write the next beginning index
                               back to it at the end, so that numbering carries
                               on from run to run
  -d, --device NAME            SANE device, e.g. test:0 (default: the scanner
                               chosen last with Select Source in the desktop
                               program, else the first one SANE finds)
  -n, --pages N                how many images the scanner hands over before it
                               counts as closed (default: a document feeder runs
                               until it is empty; any other source gives one, or
                               with --batch-prompt as many as you ask for)
      --set NAME=VALUE         set a device option by its own name (mode,
                               resolution, depth, source, test-picture, ...);
                               repeatable, applied in order after the device
                               opens and before the batch. The value is read by
                               the option's type: a number, a fixed-point number,
                               yes/no, one entry of a list, "auto" where the
                               device can choose. An unknown option or a refused
                               value is a usage error naming the accepted values.
      --password-file FILE     where a scanner (or the saned server it is reached
                               through) asks for a user name and password, take
                               them from FILE: lines "user:password:resource",
                               the resource as SANE names it (net:HOST:test) or
                               by its last part (test). FILE must be private to
                               its owner (chmod 600). Without it they are asked
                               for on the terminal, the password without echo;
                               without a terminal the scanner refuses access.
  -y, --yes                    answer Yes to the first name and to skipping a
                               name that cannot be written, and No to
                               overwriting an existing file; other questions
                               (go on after a failed write) are answered Yes
      --overwrite              answer Yes to overwriting an existing file
      --print0                 end each file name on standard output with a NUL
                               byte instead of a newline (for xargs -0)
      --batch-prompt           on a flatbed, wait for Enter before each page
                               after the first; Ctrl-D stops
      --debug                  trace every call to SANE (with its status and
                               duration) and each step of the batch on standard
                               error, as VELLORY_DEBUG=1 in the environment does
  -A, --list-options           list the device's options with their values and
                               the values they accept, after any --set
  -L, --list-devices           list the scanners SANE finds (may take seconds)
  -h, --help                   show this help
      --version                show the version

Questions. Before the batch starts, the full name of the first file is shown
for confirmation. Before each image the next name is tested: an existing file
is offered for overwriting, a name that cannot be written is offered for
skipping to the next index, with the system's reason why it cannot be written.
A failed write or an unsupported image format asks whether to go on and whether
the next image gets the next index. Each question goes to standard error as its
caption, its text and "[y/N] "; the answer is one line of standard input: "y" or
"yes" in any case is Yes, anything else or the end of input is No. A No where
the batch cannot go on ends it. With --yes, a name that no later index can mend
(its folder is missing or cannot be written, the template has no conversion)
is answered No, and after 100 names in a row that cannot be written the next
one is answered No.

Output. Standard output gets the path of each file as it is written (DIR, a
slash and the name), one per line, nothing else. Standard error gets the
questions, "Scanning page N..." for each image (with a progress bar on a
terminal), the scanner's errors and, at the end, "Images written: N." and
"Next beginning index: N", the index to begin the next batch with (the index
as given when the scanner could not be opened or the first name was not
confirmed). A write error on standard output (a full disk, a closed pipe) is
reported at the end and makes the exit status 1.

Ctrl-C cancels the page being read and ends the batch: the scanner is closed,
no partial file is left, the two lines are shown, the index file is written,
and the program then dies by SIGINT, so that a calling shell stops as well.
SIGTERM and SIGHUP do the same and the program dies by that signal.
A second Ctrl-C, SIGTERM or SIGHUP kills the program at once.

Exit status:
  0    the scanner had no more images (feeder empty, page count reached)
  1    the batch ended at a question, a refusal or a scanner error, an
       image the scanner delivered was not written (even where --yes went
       on), or standard output or the index file could not be written
  2    usage error (also a refused index, template, setting or index file);
       nothing was done
  130  (as the shell shows it) killed by Ctrl-C's SIGINT
)";
}

} // namespace vellory
