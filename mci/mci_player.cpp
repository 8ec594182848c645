/*
 * Plays one song through MCI text commands: MciTryOpen opens it under the alias and sets
 * player.mciMode, the other calls address that alias, and MciCloseSong clears the mode. Replies
 * all land in player.mciReply, so each query reads its answer before the next command goes out.
 */
#include "mci/mci_player.h"

#include <cstdio>
#include <cstring>

#include "state/player_state.h"
#include "mci/mci_command.h"
#include "mci/mci_reply.h"
#include "platform/media/mci_string.h"

using namespace legacy;

namespace {

// A failed query has no reply text and so is never "playing".
bool ReplyIsPlaying(const char *reply) { return reply != nullptr && std::strcmp(reply, "playing") == 0; }

uint32_t QueryNumber(const char *item, bool &ok) {
    const char *reply = SendMciCommand("status", item);
    ok = reply != nullptr;
    return ok ? MciReplyToNumber(reply, sizeof player.mciReply) : 0;
}

} // namespace

bool MciTryOpen(const char *path, uint32_t *lengthOut) {
    // The path is data: it goes in quotes, so one that holds a quote could end them early.
    if (path == nullptr || std::strchr(path, '"') != nullptr) return false;
    // The fixed text takes 22 characters and the terminator one, so a path of up to 265 bytes
    // fits; a longer one is refused.
    char command[MCI_OPEN_COMMAND_SIZE];
    const int length = std::snprintf(command, sizeof command, "open \"%s\" alias %s", path, MCI_ALIAS);
    if (length < 0 || static_cast<size_t>(length) >= sizeof command) return false;
    if (mciSendString(command, nullptr, 0, 0) != 0) return false;
    // Length, position and seek are all in milliseconds only once this is set, so it comes before
    // the length query.
    if (SendMciCommand("set", "time format ms") != nullptr) {
        bool ok = false;
        const uint32_t lengthMs = QueryNumber("length", ok);
        if (ok) {
            if (lengthOut != nullptr) *lengthOut = lengthMs;
            player.mciMode = 1;
            return true;
        }
    }
    // The alias is already open here; left open, it would make the next open under the same name
    // fail.
    SendMciCommand("close", nullptr);
    return false;
}

MciResult MciCloseSong() {
    if (SendMciCommand("close", nullptr) == nullptr) return MciResult::Refused;
    player.mciMode = 0;
    return MciResult::Done;
}

MciResult MciPlayStart() {
    // A failed status query counts as not playing, so play is still tried.
    if (ReplyIsPlaying(SendMciCommand("status", "mode"))) return MciResult::Refused;
    return SendMciCommand("play", nullptr) != nullptr ? MciResult::Done : MciResult::PlayFailed;
}

MciResult MciPlayStop() {
    SendMciCommand("stop", nullptr);
    return MciResult::Done;
}

MciResult MciLocate(uint32_t timeMs) {
    SendMciCommand("stop", nullptr);
    char argument[24];
    std::snprintf(argument, sizeof argument, "to %lu", static_cast<unsigned long>(timeMs));
    return SendMciCommand("seek", argument) != nullptr ? MciResult::Done : MciResult::Refused;
}

uint32_t MciGetPlayingTime() {
    bool ok = false;
    // A failed query gives 0, the same as the song's start.
    return QueryNumber("position", ok);
}

std::optional<uint16_t> MciGetTempo() {
    bool ok = false;
    const uint32_t bpm = QueryNumber("tempo", ok);
    if (!ok) return std::nullopt;
    return static_cast<uint16_t>(bpm & 0xFFFF);
}

void MciSetTempo(uint16_t bpm) {
    char argument[16];
    std::snprintf(argument, sizeof argument, "tempo %u", static_cast<unsigned>(bpm));
    SendMciCommand("set", argument);
}

bool MciIsPlaying() { return ReplyIsPlaying(SendMciCommand("status", "mode")); }
