// One MIDI output at a time, bound through the OutputTable by device id.
#pragma once

#include <cstdint>

// The long-message block: the 28-byte header, then the buffer of one chunk.
constexpr uint32_t LONG_BUFFER_BYTES = 1024;
constexpr uint32_t LONG_BLOCK_BYTES = 28 + LONG_BUFFER_BYTES;
// A device that keeps answering "still playing" to the unprepare at close is asked this many
// times, 1 ms apart, and then the close goes on.
constexpr int UNPREPARE_ATTEMPTS = 200;

enum class OpenResult : uint8_t {
    Opened,
    DeviceRefused, // the device (or the driver behind it) would not open
    NoLongBuffer,  // the long-message buffer cannot be set up; the device is closed again
};

OpenResult OpenOutput(int16_t device);
void CloseOutput();
void SetMwSpec(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth);
