// Reads one music file into the SongBlock: state room, MIDI image, title.
#pragma once

#include <cstdint>

#include "api/state/sequencer_state.h"
#include "song/midi_structure.h"

constexpr int16_t LOAD_OK = 0;
constexpr int16_t LOAD_HEADERED = 2;
constexpr int16_t LOAD_CANNOT_OPEN = -1;
constexpr int16_t LOAD_NOT_MIDI = -2;
constexpr int16_t LOAD_NO_MEMORY = -3;
constexpr int16_t LOAD_ALREADY_LOADED = -4;

// Where the image starts in the SongBlock: behind the sequencer's record.
constexpr uint32_t SONG_IMAGE_OFFSET = SEQUENCER_STATE_SIZE;
constexpr uint32_t MAX_TITLE_LENGTH = 127;
constexpr uint16_t SONG_BLOCK_FLAGS = 0x2002; // moveable, shareable

// 0 loaded, 2 loaded from behind a 128-byte header, -1 cannot open, -2 not usable MIDI,
// -3 no memory, -4 a song is already loaded. lengthOut (may be null) is written only on success.
int16_t LoadSongFile(const char *path, uint32_t *lengthOut);

// 0 on success, -1 on failure; whatever was acquired stays recorded for FreeSongBlock.
int16_t AllocateSongBlock(uint32_t size);
// Gives back whatever part of the SongBlock is held; does nothing when none is.
void FreeSongBlock();

bool IsMidiHeaderTag(const uint8_t *p);

// Size in bytes of the SongBlock currently held (0 when none): state, image, title.
uint32_t SongBlockSize();
// The loaded image and its block, for walkers; block null when no song is loaded.
SongImage LoadedSongImage();
