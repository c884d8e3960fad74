#include "platform/core/PendingFiles.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace plat {

namespace {
// More than the saves a user could run at once.
constexpr int Slots = 64;

enum SlotState : int { Free, Filling, Pending };

struct Slot {
    std::atomic<int> state{Free};
    char name[PATH_MAX];
};

Slot slots[Slots];

const int CaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls here: unlink and raise.
void RemovePendingAndRaise(int signal) {
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == Pending) ::unlink(slot.name);
    // SA_RESETHAND restored the default action; the signal is blocked while
    // this handler runs, so it ends the process as soon as the handler returns.
    ::raise(signal);
}

void InstallHandlers() {
    for (const int signal : CaughtSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        const bool plain = (current.sa_flags & SA_SIGINFO) == 0;
        if (!plain || current.sa_handler != SIG_DFL) continue; // ignored, or handled by another
        struct sigaction action {};
        action.sa_handler = RemovePendingAndRaise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}
} // namespace

int RememberPendingFile(const std::string& name) {
    if (name.size() >= PATH_MAX) return -1;
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    for (int i = 0; i < Slots; ++i) {
        int expected = Free;
        if (!slots[i].state.compare_exchange_strong(expected, Filling, std::memory_order_acquire))
            continue;
        std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
        slots[i].state.store(Pending, std::memory_order_release);
        return i;
    }
    return -1;
}

void ForgetPendingFile(int handle) {
    if (handle < 0 || handle >= Slots) return;
    slots[handle].state.store(Free, std::memory_order_release);
}

} // namespace plat
