/*
 * Answers commands from a table and records each one, by way of a file-level pointer to the latest
 * ScriptedMci, since Send is static and has no object. The constructor sets the pointer before
 * installing the backend, and the destructor restores the previous backend before clearing it, so
 * scripts must end in reverse order.
 */
#include "tests/mci/scripted_mci.h"

#include <algorithm>
#include <cstring>

using namespace legacy;

namespace {
ScriptedMci *active = nullptr;
} // namespace

ScriptedMci::ScriptedMci() {
    active = this;
    // Static because its address stays installed after the constructor returns.
    static const MciStringBackend backend{&ScriptedMci::Send};
    previous_ = SetMciStringBackend(&backend);
}

ScriptedMci::~ScriptedMci() {
    SetMciStringBackend(previous_);
    active = nullptr;
}

void ScriptedMci::Answer(const std::string &command, MCIERROR error, const std::string &reply) {
    script_[command] = Script{error, reply};
}

std::vector<std::string> ScriptedMci::Commands() const {
    std::vector<std::string> commands;
    for (const Call &call : calls_) commands.push_back(call.command);
    return commands;
}

MCIERROR ScriptedMci::Send(const char *command, char *reply, uint16_t replySize, uint16_t) {
    active->calls_.push_back({command, reply != nullptr, replySize});
    const auto found = active->script_.find(command);
    const Script answer = found != active->script_.end() ? found->second : Script{0, ""};
    if (reply != nullptr && replySize > 0) {
        // Fills the whole buffer, unterminated, when the scripted reply is that long.
        const size_t size = std::min<size_t>(answer.reply.size(), replySize);
        std::memcpy(reply, answer.reply.data(), size);
        if (size < replySize) reply[size] = '\0';
    }
    return answer.error;
}
