// Runs media-control command texts against the devices it has opened, by alias.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/mci_command_parser.h"
#include "platform/media/mci_device.h"
#include "platform/media/mci_string.h"

class MciInterpreter {
public:
    explicit MciInterpreter(MciDeviceOpener opener) : opener_(opener) {}
    ~MciInterpreter();
    MciInterpreter(const MciInterpreter &) = delete;
    MciInterpreter &operator=(const MciInterpreter &) = delete;

    legacy::MCIERROR Execute(const char *command, char *reply, uint16_t replySize);

private:
    legacy::MCIERROR Run(const MciCommand &command, std::string &replyText);
    legacy::MCIERROR Open(const MciCommand &command);
    legacy::MCIERROR Close(const std::string &alias);
    MciDevice *Find(const std::string &alias);

    MciDeviceOpener opener_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::unique_ptr<MciDevice>>> devices_;
};

// Copies text into the caller's reply buffer, terminated and within replySize: 0, or
// MCIERR_PARAM_OVERFLOW when it had to be cut. With no buffer (null or size 0) nothing is
// written and the reply is simply dropped.
legacy::MCIERROR WriteMciReply(const std::string &text, char *reply, uint16_t replySize);
