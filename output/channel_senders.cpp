/*
 * Packs channel messages into MIDI words for the output table's functions and records in the
 * player state what was sent: controllers, loudest note, sounding notes and last status byte. Each
 * sender checks channel, data and mode first, so a refused message leaves that record as it was.
 * Two helpers then apply running status, leaving out a status byte equal to the last one. The
 * enable mask gates notes alone; the automatic volume mask gates the volume controller in
 * SendControlFiltered.
 */
#include "output/channel_senders.h"

#include <cstring>

#include "state/player_state.h"
#include "platform/midi/midi_bytes.h"

namespace {

bool ValidChannel(uint16_t channel) { return channel <= 15; }
// A byte with its top bit set would reach every receiver as a status byte: a message of
// some other kind, possibly on another channel.
bool ValidData(uint16_t value) { return (value & 0xFF) <= 0x7F; }
// Drops the high byte, so 0x013C counts as note 60; ValidData tests the same eight bits.
uint8_t Low(uint16_t value) { return static_cast<uint8_t>(value); }

bool NotesPass(uint16_t channel, uint16_t mode) {
    return mode == SEND_NORMAL && (player.channelEnableMask & (1u << channel)) != 0;
}

// Packs from the low byte up: status 0x90, note 60 and velocity 100 go out as 0x643C90, and a
// repeat under the same status as 0x643C. lastStatusSent is shared with SendOneDataByte, so a
// message of another kind or channel brings the full form back.
void SendTwoDataBytes(uint8_t status, uint8_t first, uint8_t second) {
    const OutputTable &table = player.outputTable;
    if (status == player.lastStatusSent) {
        if (table.send2 != nullptr) table.send2(player.outputHandle, first | second << 8);
        return;
    }
    player.lastStatusSent = status;
    if (table.send3 != nullptr) table.send3(player.outputHandle, status | first << 8 | second << 16);
}

void SendOneDataByte(uint8_t status, uint8_t data) {
    const OutputTable &table = player.outputTable;
    if (status == player.lastStatusSent) {
        if (table.send1 != nullptr) table.send1(player.outputHandle, data);
        return;
    }
    player.lastStatusSent = status;
    if (table.send2 != nullptr) table.send2(player.outputHandle, status | data << 8);
}

// One bit a note, sixteen bytes a channel: note 60 on channel 2 is byte 2 * 16 + 7 = 39, bit 4.
// Callers check the ranges first, since a note above 127 would land in another channel's bytes.
uint8_t &NoteByte(uint16_t channel, uint8_t note) { return player.soundingNotes[channel * 16 + note / 8]; }
uint8_t NoteBit(uint8_t note) { return static_cast<uint8_t>(1u << (note % 8)); }

void ChangeMask(uint16_t &mask, uint16_t channel, uint16_t on) {
    if (!ValidChannel(channel)) return;
    // The lock every caller holds stands for the disabled interrupts of old.
    const auto bit = static_cast<uint16_t>(1u << channel);
    mask = static_cast<uint16_t>(mask & ~bit);
    if (on != 0) mask = static_cast<uint16_t>(mask | bit);
}

} // namespace

void SendNoteOff(uint16_t channel, uint16_t note, uint16_t velocity, uint16_t mode) {
    if (!ValidChannel(channel) || !ValidData(note) || !ValidData(velocity) || !NotesPass(channel, mode)) return;
    const uint8_t n = Low(note);
    // A release at velocity 0 goes out as a note-on at velocity 0, which MIDI defines as a
    // note-off; it shares the status byte of the note-ons around it, so running status holds. Any
    // other release velocity needs a real note-off to carry it.
    const uint8_t status = static_cast<uint8_t>((Low(velocity) != 0 ? NOTE_OFF : NOTE_ON) | channel);
    ChannelMirror &mirror = player.channelMirror;
    // At zero, the next note-on takes the place whatever its velocity, even when louder notes are
    // still held.
    if (mirror.loudestNote[channel] == n) mirror.loudestVelocity[channel] = 0;
    SendTwoDataBytes(status, n, Low(velocity));
    NoteByte(channel, n) = static_cast<uint8_t>(NoteByte(channel, n) & ~NoteBit(n));
}

void SendNoteOn(uint16_t channel, uint16_t note, uint16_t velocity, uint16_t mode) {
    if (!ValidChannel(channel) || !ValidData(note) || !ValidData(velocity) || !NotesPass(channel, mode)) return;
    const uint8_t n = Low(note);
    const uint8_t v = Low(velocity);
    ChannelMirror &mirror = player.channelMirror;
    // On a tie the newer note wins.
    if (v >= mirror.loudestVelocity[channel]) {
        mirror.loudestNote[channel] = n;
        mirror.loudestVelocity[channel] = v;
    }
    SendTwoDataBytes(static_cast<uint8_t>(NOTE_ON | channel), n, v);
    NoteByte(channel, n) = static_cast<uint8_t>(NoteByte(channel, n) | NoteBit(n));
}

void SendPolyPressure(uint16_t channel, uint16_t note, uint16_t pressure, uint16_t mode) {
    if (!ValidChannel(channel) || !ValidData(note) || !ValidData(pressure) || mode == SEND_SILENT) return;
    SendTwoDataBytes(static_cast<uint8_t>(POLY_PRESSURE | channel), Low(note), Low(pressure));
}

void SendControlChange(uint16_t channel, uint16_t controller, uint16_t value, uint16_t mode) {
    if (!ValidChannel(channel) || !ValidData(controller) || !ValidData(value) || mode == SEND_SILENT) return;
    player.channelMirror.controllers[channel][Low(controller)] = Low(value);
    SendTwoDataBytes(static_cast<uint8_t>(CONTROL_CHANGE | channel), Low(controller), Low(value));
}

void SendControlFiltered(uint16_t channel, uint16_t controller, uint16_t value, uint16_t mode) {
    if (!ValidChannel(channel)) return;
    // Returns before SendControlChange, so a held back volume does not reach the mirror either.
    if (Low(controller) == CONTROLLER_VOLUME && (player.autoVolumeMask & (1u << channel)) == 0) return;
    SendControlChange(channel, controller, value, mode);
}

void SendProgramChange(uint16_t channel, uint16_t program, uint16_t mode) {
    if (!ValidChannel(channel) || !ValidData(program) || mode == SEND_SILENT) return;
    SendOneDataByte(static_cast<uint8_t>(PROGRAM_CHANGE | channel), Low(program));
}

void SendChannelPressure(uint16_t channel, uint16_t pressure, uint16_t mode) {
    if (!ValidChannel(channel) || !ValidData(pressure) || mode == SEND_SILENT) return;
    SendOneDataByte(static_cast<uint8_t>(CHANNEL_PRESSURE | channel), Low(pressure));
}

void SendPitchBend(uint16_t channel, uint16_t first, uint16_t second, uint16_t mode) {
    if (!ValidChannel(channel) || !ValidData(first) || !ValidData(second) || mode == SEND_SILENT) return;
    SendTwoDataBytes(static_cast<uint8_t>(PITCH_BEND | channel), Low(first), Low(second));
}

void SetChannelEnabled(uint16_t channel, uint16_t enable) { ChangeMask(player.channelEnableMask, channel, enable); }

void SetVolumeAuto(uint16_t channel, uint16_t automatic) { ChangeMask(player.autoVolumeMask, channel, automatic); }

void InitChannelMirror() {
    ChannelMirror &mirror = player.channelMirror;
    std::memset(mirror.controllers, 0, sizeof mirror.controllers);
    for (auto &controllers : mirror.controllers) {
        controllers[CONTROLLER_VOLUME] = 100;
        controllers[CONTROLLER_PAN] = 64;
        controllers[CONTROLLER_EXPRESSION] = 127;
    }
    std::memset(mirror.loudestVelocity, 0, sizeof mirror.loudestVelocity);
    // 255 is no valid note, so no note-off matches it before a first note-on.
    std::memset(mirror.loudestNote, 255, sizeof mirror.loudestNote);
}

bool NoteSounding(uint16_t channel, uint16_t note) {
    // Compares all 16 bits, unlike the senders: 0x013C is reported silent even while note 60
    // sounds.
    if (!ValidChannel(channel) || note > 127) return false;
    const auto n = static_cast<uint8_t>(note);
    return (NoteByte(channel, n) & NoteBit(n)) != 0;
}
