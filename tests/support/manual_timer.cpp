/*
 * Stands in for the timer backend with functions that read and write one file-wide state. SetEvent
 * and KillEvent maintain the map of timers, the clock moves only through SetTime and Advance, and
 * Fire calls the callbacks directly. Creating a ManualTimer resets that state before installing
 * the backend, so timers from an earlier test are gone.
 */
#include "tests/support/manual_timer.h"

#include <map>

#include "platform/kernel/mm_timer.h"

using namespace legacy;

namespace {

struct Registered {
    LPTIMECALLBACK callback;
    uint32_t user;
};

struct DoubleState {
    uint32_t now = 0;
    bool refuse = false;
    // Starts at 1 because SetEvent returns 0 for a refusal.
    uint16_t nextId = 1;
    std::map<uint16_t, Registered> timers;
    int periods = 0;
    uint16_t lastDelay = 0, lastResolution = 0, lastFlags = 0;
} state;

uint16_t SetEvent(uint16_t delayMs, uint16_t resolutionMs, LPTIMECALLBACK callback, uint32_t user, uint16_t flags) {
    // Recorded before the refusal check, so a refused request still shows in LastDelay and the
    // others.
    state.lastDelay = delayMs;
    state.lastResolution = resolutionMs;
    state.lastFlags = flags;
    if (state.refuse || callback == nullptr) return 0;
    const uint16_t id = state.nextId++;
    state.timers[id] = Registered{callback, user};
    return id;
}

MMRESULT KillEvent(uint16_t timerId) { return state.timers.erase(timerId) == 1 ? TIMERR_NOERROR : TIMERR_NOCANDO; }

MMRESULT BeginPeriod(uint16_t) {
    ++state.periods;
    return TIMERR_NOERROR;
}

MMRESULT EndPeriod(uint16_t) {
    --state.periods;
    return TIMERR_NOERROR;
}

uint32_t GetTime() { return state.now; }

const TimerBackend manualBackend{SetEvent, KillEvent, BeginPeriod, EndPeriod, GetTime};

} // namespace

ManualTimer::ManualTimer() {
    state = DoubleState{};
    SetTimerBackend(&manualBackend);
}

ManualTimer::~ManualTimer() { SetTimerBackend(nullptr); }

void ManualTimer::SetTime(uint32_t ms) { state.now = ms; }
void ManualTimer::Advance(uint32_t ms) { state.now += ms; }
uint32_t ManualTimer::Now() const { return state.now; }
void ManualTimer::RefuseTimers(bool refuse) { state.refuse = refuse; }

size_t ManualTimer::Fire() {
    // A callback may kill timers: call from a copy.
    const auto timers = state.timers;
    // Fires regardless of each timer's delay or the clock. A timer set by a callback is not in the
    // copy and waits for the next Fire.
    for (const auto &[id, timer] : timers) timer.callback(id, 0, timer.user, 0, 0);
    return timers.size();
}

size_t ManualTimer::AdvanceAndFire(uint32_t ms) {
    Advance(ms);
    return Fire();
}

size_t ManualTimer::LiveTimers() const { return state.timers.size(); }
int ManualTimer::OpenPeriodRequests() const { return state.periods; }
uint16_t ManualTimer::LastDelay() const { return state.lastDelay; }
uint16_t ManualTimer::LastResolution() const { return state.lastResolution; }
uint16_t ManualTimer::LastFlags() const { return state.lastFlags; }
