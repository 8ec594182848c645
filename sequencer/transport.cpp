/*
 * Starts, stops, locates and steps the loaded song, turning elapsed time into 10 ms steps through
 * AdvanceStep. The timer callback and the host's drive call both come down to Step, and timerId
 * tells which of them may run: 0 when stopped, HOSTED_TIMER_ID when the host steps, otherwise the
 * platform timer's id. lastTickTime is the clock time already played, so a late callback makes up
 * what was missed. A locate stops playback before it rewrites the record.
 */
#include "sequencer/transport.h"

#include <cstring>
#include <mutex>

#include "state/player_state.h"
#include <rered/rered.h>
#include "output/device_messages.h"
#include "output/level_driver.h"
#include "output/output_binding.h"
#include "platform/kernel/mm_timer.h"
#include "sequencer/scheduler.h"
#include "song/song_loader.h"
#include "status/level_ring.h"

using namespace legacy;

namespace {

constexpr uint32_t STEP_MS = 10;
constexpr uint16_t TIMER_PERIOD_MS = 10;
constexpr int QUICK_PLAY_EXTRA_STEPS = 7;
// A reading this far or less behind the last one is taken as the clock running backwards.
constexpr uint32_t BACKWARD_LIMIT = 0xFFFF0000;

// One step of song time; true when the song has ended with it.
bool Step() {
    player.songPosition += STEP_MS;
    if (AdvanceStep(player.songBlock) == 0) return false;
    player.songFinished = 1;
    return true;
}

void RunElapsedSteps() {
    const uint32_t now = ReadClock();
    // Moving lastTickTime by whole steps keeps the remainder: 37 ms behind runs three steps and
    // leaves 7 for the next callback. The unsigned subtraction also holds when the clock wraps.
    while (now - player.lastTickTime >= STEP_MS) {
        TakeLevelSnapshot();
        player.lastTickTime += STEP_MS;
        if (Step()) return;
        if (player.quickPlay == 0) continue;
        // Quick play runs 8 steps, 80 ms of song, for 10 ms of clock.
        for (int extra = 0; extra < QUICK_PLAY_EXTRA_STEPS; ++extra) {
            if (Step()) break;
        }
    }
}

bool TimerDriven() { return player.songHandle != 0 && player.timerId != 0 && player.timerId != HOSTED_TIMER_ID; }

} // namespace

uint32_t ReadClock() {
    uint32_t now = timeGetTime();
    if (player.clockStarted == 0) {
        player.clockStarted = 1;
    } else if (now - player.lastClock >= BACKWARD_LIMIT) {
        // After 1000, a reading of 990 differs by 0xFFFFFFF6, so 1000 is returned and no huge gap
        // gets played. A genuine wrap gives a small difference and passes.
        now = player.lastClock;
    }
    player.lastClock = now;
    return now;
}

TransportResult StartPlayback(int16_t device, int16_t sendResets) {
    if (player.songHandle == 0 || player.timerId != 0) return TransportResult::Refused;
    if (OpenOutput(device) != OpenResult::Opened) return TransportResult::OutputUnavailable;
    const int16_t previousDevice = player.playDevice;
    player.playDevice = device;
    const bool hosted = device == SYNTH_HOSTED_DEVICE;
    if (device == SYNTH_DEVICE || hosted) {
        LoadLevelDriver();
        ClearLevelRing();
    } else {
        ClearLevelEntries();
        player.levelDriver = 0;
    }
    if (sendResets != 0) SendResetMessages();

    // Kept so that a refused timer can put the song back where the priming step found it.
    uint8_t beforePriming[SEQUENCER_STATE_SIZE];
    std::memcpy(beforePriming, player.songBlock, sizeof beforePriming);
    // The first events go out now, not a timer period later. This bypasses Step, so songPosition
    // stays put and an end reached here is noted by the first timed step.
    if (!hosted) AdvanceStep(player.songBlock);
    player.lastTickTime = ReadClock();
    if (hosted) {
        player.timerId = HOSTED_TIMER_ID;
        return TransportResult::Done;
    }

    timeBeginPeriod(TIMER_PERIOD_MS);
    const uint16_t id = timeSetEvent(TIMER_PERIOD_MS, TIMER_PERIOD_MS, OnTimer, 0, TIME_PERIODIC);
    if (id == 0) {
        timeEndPeriod(TIMER_PERIOD_MS);
        std::memcpy(player.songBlock, beforePriming, sizeof beforePriming);
        ReleaseLevelDriver();
        player.levelDriver = 0;
        CloseOutput();
        player.playDevice = previousDevice;
        return TransportResult::OutputUnavailable;
    }
    player.timerId = id;
    return TransportResult::Done;
}

TransportResult StopPlayback() {
    if (player.songHandle == 0 || player.timerId == 0) return TransportResult::Refused;
    // Tested before playDevice can change below: a hosted start set no timer and no timer period,
    // so there is nothing to undo.
    if (player.playDevice != SYNTH_HOSTED_DEVICE) {
        timeKillEvent(player.timerId);
        timeEndPeriod(TIMER_PERIOD_MS);
    }
    player.timerId = 0;
    if (ReleaseLevelDriver()) player.playDevice = NO_PLAY_DEVICE;
    CloseOutput();
    return TransportResult::Done;
}

TransportResult LocateSong(uint32_t timeMs, int16_t chase, int16_t device) {
    if (player.songHandle == 0) return TransportResult::Refused;
    StopPlayback();
    // Left at 1, this would keep both OnTimer and DriveSequencer from stepping the song again.
    player.songFinished = 0;
    if (chase != 0 && OpenOutput(device) != OpenResult::Opened) return TransportResult::Refused;
    player.songPosition = timeMs;
    // The image lies right behind the record in the song block.
    ResetSequencer(player.songBlock + SequencerStateSize(), STEP_MS, timeMs, player.songBlock, player.titlePtr, chase,
                   SongBlockSize());
    if (chase != 0) CloseOutput();
    return TransportResult::Done;
}

int16_t SetQuickPlay(int16_t on) {
    const uint8_t previous = player.quickPlay;
    player.quickPlay = static_cast<uint8_t>(on & 0xFF);
    return previous;
}

DriveResult DriveSequencer(uint32_t elapsedMs) {
    if (player.songHandle == 0 || player.timerId != HOSTED_TIMER_ID) return DriveResult::NotHostDriven;
    // 25 ms runs two steps; the last 5 are not kept, so the host must carry them into its next
    // call.
    while (player.songFinished == 0 && elapsedMs >= STEP_MS) {
        player.lastTickTime += STEP_MS;
        Step();
        elapsedMs -= STEP_MS;
    }
    return player.songFinished != 0 ? DriveResult::SongEnded : DriveResult::SongGoesOn;
}

void OnTimer(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t) {
    // Never wait for a host call: skip, and the next callback catches the time up.
    std::unique_lock<std::mutex> guard(PlayerLock(), std::try_to_lock);
    if (!guard.owns_lock()) return;
    // While a send is busy nothing runs, but lastTickTime stays too, so a later callback plays the
    // missed time. TimerDriven turns away a callback that arrives after a stop.
    if (player.timerNesting++ == 0 && player.songFinished == 0 && player.sendBusy == 0 && TimerDriven()) {
        RunElapsedSteps();
    }
    --player.timerNesting;
}
