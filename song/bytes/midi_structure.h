// Whether a loaded image is a Standard MIDI File the player can play, and how long it lasts.
#pragma once

#include <cstdint>

#include <rered/rered.h>
#include "song/bytes/midi_readers.h"

// A MIDI image and the memory around it that walkers may read. Positions are offsets from
// block; in a SongBlock the image stands at 3604 and the title bytes follow it.
struct SongImage {
    const uint8_t *block;
    uint32_t imageOffset; // where "MThd" stands
    uint32_t imageLength; // bytes of the file's MIDI data
    uint32_t blockSize;   // end of the readable memory
};

constexpr uint32_t SONG_LENGTH_MALFORMED = 0xFFFFFFFF; // -1
constexpr uint32_t SONG_LENGTH_TOO_LONG = RERED_LENGTH_UNKNOWN; // -2
// The most track chunks a song plays; those behind them are never read.
constexpr uint16_t MAX_TRACKS = 256;
// Microseconds a quarter note lasts until a Set Tempo says otherwise.
constexpr uint32_t DEFAULT_TEMPO = 500000;
// The sequencer's 32-bit accumulator of tempo units saturates here rather than wrap: a tick whose
// tempo would carry it past costs only what is left below (so a tempo near 2^32 runs slower, not
// faster). The playing length counts ticks the same way.
constexpr uint32_t ACCUMULATOR_CEILING = UINT32_MAX;

// Offset of the first track chunk: behind "MThd", its length field and the header it declares.
uint64_t FirstTrackChunk(const SongImage &image);

// What stands at a chunk offset where a track chunk is due.
enum class TrackChunkFound : uint8_t {
    Track,     // an "MTrk" chunk lying wholly inside the block
    Missing,   // the block ends before the chunk's 8-byte header
    NotTrack,  // another id than "MTrk"
    PastBlock, // its declared length runs past the block
};
// Looks at the chunk at chunk; for a Track, events reads its data (to TrackChunkEnd) and next is
// where the following chunk starts. Positions in 64 bits, so nothing wraps.
TrackChunkFound FindTrackChunk(const SongImage &image, uint64_t chunk, BoundedReader &events, uint64_t &next);

// "MThd" with a header of at least 6 bytes, at least one track, and that many "MTrk" chunks
// each lying wholly inside the block.
bool CheckMidiStructure(const SongImage &image);

// The length in ms, rounded up, of the longest track under the first track's tempo map;
// SONG_LENGTH_MALFORMED or SONG_LENGTH_TOO_LONG otherwise.
uint32_t ComputeSongLength(const SongImage &image);

// Walks events from the cursor (at a delta time), adding their delta times to ticks, until:
// a Set Tempo (SKIP_TEMPO, its value >= 1 in tempo), End of Track or the track's end (SKIP_END),
// a data byte without running status (SKIP_NO_RUNNING_STATUS, nothing written back) or a tick
// count of exactly 0xFFFFFFFF (SKIP_TICKS_EXHAUSTED, nothing written back: calling again with
// the same cursor would repeat it, so callers stop). Ticks that would pass 0xFFFFFFFF become
// 0xFFFFFFFE and end the track. The tempo comes apart from the result so that a 32-bit tempo
// with its top bit set is never mistaken for a failure.
constexpr int32_t SKIP_TEMPO = 1;
constexpr int32_t SKIP_END = 0;
constexpr int32_t SKIP_NO_RUNNING_STATUS = -1;
constexpr int32_t SKIP_TICKS_EXHAUSTED = -2;
int32_t SkipToTempoOrEnd(BoundedReader &cursor, uint8_t &runningStatus, uint32_t &ticks, uint32_t &tempo);

// a * b / divisor in 64 bits; -1 (outputs untouched) when the quotient would not fit 32 bits,
// which includes a divisor of 0.
int16_t MulDivChecked(uint32_t a, uint32_t b, uint32_t divisor, uint32_t &quotient, uint32_t &remainder);
