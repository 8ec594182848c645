// Holding all conventional memory in a chain of blocks around one page-locked allocation, so
// the new block cannot be placed there. The chain lives only around that allocation.
#pragma once

#include <cstdint>

// Takes blocks of 1 MiB, halving the size on each refusal down to 512 bytes; each block's first
// word holds the previous head. Returns the head (the newest block), 0 when none was granted.
uint16_t ReserveConventionalMemory();
// Frees the chain newest first; a head of 0 does nothing.
void ReleaseConventionalMemory(uint16_t head);

// "AvoidDOSmem" of [VudOzaruvSetup] in ZOVAVODU.INI, read afresh on every call (default 1).
bool AvoidDosMemorySetting();
// The first half of the pattern around an allocation that wants the reservation: read the
// setting and reserve when it is on. Returns the head to hand to ReleaseConventionalMemory
// whatever the allocation's outcome (0 when nothing was reserved).
uint16_t ReserveConventionalMemoryIfSet();
