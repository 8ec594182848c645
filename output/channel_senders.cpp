#include "output/channel_senders.h"
// Placeholder until the senders land.
void SendNoteOff(uint16_t, uint16_t, uint16_t, uint16_t) {}
void SendNoteOn(uint16_t, uint16_t, uint16_t, uint16_t) {}
void SendPolyPressure(uint16_t, uint16_t, uint16_t, uint16_t) {}
void SendControlChange(uint16_t, uint16_t, uint16_t, uint16_t) {}
void SendControlFiltered(uint16_t, uint16_t, uint16_t, uint16_t) {}
void SendProgramChange(uint16_t, uint16_t, uint16_t) {}
void SendChannelPressure(uint16_t, uint16_t, uint16_t) {}
void SendPitchBend(uint16_t, uint16_t, uint16_t, uint16_t) {}
void SetChannelEnabled(uint16_t, uint16_t) {}
void SetVolumeAuto(uint16_t, uint16_t) {}
void InitChannelMirror() {}
