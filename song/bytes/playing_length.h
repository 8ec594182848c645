// How long a song plays: the time at which its last track ends, with the Set Tempo events of
// every track taken as the sequencer takes them. The length SQPOPEN reports (ComputeSongLength)
// follows the first track's tempo map only; a format-1 song whose tempo lives in another
// track plays for another time than that.
#pragma once

#include <cstdint>
#include <vector>

#include "song/bytes/midi_structure.h"

// The playing length in ms, rounded up; SONG_LENGTH_MALFORMED when a track chunk is missing,
// SONG_LENGTH_TOO_LONG when it cannot be counted (a division of 0, which never ends, a track of
// 2^32 ticks or more, more than 32 bits of ms). Only the first MAX_TRACKS tracks count, and a
// track ends where the sequencer ends it: at End of Track, at its chunk's end, or at a data
// byte without running status.
//
// The sequencer's rules kept here: a tick costs the tempo in force after the previous tick's
// events, so a Set Tempo on tick t times the ticks from t + 1 on; tracks run in chunk order
// within a tick, so of two changes on one tick the later track's holds; and the song starts at
// the tempo in force after its first 10 ms step at 500000 µs per quarter note, which times
// every tick up to the first change after that step; and a tick costs no more than its step's
// accumulator has left below its ceiling (SequencerTime).
uint32_t ComputePlayingLength(const SongImage &image);

// The time in ms (rounded down) from the song's start at which the sequencer plays each of
// `ticks` (ascending): the ticks before it counted as the playing length counts them. Empty for a
// song whose length walk refuses it or whose division is 0; SONG_LENGTH_TOO_LONG for a tick
// past 32 bits of ms.
std::vector<uint32_t> PlayingTimes(const SongImage &image, const std::vector<uint64_t> &ticks);
