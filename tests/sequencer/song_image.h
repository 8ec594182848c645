// A SongBlock laid out as the loader lays it (the record, the MIDI image, then the title as a
// length byte and its text), for driving the scheduler without a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sequencer/scheduler.h"
#include "state/sequencer_state.h"

class SongBlockImage {
public:
    explicit SongBlockImage(const std::string &midi, std::optional<std::string> title = std::nullopt)
        : midiSize_(static_cast<uint32_t>(midi.size())), hasTitle_(title.has_value()) {
        block_.assign(SEQUENCER_STATE_SIZE, 0xAA); // the reset must clear the whole record
        block_.insert(block_.end(), midi.begin(), midi.end());
        if (title) {
            block_.push_back(static_cast<uint8_t>(title->size()));
            block_.insert(block_.end(), title->begin(), title->end());
        }
    }

    uint8_t *State() { return block_.data(); }
    const uint8_t *Image() const { return block_.data() + SEQUENCER_STATE_SIZE; }
    const uint8_t *Title() const { return hasTitle_ ? Image() + midiSize_ : nullptr; }
    SequencerStateRef Record() { return SequencerStateRef(State()); }
    TrackCursorRef Cursor(uint32_t index) { return Record().Cursor(index); }
    uint32_t Size() const { return static_cast<uint32_t>(block_.size()); }

    int16_t Reset(uint32_t targetMs, int16_t chase = 0) {
        return ResetSequencer(Image(), 10, targetMs, State(), Title(), chase, Size());
    }
    // Offset from the block's start of the first occurrence of bytes inside the image.
    uint32_t OffsetOf(const std::string &bytes) const {
        const std::string all(block_.begin() + SEQUENCER_STATE_SIZE, block_.end());
        return static_cast<uint32_t>(SEQUENCER_STATE_SIZE + all.find(bytes));
    }

private:
    std::vector<uint8_t> block_;
    uint32_t midiSize_;
    bool hasTitle_;
};
