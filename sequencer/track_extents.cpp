#include "sequencer/track_extents.h"

#include "api/state/sequencer_state.h"

namespace {
// One song is loaded at a time, so one table serves; it names the record it belongs to.
struct ExtentTable {
    const uint8_t *state = nullptr;
    uint16_t count = 0;
    TrackExtent extents[MAX_TRACKS] = {};
} table;
} // namespace

void ClearTrackExtents(const uint8_t *state) {
    table.state = state;
    table.count = 0;
}

void SetTrackExtent(const uint8_t *state, uint16_t index, TrackExtent extent) {
    if (state != table.state || index >= MAX_TRACKS) return;
    table.extents[index] = extent;
    if (index >= table.count) table.count = static_cast<uint16_t>(index + 1);
}

bool FindTrackExtent(const uint8_t *state, uint16_t index, TrackExtent &extent) {
    if (state != table.state || index >= table.count) return false;
    extent = table.extents[index];
    return true;
}
