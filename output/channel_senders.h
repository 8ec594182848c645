// Channel messages with running status; keeps ChannelMirror, SoundingNotes and the masks.
// A channel above 15, or a data byte (low byte of its argument) above 127, makes a message
// that cannot exist on the wire: it is refused whole, with nothing sent and nothing recorded.
// Song data never meets this: the event interpreter takes such bytes as 127 before sending.
#pragma once

#include <cstdint>

enum SendMode : uint16_t { SEND_NORMAL = 0, SEND_CHASE = 1, SEND_SILENT = 3 };

void SendNoteOff(uint16_t channel, uint16_t note, uint16_t velocity, uint16_t mode);
void SendNoteOn(uint16_t channel, uint16_t note, uint16_t velocity, uint16_t mode);
void SendPolyPressure(uint16_t channel, uint16_t note, uint16_t pressure, uint16_t mode);
void SendControlChange(uint16_t channel, uint16_t controller, uint16_t value, uint16_t mode);
void SendControlFiltered(uint16_t channel, uint16_t controller, uint16_t value, uint16_t mode);
void SendProgramChange(uint16_t channel, uint16_t program, uint16_t mode);
void SendChannelPressure(uint16_t channel, uint16_t pressure, uint16_t mode);
void SendPitchBend(uint16_t channel, uint16_t first, uint16_t second, uint16_t mode);
void SetChannelEnabled(uint16_t channel, uint16_t enable);
void SetVolumeAuto(uint16_t channel, uint16_t automatic);
void InitChannelMirror();

// Whether note n of channel k is marked as sounding (false for k > 15 or n > 127).
bool NoteSounding(uint16_t channel, uint16_t note);
