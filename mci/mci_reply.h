// Reading a number out of a reply text.
#pragma once

#include <cstddef>
#include <cstdint>

// Blanks skipped, one sign taken, then decimal digits up to the first other character, kept
// to 32 bits; no digits give 0. Reads at most size bytes and stops at a terminator.
uint32_t MciReplyToNumber(const char *reply, size_t size);
