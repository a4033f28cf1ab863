#include "cli/TerminalCredentials.h"

#include "cli/Interrupt.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vellory {

namespace {

// A password file is a few lines; anything larger is not one.
constexpr off_t kLargestPasswordFile = 64 * 1024;

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

void Wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// One line from the terminal, without its newline; nullopt at end of input or after Ctrl-C.
// Signals never interrupt the read (see Interrupt): the wake-up pipe does. The question may come
// on the page reader's thread (a backend asking inside sane_start), whose end the main thread
// waits for after Ctrl-C.
std::optional<std::string> ReadLine(int fd) {
    std::string line;
    char c = 0;
    pollfd fds[2] = {{fd, POLLIN, 0}, {Interrupt::Descriptor(), POLLIN, 0}};
    for (;;) {
        if (Interrupt::Requested()) {
            Wipe(line);
            return std::nullopt;
        }
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            Wipe(line);
            return std::nullopt;
        }
        if (Interrupt::Requested()) {
            continue;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got < 0 || (got == 0 && line.empty())) {
            Wipe(line);
            return std::nullopt;
        }
        if (got == 0) {
            return line;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

// A line names the resource as SANE does ("net:host:test" for the test backend of a saned
// server) or by its last part alone ("test"), as the server's own users file names it.
bool Matches(std::string_view line, std::string_view resource) {
    if (line == resource) {
        return true;
    }
    const std::size_t colon = resource.rfind(':');
    return colon != std::string_view::npos && !line.empty() && line == resource.substr(colon + 1);
}

// Opened without blocking: a FIFO put in the file's place must not hang the run.
int OpenPasswordFile(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// Whether what `path` opened as (`fd`, just opened) may be used as a password file: a regular
// file of a few lines that only its owner may read or write. Its size on success.
Result<off_t> Inspect(int fd, const std::string& path) {
    if (fd < 0) {
        return Failure{"cannot read the password file \"" + path + "\": " + std::strerror(errno)};
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return Failure{"cannot read the password file \"" + path + "\": " + std::strerror(errno)};
    }
    if (S_ISDIR(status.st_mode)) {
        return Failure{"the password file \"" + path + "\" is a folder"};
    }
    if (!S_ISREG(status.st_mode)) {
        return Failure{"the password file \"" + path +
                       "\" is not a regular file (a pipe, a device or a socket)"};
    }
    if (status.st_size > kLargestPasswordFile) {
        return Failure{"the password file \"" + path +
                       "\" is not a password file: it is larger "
                       "than 64 KiB"};
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return Failure{"the password file \"" + path + "\" is not used: its mode " + mode +
                       " lets others read or change it (chmod 600 makes it private)"};
    }
    return status.st_size;
}

void Say(int fd, const std::string& text) {
    const ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
}

} // namespace

TerminalCredentials::TerminalCredentials(std::string passwordFile)
    : passwordFile_(std::move(passwordFile)) {}

std::optional<Credentials> TerminalCredentials::Ask(const CredentialsRequest& request) {
    problem_.clear();
    if (passwordFile_.empty()) {
        return FromTerminal(request);
    }
    if (request.attempt > 1) {
        problem_ = "the password file \"" + passwordFile_ +
                   "\" has a user name and password for \"" + request.resource +
                   "\" that the scanner does not accept";
        return std::nullopt;
    }
    Result<Credentials> found = FromFile(request.resource);
    if (!found) {
        problem_ = found.Error();
        return std::nullopt;
    }
    return std::move(*found);
}

Result<void> TerminalCredentials::CheckFile() const {
    const Descriptor file(OpenPasswordFile(passwordFile_));
    const Result<off_t> usable = Inspect(file.Get(), passwordFile_);
    if (!usable) {
        return Failure{usable.Error()};
    }
    return {};
}

Result<Credentials> TerminalCredentials::FromFile(const std::string& resource) const {
    // Checked again: the file may have changed since the run began.
    const Descriptor file(OpenPasswordFile(passwordFile_));
    const Result<off_t> size = Inspect(file.Get(), passwordFile_);
    if (!size) {
        return Failure{size.Error()};
    }
    std::string text(static_cast<std::size_t>(*size), '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(file.Get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);

    std::optional<Credentials> found;
    std::size_t start = 0;
    while (!found && start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        // user:password:resource; the resource may hold colons itself (net:host:backend).
        const std::size_t first = line.find(':');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        std::string_view name = line.substr(second + 1);
        if (!name.empty() && name.back() == '\r') {
            name.remove_suffix(1);
        }
        if (Matches(name, resource)) {
            found = Credentials{std::string(line.substr(0, first)),
                                std::string(line.substr(first + 1, second - first - 1))};
        }
    }
    Wipe(text);
    if (!found) {
        return Failure{"the password file \"" + passwordFile_ + "\" has no line for \"" + resource +
                       "\""};
    }
    return std::move(*found);
}

std::optional<Credentials> TerminalCredentials::FromTerminal(const CredentialsRequest& request) {
    // The controlling terminal, not standard input: that may be a pipe of answers or closed.
    const Descriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (tty.Get() < 0) {
        return std::nullopt;
    }
    if (request.attempt > 1) {
        Say(tty.Get(), "The user name or password was not accepted. Try again (" +
                           std::to_string(request.attempt) + " of " +
                           std::to_string(request.attempts) + ").\n");
    } else {
        Say(tty.Get(),
            "The scanner \"" + request.resource + "\" asks for a user name and password.\n");
    }
    Say(tty.Get(), request.user.empty() ? "User: " : "User [" + request.user + "]: ");
    std::optional<std::string> user = ReadLine(tty.Get());
    if (!user) {
        Say(tty.Get(), "\n");
        return std::nullopt;
    }
    if (user->empty()) {
        *user = request.user; // Enter keeps the name offered
    }
    // Echo goes off before the prompt shows: a password typed as soon as it shows is neither
    // echoed nor dropped by the flush.
    termios saved{};
    const bool quiet = ::tcgetattr(tty.Get(), &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        ::tcsetattr(tty.Get(), TCSAFLUSH, &silent);
    }
    Say(tty.Get(), "Password: ");
    std::optional<std::string> password = ReadLine(tty.Get());
    if (quiet) {
        ::tcsetattr(tty.Get(), TCSAFLUSH, &saved);
    }
    if (!password) {
        return std::nullopt;
    }
    Credentials credentials{std::move(*user), std::move(*password)};
    Wipe(*password);
    return credentials;
}

} // namespace vellory
