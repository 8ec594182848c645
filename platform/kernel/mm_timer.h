// The multimedia timer and millisecond clock, the old way: periodic callbacks by timer id,
// a resolution request, and a 32-bit millisecond time. Real backend: one thread per timer
// that sleeps to absolute deadlines on CLOCK_MONOTONIC, so the period never drifts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/types.h"

namespace legacy {

// The old callback form: timer id, message, user data, two reserved values.
using LPTIMECALLBACK = void (*)(uint16_t timerId, uint16_t message, uint32_t user, uint32_t param1, uint32_t param2);

constexpr uint16_t TIME_ONESHOT = 0;
constexpr uint16_t TIME_PERIODIC = 1;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

// The new timer's id (never 0 and never 0xFFFF), or 0 when the platform refuses one.
uint16_t timeSetEvent(uint16_t delayMs, uint16_t resolutionMs, LPTIMECALLBACK callback, uint32_t user,
                      uint16_t flags);
// Stops the timer and waits until its callback can no longer run. Must not be called from
// that timer's own callback.
MMRESULT timeKillEvent(uint16_t timerId);
MMRESULT timeBeginPeriod(uint16_t periodMs);
MMRESULT timeEndPeriod(uint16_t periodMs);
// Milliseconds of a monotonic clock, wrapping at 2^32.
uint32_t timeGetTime();

} // namespace legacy

struct TimerBackend {
    uint16_t (*setEvent)(uint16_t delayMs, uint16_t resolutionMs, legacy::LPTIMECALLBACK callback, uint32_t user,
                         uint16_t flags);
    legacy::MMRESULT (*killEvent)(uint16_t timerId);
    legacy::MMRESULT (*beginPeriod)(uint16_t periodMs);
    legacy::MMRESULT (*endPeriod)(uint16_t periodMs);
    uint32_t (*getTime)();
};

const TimerBackend &RealTimer();
// Installs a backend (null: the real one) and returns the one it replaces.
const TimerBackend *SetTimerBackend(const TimerBackend *backend);

// Whether the real backend's timer threads ask for real-time scheduling (SCHED_FIFO) for
// themselves; on by default, and they run without it where the system refuses it.
void SetTimerRealtimeRequest(bool request);
// Timer threads of the real backend running now.
size_t TimersRunning();
