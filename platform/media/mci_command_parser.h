// Parses one media-control command text into its verb, alias and keywords.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media/mci_string.h"

enum class MciVerb { Open, Set, Status, Play, Stop, Pause, Resume, Seek, Close };
enum class MciStatusItem { Length, Mode, Position, Tempo, Ready };

struct MciCommand {
    MciVerb verb = MciVerb::Close;
    // The alias the command is for; for open, the alias to give the new device.
    std::string alias;
    // open: the file (quotes removed) and the device type, empty when not named.
    std::string element;
    std::string deviceType;
    // set: the time format was named (only milliseconds parse); a tempo was given.
    bool setTimeFormat = false;
    std::optional<uint32_t> tempo;
    MciStatusItem statusItem = MciStatusItem::Mode;
    // play: from and to; seek: the target in "to" (start and end below).
    std::optional<uint32_t> from;
    std::optional<uint32_t> to;
    bool toStart = false;
    bool toEnd = false;
};

struct MciParseResult {
    legacy::MCIERROR error = 0;
    MciCommand command;
};

// Words are separated by blanks; a word in double quotes may hold blanks and ends at the next
// double quote. Verbs and keywords are matched without regard to case.
MciParseResult ParseMciCommand(std::string_view text);

// Case-blind comparison of two ASCII words (aliases are compared this way too).
bool SameMciWord(std::string_view a, std::string_view b);
