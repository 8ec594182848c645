// The byte rules of the MIDI wire, for everything that cuts bytes into messages or builds them.
#pragma once

#include <cstdint>

// Channel message kinds: the top four bits of the status byte, the channel in the low four.
constexpr uint8_t NOTE_OFF = 0x80;
constexpr uint8_t NOTE_ON = 0x90;
constexpr uint8_t POLY_PRESSURE = 0xA0;
constexpr uint8_t CONTROL_CHANGE = 0xB0;
constexpr uint8_t PROGRAM_CHANGE = 0xC0;
constexpr uint8_t CHANNEL_PRESSURE = 0xD0;
constexpr uint8_t PITCH_BEND = 0xE0;
// System messages.
constexpr uint8_t SYSTEM_EXCLUSIVE = 0xF0;
constexpr uint8_t END_OF_EXCLUSIVE = 0xF7;
constexpr uint8_t FIRST_REAL_TIME = 0xF8; // F8..FF belong to no message and interrupt none
constexpr uint8_t SYSTEM_RESET = 0xFF;

constexpr bool IsStatus(uint8_t byte) { return byte >= 0x80; }
constexpr bool IsRealTime(uint8_t byte) { return byte >= FIRST_REAL_TIME; }

// Data bytes that follow a status byte of a channel or system-common message; 0 for a data
// byte, system exclusive (whose data runs to F7) and real time.
constexpr int DataBytesAfter(uint8_t status) {
    if (status < 0x80) return 0;
    if (status < 0xF0) return (status & 0xF0) == PROGRAM_CHANGE || (status & 0xF0) == CHANNEL_PRESSURE ? 1 : 2;
    if (status == 0xF1 || status == 0xF3) return 1; // time code quarter frame, song select
    return status == 0xF2 ? 2 : 0;                  // song position
}
