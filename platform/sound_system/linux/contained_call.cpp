#include "platform/sound_system/linux/contained_call.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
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

// Whether the calling thread is a contained one (a worker); safe in a signal handler.
bool OnAWorker() {
    const pid_t self = ThisThread();
    for (const std::atomic<pid_t> &slot : containedThreads) {
        if (slot.load() == self) return true;
    }
    return false;
}

void OnContainedSignal(int signal, siginfo_t *info, void *) {
    if (OnAWorker()) {
        for (;;) ::pause(); // the sound system's state is not to be trusted again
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

struct Done {
    std::mutex mutex;
    std::condition_variable signal;
    bool done = false;
};

struct Task {
    std::function<void()> call;
    std::shared_ptr<Done> done;
};

// libjack's opening and closing of clients hold a process-wide lock of its own, which an open
// that fails with an exception inside libjack never lets go. The lock is recursive, so the thread
// that took it still passes it: contained calls run one after another on one long-lived thread,
// and only a call that outruns its bound (or is parked) makes the next call start another.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool givenUp = false;
};

// Never destroyed, not even at exit: a worker may still be running then.
std::mutex &workerMutex = *new std::mutex;
std::shared_ptr<Worker> &currentWorker = *new std::shared_ptr<Worker>;

void Serve(const std::shared_ptr<Worker> &worker) {
    const Contained contained;
    const QuietAlsaHere quiet;
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(worker->mutex);
            worker->wake.wait(lock, [&] { return worker->givenUp || !worker->tasks.empty(); });
            if (worker->givenUp) return;
            task = std::move(worker->tasks.front());
            worker->tasks.pop_front();
        }
        task.call();
        HandlerDone();
        std::lock_guard<std::mutex> guard(task.done->mutex);
        task.done->done = true;
        task.done->signal.notify_all();
    }
}

std::shared_ptr<Worker> TheWorker() {
    std::lock_guard<std::mutex> guard(workerMutex);
    if (!currentWorker) {
        currentWorker = std::make_shared<Worker>();
        std::thread([worker = currentWorker] { Serve(worker); }).detach();
    }
    return currentWorker;
}

// The worker is late: it finishes its call alone, if ever, and then ends; the calls waiting
// behind it are dropped, since their callers gave up on them too.
void GiveUp(const std::shared_ptr<Worker> &worker) {
    {
        std::lock_guard<std::mutex> guard(workerMutex);
        if (currentWorker == worker) currentWorker.reset();
    }
    std::lock_guard<std::mutex> guard(worker->mutex);
    worker->givenUp = true;
    for (size_t i = 0; i < worker->tasks.size(); ++i) HandlerDone();
    worker->tasks.clear();
    worker->wake.notify_all();
}

} // namespace

bool CallWithin(std::chrono::milliseconds limit, std::function<void()> call) {
    if (OnAWorker()) { // a contained call within one: it is contained already
        call();
        return true;
    }
    auto done = std::make_shared<Done>();
    HandlerNeeded();
    const std::shared_ptr<Worker> worker = TheWorker();
    {
        std::lock_guard<std::mutex> guard(worker->mutex);
        worker->tasks.push_back(Task{std::move(call), done});
    }
    worker->wake.notify_all();
    {
        std::unique_lock<std::mutex> lock(done->mutex);
        if (done->signal.wait_for(lock, limit, [&] { return done->done; })) return true;
    }
    GiveUp(worker);
    return false;
}
