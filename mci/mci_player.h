// The media-control fallback: a file the native reader rejects is played through MCI
// command strings under one alias.
#pragma once

#include <cstdint>

// Tries the file after the native reader failed with nativeResult (-1, -2, -3): 1 when MCI
// opened it, else nativeResult.
int16_t MciTryOpen(const char *path, uint32_t *lengthOut, int16_t nativeResult);
int16_t MciCloseSong();
int16_t MciPlayStart();
int16_t MciPlayStop();
int16_t MciLocate(uint32_t timeMs);
uint32_t MciGetPlayingTime();
int16_t MciGetTempo();
void MciSetTempo(uint16_t bpm);
uint32_t MciGetPlayStatus(uint8_t *channelLevels, uint8_t *overallLevels, uint8_t *channelVolumes);
