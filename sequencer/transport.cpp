#include "sequencer/transport.h"
// Placeholder until the transport lands.
int16_t StartPlayback(int16_t, int16_t) { return -1; }
int16_t StopPlayback() { return -1; }
int16_t LocateSong(uint32_t, int16_t, int16_t) { return -1; }
int16_t SetQuickPlay(int16_t) { return 0; }
int16_t DriveSequencer(uint32_t) { return 0; }
void RunTimerCallback() {}
