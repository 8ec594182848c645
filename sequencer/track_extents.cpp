/*
 * Keeps one table of track bounds in the player state, tagged with its record, so that lookups for
 * another record fail.
 */
#include "sequencer/track_extents.h"

#include "state/player_state.h"

void ClearTrackExtents(const uint8_t *state) {
    player.trackExtents.record = state;
    // Old extents stay in the array, out of reach until the count passes them again.
    player.trackExtents.count = 0;
}

void SetTrackExtent(const uint8_t *state, uint16_t index, TrackExtent extent) {
    TrackExtentTable &table = player.trackExtents;
    if (state != table.record || index >= MAX_TRACKS) return;
    table.extents[index] = extent;
    if (index >= table.count) table.count = static_cast<uint16_t>(index + 1);
}

bool FindTrackExtent(const uint8_t *state, uint16_t index, TrackExtent &extent) {
    const TrackExtentTable &table = player.trackExtents;
    if (state != table.record || index >= table.count) return false;
    extent = table.extents[index];
    return true;
}
