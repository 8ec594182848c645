#include "sequencer/scheduler.h"

#include <algorithm>
#include <cstring>

#include "output/channel_senders.h"
#include "sequencer/event_interpreter.h"
#include "sequencer/track_extents.h"
#include "song/midi_readers.h"

namespace {

constexpr uint32_t DEFAULT_TEMPO = 500000;
constexpr uint32_t MIDI_HEADER_FIXED_SIZE = 14;
constexpr uint32_t CHUNK_HEADER_SIZE = 8;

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
        const uint32_t declaredLength = ReadBigEndian32(bytes + chunk + 4);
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
    for (;;) {
        const uint32_t accumulator = state.Accumulator();
        const uint32_t period = state.StepPeriod();
        if (accumulator >= period) {
            state.SetAccumulator(accumulator - period);
            return 0;
        }
        // Saturates rather than wraps: a tempo near 2^32 must run slower, not faster.
        const uint32_t tempo = state.Tempo();
        state.SetAccumulator(tempo > UINT32_MAX - accumulator ? UINT32_MAX : accumulator + tempo);
        TickTracks(bytes);
        if (!state.Running()) return 1;
    }
}

void TickTracks(uint8_t *bytes) {
    SequencerStateRef state(bytes);
    const uint16_t mode = state.SendMode();
    const uint16_t trackCount = std::min(state.TrackCount(), MAX_TRACKS);
    for (uint16_t i = 0; i < trackCount; ++i) {
        TrackCursorRef cursor = state.Cursor(i);
        if (cursor.Active() == 0) continue;
        const uint32_t delta = cursor.Delta();
        if (delta > 0) {
            cursor.SetDelta(delta - 1);
            continue;
        }
        const uint32_t next = RunTrackEvents(bytes, i, mode);
        if (next != 0) {
            cursor.SetDelta(next - 1);
            continue;
        }
        cursor.SetActive(0);
        const uint16_t remaining = state.ActiveTracks();
        if (remaining > 1) {
            state.SetActiveTracks(static_cast<uint16_t>(remaining - 1));
            continue;
        }
        state.SetActiveTracks(0);
        state.SetFlags(state.Flags() & ~FLAG_RUNNING);
        return;
    }
}
