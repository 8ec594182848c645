// Prints how late the periodic 10 ms timer's callbacks come against their ideal times
// (start + n * 10 ms): median, p99 and max, and the drift of the last callback, with and
// without real-time scheduling, on an idle machine and with every core kept busy.
//   bench_timer_lateness [seconds per run, default 10]
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/cpu_load.h"
#include "platform/kernel/mm_timer.h"

using namespace legacy;

namespace {

int64_t NowNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::vector<int64_t> arrivals;
std::atomic<size_t> arrived{0};

void Record(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t) {
    const size_t n = arrived.load(std::memory_order_relaxed);
    if (n < arrivals.size()) arrivals[n] = NowNanos();
    arrived.store(n + 1, std::memory_order_release);
}

void Run(const char *label, bool realtime, bool loaded, int seconds) {
    CpuLoad load(loaded);
    const size_t count = static_cast<size_t>(seconds) * 100;
    arrivals.assign(count, 0);
    arrived = 0;
    SetTimerRealtimeRequest(realtime);
    const int64_t start = NowNanos();
    const uint16_t id = timeSetEvent(10, 10, Record, 0, TIME_PERIODIC);
    if (id == 0) {
        std::printf("%s: the timer was refused\n", label);
        return;
    }
    while (arrived.load(std::memory_order_acquire) < count) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    timeKillEvent(id);
    load.Stop();

    // The timer thread takes its start time itself, a little after `start` (much later on a
    // loaded machine); its ideal schedule is start' + n * 10 ms. Each callback is matched with
    // its deadline n (the first with n = 1; a gap between callbacks of about k periods means k
    // deadlines on), and start' is the earliest start that no callback came before, kept
    // between `start` and the first callback. A thread starved for more than half a period
    // blurs that matching: then each callback counts from the last deadline before it and the
    // deadlines the timer skipped are counted apart.
    const int64_t period = 10000000;
    int64_t deadlineIndex = 1;
    int64_t origin = arrivals[0] - period;
    int64_t longestGap = 0;
    for (size_t n = 1; n < count; ++n) {
        const int64_t gap = arrivals[n] - arrivals[n - 1];
        longestGap = std::max(longestGap, gap);
        deadlineIndex += std::max<int64_t>(1, (gap + period / 2) / period);
        origin = std::min(origin, arrivals[n] - deadlineIndex * period);
    }
    origin = std::clamp(origin, start, arrivals[0] - period);
    const int64_t phase = origin - start;
    std::vector<int64_t> lateness(count);
    int64_t lastDeadline = 0;
    for (size_t n = 0; n < count; ++n) {
        lastDeadline = (arrivals[n] - origin) / period;
        lateness[n] = arrivals[n] - origin - lastDeadline * period;
    }
    const int64_t skipped = lastDeadline - static_cast<int64_t>(count);
    const int64_t drift = lateness.back();
    std::sort(lateness.begin(), lateness.end());
    const auto us = [](int64_t nanos) { return static_cast<double>(nanos) / 1000.0; };
    std::printf("%-34s median %7.1f us  p99 %7.1f us  max %7.1f us  last drift %7.1f us  start-up %7.1f us  "
                "skipped %lld of %zu, longest gap %.1f ms\n",
                label, us(lateness[count / 2]), us(lateness[count * 99 / 100]), us(lateness.back()), us(drift),
                us(phase), static_cast<long long>(skipped), count, us(longestGap) / 1000.0);
}

} // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Run("normal scheduling, idle", false, false, seconds);
    Run("normal scheduling, cores busy", false, true, seconds);
    Run("SCHED_FIFO requested, idle", true, false, seconds);
    Run("SCHED_FIFO requested, cores busy", true, true, seconds);
    return 0;
}
