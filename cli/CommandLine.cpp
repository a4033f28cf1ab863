#include "cli/CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <getopt.h>

namespace vellory {

namespace {

enum LongOnly : int { kSet = 256, kVersion, kPasswordFile };

const option kOptions[] = {
    {"output-directory", required_argument, nullptr, 'o'},
    {"template", required_argument, nullptr, 't'},
    {"beginning-index", required_argument, nullptr, 'b'},
    {"device", required_argument, nullptr, 'd'},
    {"pages", required_argument, nullptr, 'n'},
    {"set", required_argument, nullptr, kSet},
    {"password-file", required_argument, nullptr, kPasswordFile},
    {"yes", no_argument, nullptr, 'y'},
    {"list-devices", no_argument, nullptr, 'L'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

std::optional<int> PositiveNumber(const char* text) {
    if (*text < '0' || *text > '9') {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

CommandLine Usage(std::string error) {
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = std::move(error);
    return line;
}

} // namespace

CommandLine CommandLine::Parse(int argc, char** argv) {
    CommandLine line;
    bool listDevices = false;
    bool help = false;
    bool version = false;
    bool haveDirectory = false;
    bool haveTemplate = false;

    // 0, not 1: a full reset of getopt's state, so that parsing twice in one process works.
    optind = 0;
    // "+": options end at the first operand, which is then reported instead of being moved.
    const char* shortOptions = "+:o:t:b:d:n:yLh";
    for (;;) {
        const int opt = getopt_long(argc, argv, shortOptions, kOptions, nullptr);
        if (opt == -1) {
            break;
        }
        switch (opt) {
        case 'o':
            line.outputDirectory = optarg;
            haveDirectory = true;
            break;
        case 't':
            line.fileTemplate = optarg;
            haveTemplate = true;
            break;
        case 'b':
            line.beginningIndex = optarg;
            break;
        case 'd':
            line.device = optarg;
            break;
        case 'n': {
            const std::optional<int> pages = PositiveNumber(optarg);
            if (!pages) {
                return Usage("-n/--pages needs a whole number of at least 1, not \"" +
                             std::string(optarg) + "\"");
            }
            line.pages = pages;
            break;
        }
        case kSet: {
            const std::string setting = optarg;
            const std::size_t equals = setting.find('=');
            if (equals == std::string::npos || equals == 0) {
                return Usage("--set needs NAME=VALUE, not \"" + setting + "\"");
            }
            line.settings.push_back({setting.substr(0, equals), setting.substr(equals + 1)});
            break;
        }
        case kPasswordFile:
            line.passwordFile = optarg;
            if (line.passwordFile.empty()) {
                return Usage("--password-file needs a file name");
            }
            break;
        case 'y':
            line.answerYes = true;
            break;
        case 'L':
            listDevices = true;
            break;
        case 'h':
            help = true;
            break;
        case kVersion:
            version = true;
            break;
        case ':':
            return Usage("option \"" + std::string(argv[optind - 1]) + "\" needs a value");
        default:
            // optopt names an unknown short option; an unknown long one is the whole word.
            return Usage("unknown option \"" +
                         (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                      : std::string(argv[optind - 1])) +
                         "\"");
        }
    }

    if (help) {
        line.action = Action::Help;
        return line;
    }
    if (version) {
        line.action = Action::Version;
        return line;
    }
    if (optind < argc) {
        return Usage("unexpected argument \"" + std::string(argv[optind]) + "\"");
    }
    if (listDevices) {
        line.action = Action::ListDevices;
        return line;
    }
    // An empty folder would put the files at the root of the file system.
    if (!haveDirectory || line.outputDirectory.empty()) {
        return Usage("-o/--output-directory DIR is required");
    }
    if (!haveTemplate) {
        return Usage("-t/--template TEMPLATE is required");
    }
    line.action = Action::Scan;
    return line;
}

std::string CommandLine::HelpText() {
    return R"(Usage: vellory-scan -o DIR -t TEMPLATE [-b INDEX] [-d DEVICE] [-n PAGES]
                    [--set NAME=VALUE]... [--password-file FILE] [-y]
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
  -d, --device NAME            SANE device, e.g. test:0 (default: the scanner
                               chosen last with Select Source in the desktop
                               program, else the first one SANE finds)
  -n, --pages N                how many images the scanner hands over before it
                               counts as closed (default: a document feeder runs
                               until it is empty; any other source gives one)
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
  -y, --yes                    answer Yes to every question without reading;
                               after 100 names in a row that cannot be
                               written, the next one is answered No
  -L, --list-devices           list the scanners SANE finds (may take seconds)
  -h, --help                   show this help
      --version                show the version

Questions. Before the batch starts, the full name of the first file is shown
for confirmation. Before each image the next name is tested: an existing file
is offered for overwriting, a name that cannot be written is offered for
skipping to the next index. A failed write or an unsupported image format asks
whether to go on and whether the next image gets the next index. Each question
goes to standard error as its caption, its text and "[y/N] "; the answer is one
line of standard input: "y" or "yes" in any case is Yes, anything else or the
end of input is No. A No where the batch cannot go on ends it.

Output. Standard output gets the name of each file as it is written, then
"Images written: N." and last "Next beginning index: N", the index to begin
the next batch with (the -b text as given when the index or the template was
refused, the scanner could not be opened or the first name was not confirmed).
Standard error gets the questions, "Scanning page N..." for each image (with a
progress bar on a terminal) and the scanner's errors.

Ctrl-C cancels the page being read and ends the batch: the scanner is closed
and no partial file is left. A second Ctrl-C kills the program at once.

Exit status:
  0    the scanner had no more images (feeder empty, page count reached)
  1    the batch ended at a question, a refusal, or a scanner error
  2    usage error; nothing was done
  130  interrupted by Ctrl-C
)";
}

} // namespace vellory
