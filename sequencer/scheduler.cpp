#include "sequencer/scheduler.h"

#include <algorithm>
#include <cstring>

#include "output/channel_senders.h"
#include "sequencer/event_interpreter.h"
#include "sequencer/track_extents.h"
#include "song/bytes/midi_readers.h"
#include "song/bytes/midi_structure.h"

namespace {

constexpr uint32_t MIDI_HEADER_FIXED_SIZE = 14;
constexpr uint32_t CHUNK_HEADER_SIZE = 8;
// The wait when no cursor is active: every tick is idle.
constexpr uint32_t NO_TRACK_WAITS = UINT32_MAX;

void StartTracks(uint32_t imageOffset, uint32_t stepMs, uint32_t targetMs, uint8_t *bytes, uint32_t tempo,
                 int16_t chase, uint32_t blockSize) {
    SequencerStateRef state(bytes);
    state.SetFlags(state.Flags() | FLAG_RUNNING);
    state.SetSendMode(chase != 0 ? SEND_CHASE : SEND_SILENT);

    BoundedReader header(bytes, imageOffset + 4, blockSize);
    const uint32_t headerLength = header.BigEndian32();
    header.Skip(2); // format: every format plays alike
    const uint16_t declaredTracks = header.BigEndian16();
    const uint16_t division = header.BigEndian16();

    state.SetStepPeriod(static_cast<uint32_t>(division) * stepMs * 1000);
    state.SetTempo(tempo);
    state.SetAccumulator(0);
    const uint16_t trackCount = std::min(declaredTracks, MAX_TRACKS);
    state.SetTrackCount(trackCount);

    ClearTrackExtents(bytes);
    uint16_t active = 0;
    uint64_t chunk = static_cast<uint64_t>(imageOffset) + CHUNK_HEADER_SIZE + headerLength;
    for (uint16_t i = 0; i < trackCount; ++i) {
        TrackCursorRef cursor = state.Cursor(i);
        if (header.Failed() || chunk + CHUNK_HEADER_SIZE > blockSize) {
            // Only a record laid over an unchecked image gets here: the track is absent.
            cursor.SetActive(0);
            SetTrackExtent(bytes, i, TrackExtent{0, 0});
            continue;
        }
        const auto dataStart = static_cast<uint32_t>(chunk + CHUNK_HEADER_SIZE);
        const uint32_t declaredLength = GetBig32(bytes + chunk + 4);
        const uint32_t end = TrackChunkEnd(dataStart, declaredLength, blockSize);
        SetTrackExtent(bytes, i, TrackExtent{dataStart, end});

        // A chunk too short for its first delta ends on the first tick, like End of Track.
        BoundedReader reader(bytes, dataStart, end);
        const uint32_t delta = ReadVariableLength(reader);
        cursor.SetActive(1);
        cursor.SetDelta(reader.Failed() ? 0 : delta);
        cursor.SetEventPtr(reader.Failed() ? end : reader.Position());
        ++active;
        chunk = static_cast<uint64_t>(dataStart) + declaredLength;
    }
    state.SetActiveTracks(active);
    if (active == 0) state.SetFlags(state.Flags() & ~FLAG_RUNNING);

    while (targetMs >= stepMs) {
        AdvanceStep(bytes);
        targetMs -= stepMs;
        if (!state.Running()) break;
    }
    state.SetSendMode(SEND_NORMAL);
}

// The smallest delta of the active cursors: that many ticks pass before a track falls due.
uint32_t SmallestWait(SequencerStateRef state) {
    const uint16_t trackCount = std::min(state.TrackCount(), MAX_TRACKS);
    uint32_t wait = NO_TRACK_WAITS;
    for (uint16_t i = 0; i < trackCount; ++i) {
        const TrackCursorRef cursor = state.Cursor(i);
        if (cursor.Active() != 0) wait = std::min(wait, cursor.Delta());
    }
    return wait;
}

void TakeIdleTicks(SequencerStateRef state, uint16_t first, uint32_t ticks) {
    if (ticks == 0) return;
    const uint16_t trackCount = std::min(state.TrackCount(), MAX_TRACKS);
    for (uint16_t i = first; i < trackCount; ++i) {
        TrackCursorRef cursor = state.Cursor(i);
        if (cursor.Active() != 0) cursor.SetDelta(cursor.Delta() - ticks);
    }
}

// How many of at most `limit` (at least 1) ticks run while the accumulator, `room` (at least 1)
// below the period, stays below it: each tick starts below the period, so the count is the
// largest c with (c - 1) * tempo < room. Found bit by bit, so the step still divides nothing.
uint32_t IdleTicksThatFit(uint32_t room, uint32_t tempo, uint32_t limit) {
    const uint32_t most = limit - 1;
    const uint64_t reach = room - 1;
    if (static_cast<uint64_t>(most) * tempo <= reach) return limit;
    uint32_t before = 0; // ticks that may follow the first
    for (uint32_t bit = 1U << 31; bit != 0; bit >>= 1) {
        const uint32_t candidate = before | bit;
        if (candidate <= most && static_cast<uint64_t>(candidate) * tempo <= reach) before = candidate;
    }
    return before + 1;
}

// The accumulator after `ticks` more additions of tempo. Every addition but the last started
// below the period, so only the last can reach the ceiling.
uint32_t AddTicks(uint32_t accumulator, uint32_t tempo, uint32_t ticks) {
    const uint64_t sum = accumulator + static_cast<uint64_t>(tempo) * ticks;
    return sum > ACCUMULATOR_CEILING ? ACCUMULATOR_CEILING : static_cast<uint32_t>(sum);
}

} // namespace

uint32_t SequencerStateSize() { return SEQUENCER_STATE_SIZE; }

int16_t ResetSequencer(const uint8_t *image, uint32_t stepMs, uint32_t targetMs, uint8_t *state,
                       const uint8_t *titlePtr, int16_t chase, uint32_t blockSize) {
    std::memset(state, 0, SEQUENCER_STATE_SIZE);
    ClearTrackExtents(state);
    const auto imageOffset = static_cast<uint64_t>(image - state);
    if (stepMs == 0 || image < state || imageOffset + MIDI_HEADER_FIXED_SIZE > blockSize) return -1;

    SequencerStateRef record(state);
    if (titlePtr != nullptr) record.Cursor(0).SetNamePtr(static_cast<uint32_t>(titlePtr - state));
    const auto offset = static_cast<uint32_t>(imageOffset);
    StartTracks(offset, stepMs, stepMs, state, DEFAULT_TEMPO, chase, blockSize);
    StartTracks(offset, stepMs, targetMs, state, record.Tempo(), chase, blockSize);
    return 0;
}

int16_t AdvanceStep(uint8_t *bytes) {
    SequencerStateRef state(bytes);
    if (!state.Running()) return 1;
    const uint32_t period = state.StepPeriod();
    bool waitKnown = false;
    uint32_t wait = 0;
    for (;;) {
        uint32_t accumulator = state.Accumulator();
        if (accumulator >= period) {
            state.SetAccumulator(accumulator - period);
            return 0;
        }
        if (!waitKnown) {
            wait = SmallestWait(state);
            waitKnown = true;
        }
        const uint32_t tempo = state.Tempo();
        // Ticks on which no track is due change nothing but the count, so they are taken
        // together: a tiny tempo makes a step worth hundreds of millions of them.
        const uint32_t idle = wait == 0 ? 0 : IdleTicksThatFit(period - accumulator, tempo, wait);
        accumulator = AddTicks(accumulator, tempo, idle);
        if (accumulator >= period) {
            TakeIdleTicks(state, 0, idle);
            state.SetAccumulator(accumulator - period);
            return 0;
        }
        state.SetAccumulator(AddTicks(accumulator, tempo, 1));
        wait = TickTracks(bytes, idle);
        if (!state.Running()) return 1;
    }
}

uint32_t TickTracks(uint8_t *bytes, uint32_t idleTicks) {
    SequencerStateRef state(bytes);
    const uint16_t mode = state.SendMode();
    const uint16_t trackCount = std::min(state.TrackCount(), MAX_TRACKS);
    uint32_t wait = NO_TRACK_WAITS;
    for (uint16_t i = 0; i < trackCount; ++i) {
        TrackCursorRef cursor = state.Cursor(i);
        if (cursor.Active() == 0) continue;
        const uint32_t delta = cursor.Delta() - idleTicks;
        if (delta > 0) {
            cursor.SetDelta(delta - 1);
            wait = std::min(wait, delta - 1);
            continue;
        }
        const uint32_t next = RunTrackEvents(bytes, i, mode);
        if (next != 0) {
            cursor.SetDelta(next - 1);
            wait = std::min(wait, next - 1);
            continue;
        }
        cursor.SetDelta(0); // it still held the idle ticks
        cursor.SetActive(0);
        const uint16_t remaining = state.ActiveTracks();
        if (remaining > 1) {
            state.SetActiveTracks(static_cast<uint16_t>(remaining - 1));
            continue;
        }
        state.SetActiveTracks(0);
        state.SetFlags(state.Flags() & ~FLAG_RUNNING);
        // A record the host rewrote may still hold active cursors past the count; they saw
        // the idle ticks, though not this one.
        TakeIdleTicks(state, static_cast<uint16_t>(i + 1), idleTicks);
        return 0;
    }
    return wait;
}
