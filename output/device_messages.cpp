#include "output/device_messages.h"
// Placeholder until the device messages land.
void SendSysEx(const uint8_t *, uint32_t, uint16_t) {}
void SendRawBytes(const uint8_t *, uint32_t, uint16_t) {}
void SendResetMessages() {}
int16_t SetMidiVolume(int16_t, int16_t, int16_t) { return -1; }
int16_t SendMidiData(const uint8_t *, uint16_t, int16_t) { return -1; }
void SetTrackActive(int16_t, int16_t) {}
void SetMasterVolume(int16_t) {}
int16_t GetMasterVolume() { return 127; }
