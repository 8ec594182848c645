// Reads one music file into the SongBlock: state room, MIDI image, title.
#pragma once

#include <cstdint>

// 0 loaded, 2 loaded from behind a 128-byte header, -1 cannot open, -2 not usable MIDI,
// -3 no memory, -4 a song is already loaded.
int16_t LoadSongFile(const char *path, uint32_t *lengthOut);

// 0 on success, -1 on failure; whatever was acquired stays recorded for FreeSongBlock.
int16_t AllocateSongBlock(uint32_t size);
void FreeSongBlock();

bool IsMidiHeaderTag(const uint8_t *p);

// Size in bytes of the SongBlock currently held (0 when none): state, image, title.
uint32_t SongBlockSize();
