// The notes as the synthesizer played them, from the channel messages it took and the frame it
// acted on each: a note sounds from its note-on to its note-off, or to where the sustain pedal
// lets it go; the same key struck again ends the earlier note there; all notes off ends the
// notes not held by the pedal, all sound off and a controller reset end them all; what still
// sounds when the render ends ends there. Also each program change (a program sent again to
// its channel is none) and tempo with its frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <rered/rered_driver.h>
#include <rered/rered_render.h>

class NoteLog {
public:
    NoteLog();
    void Take(const rered_driver_message &message);
    // The tempo in force from frame on, as the sequencer took it (µs per quarter as written, and
    // quarters a minute as heard).
    void Tempo(uint64_t frame, uint32_t tempoUs, double bpm);
    // Ends every note still sounding at the render's last frame.
    void Finish(uint64_t endFrame);

    std::vector<rered_render_note> notes;
    std::vector<rered_render_program_change> programs;
    std::vector<rered_render_tempo> tempos;

private:
    static constexpr int32_t none = -1;
    void Start(uint8_t channel, uint8_t key, uint8_t velocity, uint64_t frame);
    void Off(uint8_t channel, uint8_t key, uint64_t frame);
    void End(int32_t &sounding, uint64_t frame, int32_t cause);
    void Controller(uint8_t channel, uint8_t number, uint8_t value, uint64_t frame);
    void PedalUp(uint8_t channel, uint64_t frame);

    std::array<uint8_t, 16> program_{};
    std::array<bool, 16> programSent_{};
    std::array<bool, 16> pedal_{};
    std::array<std::array<int32_t, 128>, 16> sounding_; // index into notes, or none
};
