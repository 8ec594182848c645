// Sending one command under the song's alias, and reading a number out of a reply.
#pragma once

#include <cstddef>
#include <cstdint>

// The alias every command of the fallback names.
constexpr char MCI_ALIAS[] = "VARodoza";
constexpr size_t MCI_COMMAND_SIZE = 128;
constexpr size_t MCI_OPEN_COMMAND_SIZE = 288;

// Sends verb, the alias, then the argument when there is one; the reply (player.mciReply,
// always terminated) when the command succeeded, null when it failed.
const char *SendMciCommand(const char *verb, const char *argument);

// Blanks skipped, one sign taken, then decimal digits up to the first other character, kept
// to 32 bits; no digits give 0. Reads at most size bytes and stops at a terminator.
uint32_t MciReplyToNumber(const char *reply, size_t size);
