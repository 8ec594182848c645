// Sending one command under the song's alias.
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
