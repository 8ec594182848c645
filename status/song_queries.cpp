#include "status/song_queries.h"
// Placeholder until the song queries land.
uint32_t GetPlayingTime() { return 0; }
int16_t GetTempoBpm() { return -1; }
void SetTempoBpm(uint16_t) {}
uint16_t GetSeqName(char *, uint16_t) { return 0; }
void *GetSongWork() { return nullptr; }
