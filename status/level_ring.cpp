/*
 * Keeps recent driver levels in a circular buffer in the shared player state, where levelIndex
 * names the next entry to fill.
 */
#include "status/level_ring.h"

#include <cstring>

#include "state/player_state.h"

void ClearLevelRing() {
    std::memset(player.levelRing, 0, sizeof player.levelRing);
    player.levelIndex = 0;
}

void TakeLevelSnapshot() {
    if (player.getTrackLevel == nullptr) return;
    if (player.levelIndex >= LEVEL_RING_ENTRIES) player.levelIndex = 0;
    uint8_t *entry = player.levelRing[player.levelIndex];
    player.getTrackLevel(entry, entry + 16);
    // After entry 99 the index returns to 0.
    player.levelIndex = static_cast<uint16_t>(player.levelIndex + 1 == LEVEL_RING_ENTRIES ? 0 : player.levelIndex + 1);
}
