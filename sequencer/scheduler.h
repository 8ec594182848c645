// The scheduler: 10 ms steps of wall-clock time become MIDI ticks of the loaded song.
#pragma once

#include <cstdint>

#include "state/sequencer_state.h"

uint32_t SequencerStateSize();

// Brings the record at state (the SongBlock's start) to targetMs of the song whose "MThd"
// image lies at image, running the skipped part silently or, with chase, without notes.
// blockSize is the SongBlock's size: no read of the image goes beyond it. A step length of 0
// would never reach the target; it is refused with -1 and the record is left cleared.
int16_t ResetSequencer(const uint8_t *image, uint32_t stepMs, uint32_t targetMs, uint8_t *state,
                       const uint8_t *titlePtr, int16_t chase, uint32_t blockSize);
// 0 one step done, 1 the song has ended.
int16_t AdvanceStep(uint8_t *state);
// Takes idleTicks ticks on which no track was due off every active cursor, then runs one tick
// over all active tracks, in cursor order. Returns the smallest wait of the active cursors
// afterwards (UINT32_MAX when none is active): that many ticks are idle before one falls due.
uint32_t TickTracks(uint8_t *state, uint32_t idleTicks);
