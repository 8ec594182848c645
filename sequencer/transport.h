// Native halves of the transport exports, whose caller holds the lock, and the timer callback,
// which takes the lock itself.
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
// The 10 ms timer's callback: runs the steps due since the last one, unless a host call holds
// the lock, when it returns at once and the next callback catches the time up.
void OnTimer(uint16_t timerId, uint16_t message, uint32_t user, uint32_t param1, uint32_t param2);
// The millisecond clock with its guard against readings that run backwards.
uint32_t ReadClock();
