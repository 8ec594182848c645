/*
 * Builds a command around the song's alias and returns a pointer into the shared player.mciReply,
 * so the next command overwrites an earlier reply.
 */
#include "mci/mci_command.h"

#include <cstdio>

#include "state/player_state.h"
#include "platform/media/mci_string.h"

using namespace legacy;

const char *SendMciCommand(const char *verb, const char *argument) {
    char command[MCI_COMMAND_SIZE];
    const bool hasArgument = argument != nullptr && argument[0] != '\0';
    const int length = hasArgument ? std::snprintf(command, sizeof command, "%s %s %s", verb, MCI_ALIAS, argument)
                                   : std::snprintf(command, sizeof command, "%s %s", verb, MCI_ALIAS);
    // A command that did not fit was cut short, so it counts as failed and is never sent.
    if (length < 0 || static_cast<size_t>(length) >= sizeof command) return nullptr;
    if (mciSendString(command, player.mciReply, sizeof player.mciReply, 0) != 0) return nullptr;
    player.mciReply[sizeof player.mciReply - 1] = '\0';
    return player.mciReply;
}
