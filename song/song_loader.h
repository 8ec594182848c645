// Reads one music file into the SongBlock: state room, MIDI image, title.
#pragma once

#include <cstdint>

#include "state/sequencer_state.h"
#include "song/bytes/midi_structure.h"

enum class LoadResult : uint8_t {
    Loaded,
    LoadedBehindHeader, // the file had 128 bytes of its own before the MIDI data
    CannotOpen,
    NotMidi,            // not a MIDI file this player can use
    NoMemory,           // the SongBlock cannot be allocated, locked or page-locked
    AlreadyLoaded,      // a song is loaded already; nothing changed
};

// Where the image starts in the SongBlock: behind the sequencer's record.
constexpr uint32_t SONG_IMAGE_OFFSET = SEQUENCER_STATE_SIZE;
constexpr uint16_t SONG_BLOCK_FLAGS = 0x2002; // moveable, shareable

// lengthOut (may be null) is written only when the song is loaded.
LoadResult LoadSongFile(const char *path, uint32_t *lengthOut);

// Gives back whatever part of the SongBlock is held; does nothing when none is.
void FreeSongBlock();

// Size in bytes of the SongBlock currently held (0 when none): state, image, title.
uint32_t SongBlockSize();
// The loaded image and its block, for walkers; block null when no song is loaded.
SongImage LoadedSongImage();
