// Position, tempo, title and song block of the native song.
#pragma once

#include <cstdint>

uint32_t GetPlayingTime();
int16_t GetTempoBpm();
void SetTempoBpm(uint16_t bpm);
uint16_t GetSeqName(char *dest, uint16_t size);
void *GetSongWork();

// Beats per minute of the record's tempo: the low 16 bits of 60000000 / tempo.
uint16_t TempoToBpm(const uint8_t *state);
// Stores 60000000 / bpm as the record's tempo; bpm 0 leaves the tempo as it is.
void BpmToTempo(uint8_t *state, uint16_t bpm);
// The name of cursor track of the record at the start of a block of blockSize bytes: the first
// text byte, with length set to the text's length cut at the block's end; null when there is
// no name or its length quantity does not fit in the block.
const uint8_t *ReadTrackName(const uint8_t *block, uint32_t blockSize, uint16_t track, uint32_t &length);
