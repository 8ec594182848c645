// Where each track's chunk begins and ends, in PlayerState beside the record. Only one record
// at a time has extents: the one last cleared.
#pragma once

#include <cstdint>

#include "state/player_state.h"

// Forgets every extent; the record at state gets its tracks laid out anew.
void ClearTrackExtents(const uint8_t *state);
void SetTrackExtent(const uint8_t *state, uint16_t index, TrackExtent extent);
// False when the record or the cursor has no extent: such a track has nothing left to read.
bool FindTrackExtent(const uint8_t *state, uint16_t index, TrackExtent &extent);
