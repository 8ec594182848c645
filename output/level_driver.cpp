/*
 * Keeps the driver loaded for its level and volume entries and stores their addresses in player.
 * An entry the driver lacks stays null, so callers must test each pointer before use.
 */
#include "output/level_driver.h"

#include "state/player_state.h"
#include "output/driver_entry.h"

using namespace legacy;

void LoadLevelDriver() {
    player.levelDriver = LoadLibrary(RERED_DRIVER_FILE_NAME);
    // Smaller values are error codes, not handles. The code stays in levelDriver, where
    // ReleaseLevelDriver takes it for "not loaded".
    if (player.levelDriver < FIRST_MODULE_HANDLE) {
        ClearLevelEntries();
        return;
    }
    const HMODULE16 module = player.levelDriver;
    player.getTrackLevel = DriverEntry<GetTrackLevelFn>(module, RERED_DRIVER_LEVELS_ENTRY);
    player.setMasterVolume = DriverEntry<SetMasterVolumeFn>(module, RERED_DRIVER_SET_VOLUME_ENTRY);
    player.getMasterVolume = DriverEntry<GetMasterVolumeFn>(module, RERED_DRIVER_GET_VOLUME_ENTRY);
    player.getDriveMargin = DriverEntry<GetDriveMarginFn>(module, RERED_DRIVER_MARGIN_ENTRY);
}

void ClearLevelEntries() {
    player.getTrackLevel = nullptr;
    player.setMasterVolume = nullptr;
    player.getMasterVolume = nullptr;
    player.getDriveMargin = nullptr;
}

bool ReleaseLevelDriver() {
    if (player.levelDriver < FIRST_MODULE_HANDLE) return false;
    FreeLibrary(player.levelDriver);
    ClearLevelEntries();
    // With the handle at 0, a second release returns false instead of freeing the module twice.
    player.levelDriver = 0;
    return true;
}
