#include "platform/sound_system/linux/contained_call.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sound_system/sound_system.h"

namespace {

// The threads running a contained call now; a zero slot is free.
std::atomic<pid_t> containedThreads[32];
// What ends a contained call for good: an abort (PortAudio's assertions), and a bus error or
// segmentation fault (libjack maps a server's files, which a server that goes away removes).
constexpr int containedSignals[] = {SIGABRT, SIGBUS, SIGSEGV};
constexpr size_t signalCount = std::size(containedSignals);
// Our handlers are in place while a contained call runs (for good once one was parked).
std::mutex handlerMutex;
unsigned callsRunning = 0;
struct sigaction previousActions[signalCount];

pid_t ThisThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void OnContainedSignal(int signal, siginfo_t *info, void *) {
    const pid_t self = ThisThread();
    for (const std::atomic<pid_t> &slot : containedThreads) {
        if (slot.load() == self) {
            for (;;) ::pause(); // the sound system's state is not to be trusted again
        }
    }
    // Anyone else's signal is theirs: it goes on as it would have without us. A fault returned
    // from happens again, now for the handler before ours.
    for (size_t i = 0; i < signalCount; ++i) {
        if (containedSignals[i] == signal) ::sigaction(signal, &previousActions[i], nullptr);
    }
    if (signal == SIGABRT || info->si_code <= 0) ::raise(signal);
}

void HandlerNeeded() {
    std::lock_guard<std::mutex> guard(handlerMutex);
    if (callsRunning++ > 0) return;
    struct sigaction ours {};
    ours.sa_sigaction = OnContainedSignal;
    ours.sa_flags = SA_SIGINFO;
    ::sigemptyset(&ours.sa_mask);
    for (size_t i = 0; i < signalCount; ++i) ::sigaction(containedSignals[i], &ours, &previousActions[i]);
}

void HandlerDone() {
    std::lock_guard<std::mutex> guard(handlerMutex);
    if (--callsRunning > 0) return;
    for (size_t i = 0; i < signalCount; ++i) ::sigaction(containedSignals[i], &previousActions[i], nullptr);
}

// Marks the calling thread as contained while it lives; past the slots, a call runs as it is.
class Contained {
public:
    Contained() {
        const pid_t self = ThisThread();
        for (std::atomic<pid_t> &slot : containedThreads) {
            pid_t free = 0;
            if (slot.compare_exchange_strong(free, self)) {
                slot_ = &slot;
                return;
            }
        }
    }
    ~Contained() {
        if (slot_ != nullptr) slot_->store(0);
    }
    Contained(const Contained &) = delete;
    Contained &operator=(const Contained &) = delete;

private:
    std::atomic<pid_t> *slot_ = nullptr;
};

} // namespace

bool CallWithin(std::chrono::milliseconds limit, std::function<void()> call) {
    struct Done {
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    HandlerNeeded();
    std::thread([call = std::move(call), done] {
        {
            const Contained contained;
            const QuietAlsaHere quiet;
            call();
        }
        HandlerDone();
        std::lock_guard<std::mutex> guard(done->mutex);
        done->done = true;
        done->signal.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(done->mutex);
    return done->signal.wait_for(lock, limit, [&] { return done->done; });
}
