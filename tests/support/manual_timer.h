// A manual millisecond clock and a timer the test fires, installed over the real timer
// backend for the object's lifetime. Nothing runs on its own: Fire() calls the live timer's
// callback on the test's thread, as the timer thread would.
#pragma once

#include <cstddef>
#include <cstdint>

class ManualTimer {
public:
    ManualTimer();  // clock at 0, timers granted
    ~ManualTimer(); // puts the real backend back
    ManualTimer(const ManualTimer &) = delete;
    ManualTimer &operator=(const ManualTimer &) = delete;

    void SetTime(uint32_t ms);
    void Advance(uint32_t ms);
    uint32_t Now() const;

    // timeSetEvent answers 0 from now on (true) or grants timers again (false).
    void RefuseTimers(bool refuse);
    // Calls every live timer's callback once; returns how many were called.
    size_t Fire();
    // Advances the clock by ms, then fires.
    size_t AdvanceAndFire(uint32_t ms);

    size_t LiveTimers() const;
    // timeBeginPeriod calls not yet matched by timeEndPeriod.
    int OpenPeriodRequests() const;
    // Delay, resolution and flags of the last timeSetEvent call.
    uint16_t LastDelay() const;
    uint16_t LastResolution() const;
    uint16_t LastFlags() const;
};
