// A media device opened by the command interpreter under an alias. Times are milliseconds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/mci_string.h"

class MciDevice {
public:
    virtual ~MciDevice() = default;
    virtual uint32_t LengthMs() = 0;
    virtual uint32_t PositionMs() = 0;
    // "playing", "paused" or "stopped".
    virtual const char *Mode() = 0;
    // Plays from the given time (else the current position) to the given time (else the end).
    virtual legacy::MCIERROR Play(std::optional<uint32_t> fromMs, std::optional<uint32_t> toMs) = 0;
    virtual legacy::MCIERROR Stop() = 0;
    virtual legacy::MCIERROR Pause() = 0;
    virtual legacy::MCIERROR Resume() = 0;
    // Stops at the given time, or at the very end when toEnd is set.
    virtual legacy::MCIERROR Seek(uint32_t ms, bool toEnd) = 0;
    virtual legacy::MCIERROR Tempo(uint32_t &bpm) = 0;
    virtual legacy::MCIERROR SetTempo(uint32_t bpm) = 0;
};

// Opens a device for a file; deviceType is empty when the command named none.
using MciDeviceOpener = legacy::MCIERROR (*)(const std::string &path, const std::string &deviceType,
                                     std::unique_ptr<MciDevice> &device);
