// Native halves of the transport exports and the timer callback. The caller holds the lock.
#pragma once

#include <cstdint>

// timerId while the host steps the song through SQPSEQDRIVE.
constexpr uint16_t HOSTED_TIMER_ID = 0xFFFF;
// playDevice after a stop that released the level driver.
constexpr int16_t NO_PLAY_DEVICE = -1000;

// 0 started; -1 no song or already playing; -2 the output cannot be opened or the platform
// refused the timer (then nothing of the start is left in place).
int16_t StartPlayback(int16_t device, int16_t sendResets);
int16_t StopPlayback();
int16_t LocateSong(uint32_t timeMs, int16_t chase, int16_t device);
int16_t SetQuickPlay(int16_t on);
// 0 the song goes on, 1 it has ended; -1 without stepping when the song is not playing
// host-driven (no song, not started, or the timer drives it).
int16_t DriveSequencer(uint32_t elapsedMs);
// One timer callback's work, after the lock was taken.
void RunTimerCallback();
// The millisecond clock with its guard against readings that run backwards.
uint32_t ReadClock();
