// Where each track's chunk begins and ends, kept beside the record because the 3604-byte
// layout has no room for it. Both are byte offsets from the SongBlock's start.
#pragma once

#include <cstdint>

struct TrackExtent {
    uint32_t start;
    uint32_t end;
};

// Forgets every extent; the record at state gets its tracks laid out anew.
void ClearTrackExtents(const uint8_t *state);
void SetTrackExtent(const uint8_t *state, uint16_t index, TrackExtent extent);
// False when the record or the cursor has no extent: such a track has nothing left to read.
bool FindTrackExtent(const uint8_t *state, uint16_t index, TrackExtent &extent);
