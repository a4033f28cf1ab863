#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vellory::test {

// A user at Wine's SANE source. Its settings window is a modal property sheet run inside
// MSG_ENABLEDS on the thread that enables the source, so the user works from a thread of its
// own: each time the sheet appears, it picks `choice` in whichever of the sheet's lists offers it
// (nothing for an empty choice), then presses the next button of `presses`.
class WineSourceUser {
public:
    enum class Press { Scan, Cancel };

    WineSourceUser(DWORD thread, std::wstring choice, std::vector<Press> presses);
    ~WineSourceUser();
    WineSourceUser(const WineSourceUser&) = delete;
    WineSourceUser& operator=(const WineSourceUser&) = delete;

    // How many times the sheet was answered, and whether the choice was found each time.
    int Answered() const { return answered_; }
    bool ChoiceFound() const { return choiceFound_; }

private:
    void Run();

    DWORD thread_;
    std::wstring choice_;
    std::vector<Press> presses_;
    std::atomic<int> answered_{0};
    std::atomic<bool> choiceFound_{true};
    std::atomic<bool> done_{false};
    std::thread worker_;
};

} // namespace vellory::test
