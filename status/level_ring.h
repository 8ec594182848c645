// The ring of measured levels: one snapshot of the synthesizer's levels per step of song time,
// reaching one second back, which the play status reads behind the driver's output latency.
#pragma once

// Empties the ring and starts it over at its first entry.
void ClearLevelRing();
// Stores the driver's levels in the next entry; nothing when no level entry is bound.
void TakeLevelSnapshot();
