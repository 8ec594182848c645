// The front of the timer and clock: the old names forward to the backend in place.
#include "platform/kernel/mm_timer.h"

#include "platform/kernel/backend_slot.h"

namespace {

BackendSlot<TimerBackend, RealTimer> slot;

} // namespace

const TimerBackend *SetTimerBackend(const TimerBackend *backend) { return slot.Install(backend); }

namespace legacy {

uint16_t timeSetEvent(uint16_t delayMs, uint16_t resolutionMs, LPTIMECALLBACK callback, uint32_t user,
                      uint16_t flags) {
    return slot.Current().setEvent(delayMs, resolutionMs, callback, user, flags);
}
MMRESULT timeKillEvent(uint16_t timerId) { return slot.Current().killEvent(timerId); }
MMRESULT timeBeginPeriod(uint16_t periodMs) { return slot.Current().beginPeriod(periodMs); }
MMRESULT timeEndPeriod(uint16_t periodMs) { return slot.Current().endPeriod(periodMs); }
uint32_t timeGetTime() { return slot.Current().getTime(); }

} // namespace legacy
