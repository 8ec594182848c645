#include "song/song_loader.h"
// Placeholder until the loader lands.
int16_t LoadSongFile(const char *, uint32_t *) { return -2; }
int16_t AllocateSongBlock(uint32_t) { return -1; }
void FreeSongBlock() {}
bool IsMidiHeaderTag(const uint8_t *) { return false; }
uint32_t SongBlockSize() { return 0; }
