// System-exclusive and raw data through the long-message buffer, the reset messages, and the
// native halves of the device-wide exports.
#pragma once

#include <cstdint>

// Before each chunk after the first, the sender waits for the device to mark the previous one
// done, but at most this long; when the time runs out the rest of that message is dropped.
constexpr uint32_t CHUNK_DONE_WAIT_MS = 10;

enum class SendResult : uint8_t {
    Sent,
    NothingSent, // the arguments make no message, or no output could be opened for it
};

void SendSysEx(const uint8_t *data, uint32_t count, uint16_t mode);
void SendRawBytes(const uint8_t *data, uint32_t count, uint16_t mode);
void SendResetMessages();

SendResult SetMidiVolume(int16_t channel, int16_t volume, int16_t device);
SendResult SendMidiData(const uint8_t *data, uint16_t length, int16_t device);
void SetTrackActive(int16_t channel, int16_t enable);
void SetMasterVolume(int16_t volume);
int16_t GetMasterVolume();
