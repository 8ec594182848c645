// The scheduler: 10 ms steps of wall-clock time become MIDI ticks of the loaded song.
#pragma once

#include <cstdint>

#include "sequencer/sequencer_state.h"

uint32_t SequencerStateSize();

// state is the start of the SongBlock; image the MIDI file behind it.
int16_t ResetSequencer(const uint8_t *image, uint32_t stepMs, uint32_t targetMs, uint8_t *state,
                       const uint8_t *titlePtr, int16_t chase);
// 0 one step done, 1 the song has ended.
int16_t AdvanceStep(uint8_t *state);
