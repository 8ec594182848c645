// Native halves of the transport exports and the timer callback. The caller holds the lock.
#pragma once

#include <cstdint>

// timerId while the host steps the song through SQPSEQDRIVE.
constexpr uint16_t HOSTED_TIMER_ID = 0xFFFF;
// playDevice after a stop that released the level driver.
constexpr int16_t NO_PLAY_DEVICE = -1000;

enum class TransportResult : uint8_t {
    Done,
    Refused,           // nothing done: no song, or not in the state the call needs
    OutputUnavailable, // start only: the output cannot be opened or the platform refused the
                       // timer, and nothing of the start is left in place
};

// Refused when no song is loaded or it plays already.
TransportResult StartPlayback(int16_t device, int16_t sendResets);
// Refused when nothing plays.
TransportResult StopPlayback();
// Refused when no song is loaded or the chase's output cannot be opened.
TransportResult LocateSong(uint32_t timeMs, int16_t chase, int16_t device);
// The previous setting.
int16_t SetQuickPlay(int16_t on);

enum class DriveResult : uint8_t {
    SongGoesOn,
    SongEnded,
    NotHostDriven, // nothing stepped: no song, not started, or the timer drives it
};
DriveResult DriveSequencer(uint32_t elapsedMs);
// One timer callback's work, after the lock was taken.
void RunTimerCallback();
// The millisecond clock with its guard against readings that run backwards.
uint32_t ReadClock();
