/*
 * Rebuilds notes from a stream of channel messages. Take sorts them by status byte into Start,
 * Off, Controller or a program change, and sounding_ maps a channel and key to the note now open
 * there. A note is appended at its start and completed in place by End, so notes stays in start
 * order as long as messages arrive in frame order. Finish must come last, to close whatever is
 * still open.
 */
#include "render/note_log.h"

#include <cstddef>

namespace {

constexpr uint8_t sustainPedal = 64;
constexpr uint8_t allSoundOff = 120;
constexpr uint8_t resetControllers = 121;
constexpr uint8_t allNotesOff = 123; // the mode messages up to 127 end the notes alike

} // namespace

NoteLog::NoteLog() {
    // Zero is a valid index into notes, so empty slots need -1 rather than zero initialization.
    for (auto &channel : sounding_) channel.fill(none);
}

void NoteLog::Take(const rered_driver_message &message) {
    const auto channel = static_cast<uint8_t>(message.status & 0x0F);
    switch (message.status & 0xF0) {
    case 0x90:
        // A note-on with velocity 0 is a note-off: status 0x93, key 60, velocity 0 falls through
        // to Off for channel index 3.
        if (message.data2 != 0) {
            Start(channel, message.data1 & 0x7F, message.data2, message.frame);
            break;
        }
        [[fallthrough]];
    case 0x80: Off(channel, message.data1 & 0x7F, message.frame); break;
    case 0xB0: Controller(channel, message.data1, message.data2, message.frame); break;
    case 0xC0: {
        // The library may send a channel's program again (its start, a chase): only a change is one.
        const auto program = static_cast<uint8_t>(message.data1 & 0x7F);
        // programSent_ lets a first program 0 be recorded although program_ already starts at 0.
        if (programSent_[channel] && program_[channel] == program) break;
        programSent_[channel] = true;
        program_[channel] = program;
        programs.push_back({message.frame, static_cast<uint8_t>(channel + 1), program, {}});
        break;
    }
    default: break;
    }
}

void NoteLog::Tempo(uint64_t frame, uint32_t tempoUs, double bpm) {
    if (!tempos.empty() && tempos.back().tempo_us == tempoUs) return;
    tempos.push_back({frame, bpm, tempoUs, 0});
}

void NoteLog::Finish(uint64_t endFrame) {
    for (auto &channel : sounding_) {
        for (int32_t &sounding : channel) End(sounding, endFrame, RERED_NOTE_END_RENDER);
    }
}

void NoteLog::Start(uint8_t channel, uint8_t key, uint8_t velocity, uint64_t frame) {
    int32_t &sounding = sounding_[channel][key];
    End(sounding, frame, RERED_NOTE_END_RETRIGGER); // the synthesizer releases the earlier voice
    // An index stays valid when notes grows and moves its elements; a pointer would not.
    sounding = static_cast<int32_t>(notes.size());
    rered_render_note note{};
    note.start_frame = frame;
    note.end_frame = frame;
    note.off_frame = RERED_NOTE_NO_OFF;
    note.channel = static_cast<uint8_t>(channel + 1);
    note.program = program_[channel];
    note.key = key;
    note.velocity = velocity;
    notes.push_back(note);
}

void NoteLog::Off(uint8_t channel, uint8_t key, uint64_t frame) {
    int32_t &sounding = sounding_[channel][key];
    if (sounding == none) return;
    rered_render_note &note = notes[static_cast<size_t>(sounding)];
    if (note.off_frame != RERED_NOTE_NO_OFF) return; // already let go, held by the pedal
    note.off_frame = frame;
    // With the pedal down the slot stays occupied so that PedalUp can end the note later;
    // off_frame already marks the key as released.
    if (!pedal_[channel]) End(sounding, frame, RERED_NOTE_END_OFF);
}

void NoteLog::End(int32_t &sounding, uint64_t frame, int32_t cause) {
    if (sounding == none) return;
    rered_render_note &note = notes[static_cast<size_t>(sounding)];
    note.end_frame = frame;
    note.end_cause = cause;
    sounding = none;
}

void NoteLog::Controller(uint8_t channel, uint8_t number, uint8_t value, uint64_t frame) {
    if (number == sustainPedal) {
        const bool down = value >= 64;
        // Values from 64 up count as down, so 127 followed by 70 changes nothing, while 63 ends
        // the notes whose keys are already up.
        if (pedal_[channel] && !down) PedalUp(channel, frame);
        pedal_[channel] = down;
    } else if (number == allSoundOff) {
        for (int32_t &sounding : sounding_[channel]) End(sounding, frame, RERED_NOTE_END_ALL_OFF);
    } else if (number == resetControllers) {
        // A reset lifts the pedal, but notes whose keys are still down go on sounding.
        if (pedal_[channel]) PedalUp(channel, frame);
        pedal_[channel] = false;
    } else if (number >= allNotesOff && number <= 127) {
        for (int32_t &sounding : sounding_[channel]) {
            if (sounding == none) continue;
            rered_render_note &note = notes[static_cast<size_t>(sounding)];
            // Keys released before this message keep their earlier off_frame and go on waiting for
            // the pedal.
            if (note.off_frame != RERED_NOTE_NO_OFF) continue;
            note.off_frame = frame;
            if (!pedal_[channel]) End(sounding, frame, RERED_NOTE_END_ALL_OFF);
        }
    }
}

void NoteLog::PedalUp(uint8_t channel, uint64_t frame) {
    for (int32_t &sounding : sounding_[channel]) {
        if (sounding != none && notes[static_cast<size_t>(sounding)].off_frame != RERED_NOTE_NO_OFF) {
            End(sounding, frame, RERED_NOTE_END_PEDAL);
        }
    }
}
