// The driver's level entries (measured levels, master volume, drive margin), bound through a
// reference of their own apart from the output binding's, so that each side frees its own.
#pragma once

// Loads the driver and binds whichever level entries it has; none when it cannot be loaded.
void LoadLevelDriver();
// Unbinds the level entries without touching the driver.
void ClearLevelEntries();
// Frees the driver and unbinds its entries; false when no driver was loaded.
bool ReleaseLevelDriver();
