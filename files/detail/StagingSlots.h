#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace vellory::detail {

// The staging files this process is writing, as the handler that removes them when the process
// is ended finds them: fixed slots and lock-free atomics only, since that handler may run at any
// moment (a signal handler on POSIX, a console control thread on Windows). A slot is filled while
// it is Claimed and read by the handler only once it is Live; it stops being Live before what it
// names is closed. Where the handler runs beside the writer, it holds a slot as InUse.
template <class Entry> class StagingSlots {
public:
    enum State : int { kFree, kClaimed, kLive, kInUse };

    struct Slot {
        std::atomic<int> state{kFree};
        Entry entry;
    };
    static_assert(std::atomic<int>::is_always_lock_free);

    // Fills a free slot and makes it Live: its number, or -1 when every slot is taken.
    int Add(const Entry& entry) {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            int expected = kFree;
            if (!slots_[i].state.compare_exchange_strong(expected, kClaimed)) {
                continue;
            }
            slots_[i].entry = entry;
            slots_[i].state.store(kLive);
            return static_cast<int>(i);
        }
        return -1;
    }

    // Frees the slot of a number Add gave once no handler acts on it: one that runs on another
    // thread and holds it InUse is waited for, calling `yield` meanwhile; one that interrupted
    // this thread has finished before this runs.
    template <class Yield> void Free(int slot, Yield yield) {
        Slot* taken = At(slot);
        if (taken == nullptr) {
            return;
        }
        for (int expected = kLive; !taken->state.compare_exchange_weak(expected, kClaimed);
             expected = kLive) {
            yield();
        }
        taken->state.store(kFree);
    }

    // The slot of a number Add gave, or nullptr.
    Slot* At(int slot) {
        return slot >= 0 && static_cast<std::size_t>(slot) < slots_.size()
                   ? &slots_[static_cast<std::size_t>(slot)]
                   : nullptr;
    }

    auto begin() { return slots_.begin(); }
    auto end() { return slots_.end(); }

private:
    // A batch writes one page at a time; the settings file and the saved source add one each.
    std::array<Slot, 16> slots_;
};

} // namespace vellory::detail
