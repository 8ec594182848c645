// Decodes the short messages a recording port received into whole channel messages, undoing
// the running status the senders may have used. A note on of velocity 0 reads as the note off
// it is.
#pragma once

#include <cstdint>
#include <vector>

struct ChannelMessage {
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    bool operator==(const ChannelMessage &) const = default;
};

inline std::vector<ChannelMessage> DecodeShortMessages(const std::vector<uint32_t> &packed) {
    std::vector<ChannelMessage> messages;
    uint8_t running = 0;
    for (const uint32_t value : packed) {
        const uint8_t bytes[3] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16)};
        const bool hasStatus = bytes[0] >= 0x80;
        if (hasStatus && bytes[0] < 0xF0) running = bytes[0];
        const uint8_t status = hasStatus ? bytes[0] : running;
        const uint8_t *data = bytes + (hasStatus ? 1 : 0);
        const bool twoBytes = (status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0;
        const uint8_t second = twoBytes ? data[1] : uint8_t{0};
        const bool noteOff = (status & 0xF0) == 0x90 && second == 0;
        messages.push_back({noteOff ? static_cast<uint8_t>(status - 0x10) : status, data[0], second});
    }
    return messages;
}
