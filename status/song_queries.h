// Position, tempo, title and song block of the native song.
#pragma once

#include <cstdint>

uint32_t GetPlayingTime();
int16_t GetTempoBpm();
void SetTempoBpm(uint16_t bpm);
uint16_t GetSeqName(char *dest, uint16_t size);
void *GetSongWork();
