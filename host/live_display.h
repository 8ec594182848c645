// The live display of a song playing on the synthesizer: title, tempo, a progress bar and the
// 16 channel meters plus left and right, about 20 times a second. On a terminal, space pauses
// and resumes, the arrow keys move 5 s back or on (with chase), q quits; elsewhere a plain line
// every second.
#pragma once

#include <signal.h>

#include <cstdint>

// Runs while the song plays, the user has not quit and interrupted is 0. Playback has been
// started on device; the caller stops and closes afterwards.
void RunLiveDisplay(int16_t device, uint32_t lengthMs, const volatile sig_atomic_t &interrupted);
