// The real timer: a thread per timer sleeping to absolute deadlines on CLOCK_MONOTONIC.
#include "platform/kernel/mm_timer.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace legacy;

namespace {

constexpr int64_t NANOS_PER_MS = 1000000;
constexpr int REALTIME_PRIORITY = 40; // above ordinary real-time helpers, below the kernel's own

int64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::atomic<bool> requestRealtime{true};

class PeriodicTimer {
public:
    // The schedule counts from the moment the timer is asked for, not from when its thread
    // first runs, which on a loaded machine can be milliseconds later.
    PeriodicTimer(uint16_t id, uint16_t delayMs, LPTIMECALLBACK callback, uint32_t user, bool periodic)
        : id_(id), periodNanos_(static_cast<int64_t>(delayMs) * NANOS_PER_MS), callback_(callback), user_(user),
          periodic_(periodic), start_(MonotonicNanos()) {
        // The condition's deadlines are on the monotonic clock, like the schedule itself.
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&wake_, &attributes);
        pthread_condattr_destroy(&attributes);
        pthread_mutex_init(&wakeLock_, nullptr);
    }
    ~PeriodicTimer() {
        pthread_cond_destroy(&wake_);
        pthread_mutex_destroy(&wakeLock_);
    }
    PeriodicTimer(const PeriodicTimer &) = delete;
    PeriodicTimer &operator=(const PeriodicTimer &) = delete;

    bool Start() {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }

    void Stop() {
        pthread_mutex_lock(&wakeLock_);
        stopping_ = true;
        pthread_cond_broadcast(&wake_);
        pthread_mutex_unlock(&wakeLock_);
        if (thread_.joinable()) thread_.join();
    }

    bool IsOwnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void Run() {
        if (requestRealtime.load()) {
            sched_param param{};
            param.sched_priority = REALTIME_PRIORITY;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); // refused: normal scheduling
        }
        for (int64_t n = 1;; ++n) {
            const int64_t deadline = start_ + n * periodNanos_;
            if (!SleepUntil(deadline)) return;
            callback_(id_, 0, user_, 0, 0);
            if (!periodic_) return;
            // A callback that overran whole periods skips their deadlines instead of firing
            // back to back: the library catches the time up from the clock anyway.
            const int64_t now = MonotonicNanos();
            if (now - deadline > periodNanos_) n += (now - deadline) / periodNanos_;
        }
    }

    // False when the timer was stopped while sleeping. A timed wait on the condition, rather
    // than a plain sleep, lets the kill wake the thread at once.
    bool SleepUntil(int64_t deadlineNanos) {
        const timespec deadline{static_cast<time_t>(deadlineNanos / 1000000000), static_cast<long>(deadlineNanos % 1000000000)};
        pthread_mutex_lock(&wakeLock_);
        int result = 0;
        while (!stopping_ && result != ETIMEDOUT) result = pthread_cond_timedwait(&wake_, &wakeLock_, &deadline);
        const bool stopped = stopping_;
        pthread_mutex_unlock(&wakeLock_);
        return !stopped;
    }

    const uint16_t id_;
    const int64_t periodNanos_;
    const LPTIMECALLBACK callback_;
    const uint32_t user_;
    const bool periodic_;
    const int64_t start_;
    pthread_mutex_t wakeLock_;
    pthread_cond_t wake_;
    bool stopping_ = false;
    std::thread thread_;
};

std::mutex timersLock;
std::map<uint16_t, std::unique_ptr<PeriodicTimer>> timers;
uint16_t lastTimerId = 0;
uint32_t periodRequests = 0;

uint16_t NextFreeId() {
    for (uint32_t tries = 0; tries < 0xFFFE; ++tries) {
        lastTimerId = static_cast<uint16_t>(lastTimerId % 0xFFFE + 1); // 1 .. 0xFFFE
        if (timers.count(lastTimerId) == 0) return lastTimerId;
    }
    return 0;
}

uint16_t RealSetEvent(uint16_t delayMs, uint16_t, LPTIMECALLBACK callback, uint32_t user, uint16_t flags) {
    if (delayMs == 0 || callback == nullptr) return 0;
    std::lock_guard<std::mutex> guard(timersLock);
    const uint16_t id = NextFreeId();
    if (id == 0) return 0;
    auto timer = std::make_unique<PeriodicTimer>(id, delayMs, callback, user, (flags & TIME_PERIODIC) != 0);
    if (!timer->Start()) return 0;
    timers.emplace(id, std::move(timer));
    return id;
}

MMRESULT RealKillEvent(uint16_t timerId) {
    std::unique_ptr<PeriodicTimer> timer;
    {
        std::lock_guard<std::mutex> guard(timersLock);
        const auto found = timers.find(timerId);
        if (found == timers.end() || found->second->IsOwnThread()) return TIMERR_NOCANDO;
        timer = std::move(found->second);
        timers.erase(found);
    }
    timer->Stop();
    return TIMERR_NOERROR;
}

// Sleeping to absolute deadlines needs no coarser system tick to be raised; the requests are
// only counted so that an unmatched end is reported as the old system did.
MMRESULT RealBeginPeriod(uint16_t periodMs) {
    if (periodMs == 0) return TIMERR_NOCANDO;
    std::lock_guard<std::mutex> guard(timersLock);
    ++periodRequests;
    return TIMERR_NOERROR;
}

MMRESULT RealEndPeriod(uint16_t periodMs) {
    std::lock_guard<std::mutex> guard(timersLock);
    if (periodMs == 0 || periodRequests == 0) return TIMERR_NOCANDO;
    --periodRequests;
    return TIMERR_NOERROR;
}

uint32_t RealGetTime() { return static_cast<uint32_t>(MonotonicNanos() / NANOS_PER_MS); }

const TimerBackend realTimer{RealSetEvent, RealKillEvent, RealBeginPeriod, RealEndPeriod, RealGetTime};

} // namespace

const TimerBackend &RealTimer() { return realTimer; }

void SetTimerRealtimeRequest(bool request) { requestRealtime.store(request); }

size_t TimersRunning() {
    std::lock_guard<std::mutex> guard(timersLock);
    return timers.size();
}
