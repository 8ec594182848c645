// The 3604-byte scheduler record at the start of the SongBlock. The host sees it through
// GETSONGWORK, so it is kept as bytes with little-endian fields at fixed offsets, never as a
// struct whose padding and byte order belong to the compiler.
#pragma once

#include <cstdint>

#include <rered/rered.h>
#include "song/bytes/byte_order.h"
#include "song/bytes/midi_structure.h"

constexpr uint32_t SEQUENCER_STATE_SIZE = RERED_SONG_WORK_SIZE;
constexpr uint32_t TRACK_CURSOR_SIZE = 14;

// Record fields.
constexpr uint32_t STATE_FLAGS = 0;
constexpr uint32_t STATE_RESERVED = 1; // 3 bytes, always 0
constexpr uint32_t STATE_STEP_PERIOD = RERED_SONG_WORK_STEP_PERIOD;
constexpr uint32_t STATE_TEMPO = RERED_SONG_WORK_TEMPO;
constexpr uint32_t STATE_ACCUMULATOR = 12;
constexpr uint32_t STATE_TRACK_COUNT = 16;
constexpr uint32_t STATE_ACTIVE_TRACKS = 18;
constexpr uint32_t STATE_CURSORS = 20;

// Fields of one cursor, from the cursor's first byte.
constexpr uint32_t CURSOR_DELTA = 0;
constexpr uint32_t CURSOR_EVENT_PTR = 4; // byte offset from the SongBlock's start; 0 = none
constexpr uint32_t CURSOR_NAME_PTR = 8;  // byte offset from the SongBlock's start; 0 = none
constexpr uint32_t CURSOR_ACTIVE = 12;
constexpr uint32_t CURSOR_RUNNING_STATUS = 13;

constexpr uint32_t CursorOffset(uint32_t index) { return STATE_CURSORS + TRACK_CURSOR_SIZE * index; }

static_assert(STATE_RESERVED + 3 == STATE_STEP_PERIOD);
static_assert(STATE_STEP_PERIOD + 4 == STATE_TEMPO);
static_assert(STATE_TEMPO + 4 == STATE_ACCUMULATOR);
static_assert(STATE_ACCUMULATOR + 4 == STATE_TRACK_COUNT);
static_assert(STATE_TRACK_COUNT + 2 == STATE_ACTIVE_TRACKS);
static_assert(STATE_ACTIVE_TRACKS + 2 == STATE_CURSORS);
static_assert(CURSOR_DELTA + 4 == CURSOR_EVENT_PTR);
static_assert(CURSOR_EVENT_PTR + 4 == CURSOR_NAME_PTR);
static_assert(CURSOR_NAME_PTR + 4 == CURSOR_ACTIVE);
static_assert(CURSOR_ACTIVE + 1 == CURSOR_RUNNING_STATUS);
static_assert(CURSOR_RUNNING_STATUS + 1 == TRACK_CURSOR_SIZE);
static_assert(CursorOffset(MAX_TRACKS) == SEQUENCER_STATE_SIZE);

// Bits of the flags byte.
constexpr uint8_t FLAG_RUNNING = 0x01;
constexpr uint8_t FLAG_SEND_MODE_MASK = 0x06;
constexpr uint8_t FLAG_SEND_MODE_SHIFT = 1;

// One cursor inside a record.
class TrackCursorRef {
public:
    explicit TrackCursorRef(uint8_t *bytes) : p_(bytes) {}

    uint32_t Delta() const { return GetLittle32(p_ + CURSOR_DELTA); }
    void SetDelta(uint32_t value) { PutLittle32(p_ + CURSOR_DELTA, value); }
    uint32_t EventPtr() const { return GetLittle32(p_ + CURSOR_EVENT_PTR); }
    void SetEventPtr(uint32_t offset) { PutLittle32(p_ + CURSOR_EVENT_PTR, offset); }
    uint32_t NamePtr() const { return GetLittle32(p_ + CURSOR_NAME_PTR); }
    void SetNamePtr(uint32_t offset) { PutLittle32(p_ + CURSOR_NAME_PTR, offset); }
    uint8_t Active() const { return p_[CURSOR_ACTIVE]; }
    void SetActive(uint8_t value) { p_[CURSOR_ACTIVE] = value; }
    uint8_t RunningStatus() const { return p_[CURSOR_RUNNING_STATUS]; }
    void SetRunningStatus(uint8_t value) { p_[CURSOR_RUNNING_STATUS] = value; }

private:
    uint8_t *p_;
};

// The record at the start of a SongBlock. Offsets held in it count from that same start.
class SequencerStateRef {
public:
    explicit SequencerStateRef(uint8_t *bytes) : p_(bytes) {}

    uint8_t *Bytes() const { return p_; }
    uint8_t Flags() const { return p_[STATE_FLAGS]; }
    void SetFlags(uint8_t value) { p_[STATE_FLAGS] = value; }
    bool Running() const { return (p_[STATE_FLAGS] & FLAG_RUNNING) != 0; }
    uint16_t SendMode() const { return (p_[STATE_FLAGS] & FLAG_SEND_MODE_MASK) >> FLAG_SEND_MODE_SHIFT; }
    void SetSendMode(uint16_t mode) {
        p_[STATE_FLAGS] = static_cast<uint8_t>((p_[STATE_FLAGS] & ~FLAG_SEND_MODE_MASK) |
                                               ((mode << FLAG_SEND_MODE_SHIFT) & FLAG_SEND_MODE_MASK));
    }
    uint32_t StepPeriod() const { return GetLittle32(p_ + STATE_STEP_PERIOD); }
    void SetStepPeriod(uint32_t value) { PutLittle32(p_ + STATE_STEP_PERIOD, value); }
    uint32_t Tempo() const { return GetLittle32(p_ + STATE_TEMPO); }
    void SetTempo(uint32_t value) { PutLittle32(p_ + STATE_TEMPO, value); }
    uint32_t Accumulator() const { return GetLittle32(p_ + STATE_ACCUMULATOR); }
    void SetAccumulator(uint32_t value) { PutLittle32(p_ + STATE_ACCUMULATOR, value); }
    uint16_t TrackCount() const { return GetLittle16(p_ + STATE_TRACK_COUNT); }
    void SetTrackCount(uint16_t value) { PutLittle16(p_ + STATE_TRACK_COUNT, value); }
    uint16_t ActiveTracks() const { return GetLittle16(p_ + STATE_ACTIVE_TRACKS); }
    void SetActiveTracks(uint16_t value) { PutLittle16(p_ + STATE_ACTIVE_TRACKS, value); }
    // index below MAX_TRACKS.
    TrackCursorRef Cursor(uint32_t index) const { return TrackCursorRef(p_ + CursorOffset(index)); }

private:
    uint8_t *p_;
};
