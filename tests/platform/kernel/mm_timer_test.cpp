/*
 * Multimedia timers are run against the monotonic clock to check their pace, identifiers, refusals
 * and prompt stopping. The callback runs beside the test and reports through shared atomics, which
 * the test polls and compares after the kill. The remaining tests cover paired period requests and
 * the millisecond clock reading.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/kernel/mm_timer.h"

using namespace legacy;

namespace {

// Shared between the callback and the test body, hence atomic.
std::atomic<int> calls{0};
std::atomic<uint32_t> lastUser{0};
std::atomic<uint16_t> lastId{0};

void CountingCallback(uint16_t id, uint16_t, uint32_t user, uint32_t, uint32_t) {
    lastId = id;
    lastUser = user;
    // Counted last, so a test that sees the new count also sees the id and user value stored
    // before it.
    ++calls;
}

int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TEST(MultimediaTimer, PeriodicCallbacksNeverComeEarlyAndStopWhenKilled) {
    // The counter is shared by the tests of this file, so it is reset before the timer starts.
    calls = 0;
    const int64_t start = MonotonicMs();
    const uint16_t id = timeSetEvent(10, 10, CountingCallback, 1234, TIME_PERIODIC);
    ASSERT_NE(id, 0);
    ASSERT_NE(id, 0xFFFF);
    EXPECT_EQ(TimersRunning(), 1u);
    while (calls < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(lastUser.load(), 1234u);
    EXPECT_EQ(lastId.load(), id);

    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    // Read after the kill has returned, so the span covers the timer's whole life; 57 ms would
    // allow 57 / 10 + 1 = 6 calls.
    const int64_t elapsed = MonotonicMs() - start;
    const int afterKill = calls;
    // Deadlines are start + n * 10 ms, so no more than one call per whole period elapsed.
    EXPECT_LE(afterKill, elapsed / 10 + 1);
    // Five periods long, enough for a surviving timer to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), afterKill) << "a callback ran after the kill returned";
    EXPECT_EQ(TimersRunning(), 0u);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST(MultimediaTimer, RefusesWhatCannotRunAndGivesDistinctIds) {
    EXPECT_EQ(timeSetEvent(0, 10, CountingCallback, 0, TIME_PERIODIC), 0);
    EXPECT_EQ(timeSetEvent(10, 10, nullptr, 0, TIME_PERIODIC), 0);
    const uint16_t first = timeSetEvent(1000, 10, CountingCallback, 0, TIME_PERIODIC);
    const uint16_t second = timeSetEvent(1000, 10, CountingCallback, 0, TIME_PERIODIC);
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    // Killing a timer asleep on a far deadline wakes it at once.
    const int64_t before = MonotonicMs();
    // Both deadlines are 1000 ms away, so finishing both kills under 900 ms shows that neither
    // waited for its deadline.
    EXPECT_EQ(timeKillEvent(first), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(second), TIMERR_NOERROR);
    EXPECT_LT(MonotonicMs() - before, 900);
}

TEST(MultimediaTimer, PeriodRequestsPairUp) {
    // An end without a matching begin is refused, both before the first begin and after the pair
    // is complete.
    EXPECT_EQ(timeEndPeriod(10), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(10), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(10), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(10), TIMERR_NOCANDO);
}

TEST(MultimediaTimer, TimeGetTimeIsTheMonotonicClockInMilliseconds) {
    const auto low = static_cast<uint32_t>(MonotonicMs());
    const uint32_t reading = timeGetTime();
    const auto high = static_cast<uint32_t>(MonotonicMs());
    // Unsigned differences from `low` stay right if the 32-bit count wraps between the readings.
    EXPECT_LE(reading - low, high - low);
}

} // namespace
