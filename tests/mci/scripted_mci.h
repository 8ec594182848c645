// A scripted stand-in for the media-control interpreter: records every command text and
// answers each from the script (success with an empty reply unless told otherwise).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/media/mci_string.h"

class ScriptedMci {
public:
    ScriptedMci();  // installs itself as the backend
    ~ScriptedMci(); // puts the real one back
    ScriptedMci(const ScriptedMci &) = delete;
    ScriptedMci &operator=(const ScriptedMci &) = delete;

    // From now on, the command with exactly this text answers error and writes reply (the
    // reply is written even with an error, as a careless device might).
    void Answer(const std::string &command, legacy::MCIERROR error, const std::string &reply = "");

    struct Call {
        std::string command;
        bool withReplyBuffer;
        uint16_t replySize;
    };
    const std::vector<Call> &Calls() const { return calls_; }
    std::vector<std::string> Commands() const;
    void Forget() { calls_.clear(); }

private:
    static legacy::MCIERROR Send(const char *command, char *reply, uint16_t replySize, uint16_t callback);

    struct Script {
        legacy::MCIERROR error;
        std::string reply;
    };
    std::map<std::string, Script> script_;
    std::vector<Call> calls_;
    const MciStringBackend *previous_;
};
