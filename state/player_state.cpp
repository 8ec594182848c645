/*
 * Holds the one PlayerState and its lock; a file-scope object applies the defaults during static
 * initialisation.
 */
#include "state/player_state.h"

#include <cstring>

PlayerState player;

void InitPlayerState() {
    // Comes first, or it would erase the non-zero defaults below. Handles still held are
    // forgotten, not released.
    std::memset(&player, 0, sizeof player);
    player.autoVolumeMask = 0xFFFF;
    player.channelEnableMask = 0xFFFF;
    player.masterVolume = 256;
    const uint8_t masterVolumeMessage[8] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0xFF, 0xFF, 0xF7};
    std::memcpy(player.masterVolumeMessage, masterVolumeMessage, sizeof masterVolumeMessage);
}

std::mutex &PlayerLock() {
    static std::mutex lock;
    return lock;
}

namespace {
// The loader's initialisation: defaults and nothing else.
struct LoadDefaults {
    LoadDefaults() { InitPlayerState(); }
} loadDefaults;
} // namespace
