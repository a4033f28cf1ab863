#include "tests/support/SanedServer.h"

#include "tests/support/FileContents.h"
#include "tests/support/SaneConfig.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vellory::test {

namespace {

constexpr int kSanePort = 6566;

// An address no other server of a running test uses: from the process id and a count of the
// servers this process started, never 127.0.0.1 (where a machine's own saned may listen).
std::string NextAddress() {
    static std::atomic<unsigned> started{0};
    const unsigned value =
        (static_cast<unsigned>(::getpid()) * 4 + started++ % 4) % 0xFD0000u + 0x010000u;
    return "127." + std::to_string((value >> 16) & 0xFF) + "." +
           std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

bool Listening(const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(kSanePort);
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    ::close(fd);
    return connected;
}

} // namespace

SanedServer::SanedServer(const std::vector<std::string>& users) : address_(NextAddress()) {
    const std::string serverConfig = folder_.File("server");
    SaneConfig::Write(serverConfig);
    std::ofstream(serverConfig + "/saned.conf") << "127.0.0.0/8\n";
    if (!users.empty()) {
        std::ofstream file(serverConfig + "/saned.users");
        for (const std::string& line : users) {
            file << line << "\n";
        }
    }
    clientConfig_ = folder_.File("client");
    SaneConfig::WriteNetClient(clientConfig_, address_);

    const std::string log = folder_.File("saned.log");
    pid_ = ::fork();
    if (pid_ == 0) {
        // A group of its own: the processes it forks for connections end with it.
        ::setpgid(0, 0);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::setenv("SANE_CONFIG_DIR", serverConfig.c_str(), 1);
        // The test backend's reader thread must not be cancelled inside malloc here either
        // (see DeferredCancel.cpp); the daemon carries no sanitizer runtime.
        ::setenv("LD_PRELOAD", VELLORY_DEFERRED_CANCEL_LIBRARY, 1);
        ::unsetenv("ASAN_OPTIONS");
        ::execlp("saned", "saned", "-l", "-e", "-d", "2", "-b", address_.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0) {
        return;
    }
    ::setpgid(pid_, pid_);
    for (int i = 0; i < 200 && !running_; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        running_ = Listening(address_);
        if (!running_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
}

SanedServer::~SanedServer() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::kill(-pid_, SIGKILL);
    }
}

std::string SanedServer::Device(const std::string& local) const {
    return "net:" + address_ + ":" + local;
}

std::vector<pid_t> SanedServer::Connections() const {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        // The fourth field of /proc/PID/stat is the parent; the second, the name in
        // parentheses, holds no blank for saned.
        std::ifstream stat(entry.path() / "stat");
        pid_t pid = 0;
        std::string name;
        char state = 0;
        pid_t parent = 0;
        if (stat >> pid >> name >> state >> parent && parent == pid_ && state != 'Z') {
            children.push_back(pid);
        }
    }
    return children;
}

std::string SanedServer::Log() const {
    return FileText(folder_.File("saned.log"));
}

} // namespace vellory::test
