// Native halves of the transport exports and the timer callback. The caller holds the lock.
#pragma once

#include <cstdint>

int16_t StartPlayback(int16_t device, int16_t sendResets);
int16_t StopPlayback();
int16_t LocateSong(uint32_t timeMs, int16_t chase, int16_t device);
int16_t SetQuickPlay(int16_t on);
int16_t DriveSequencer(uint32_t elapsedMs);
// One timer callback's work, after the lock was taken.
void RunTimerCallback();
