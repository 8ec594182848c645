// Readers of the MIDI image, and the one rule for where a track ends.
//
// Every walk over the image (structure check, length, playback, queries) reads through a
// BoundedReader: a position and an end, both 32-bit offsets from a base (normally the SongBlock
// start). A read past the end returns 0 and leaves the reader failed for good, so a walker
// checks Failed() once after a group of reads instead of before each byte.
//
// Where a track ends: at its End of Track event, or at its chunk's end when the events run out
// first or a delta time, data byte, SysEx or meta length runs past it (ReadTrackEvent then says
// TrackEnd). The chunk reaches to min(declared end, SongBlock end): the structure check lets a
// last chunk overstate its length into the title bytes behind the image, never further.
//
// Everything here is inline: the length walk and playback pay for these reads on every byte.
//
// Playback keeps a cursor as (eventPtr offset, track end offset) and rebuilds a reader with
// BoundedReader(block, eventPtr, trackEnd) on each visit; TrackChunkEnd gives the end once.
#pragma once

#include <cstdint>

#include "platform/midi/midi_bytes.h"
#include "song/bytes/byte_order.h"

class BoundedReader {
public:
    BoundedReader(const uint8_t *base, uint32_t position, uint32_t end)
        : base_(base), position_(position), end_(end), failed_(position > end) {}

    // The next byte; 0 once past the end. A failed reader always stands at or past its end, so
    // the one comparison keeps it failed.
    uint8_t Byte() {
        if (position_ >= end_) {
            failed_ = true;
            return 0;
        }
        return base_[position_++];
    }
    // Passes count bytes; when fewer remain, the reader stops at its end and fails.
    void Skip(uint32_t count) {
        if (failed_ || count > end_ - position_) {
            failed_ = true;
            position_ = end_;
            return;
        }
        position_ += count;
    }
    // Whether count more bytes lie before the end (no read is made).
    bool Has(uint32_t count) const { return !failed_ && count <= end_ - position_; }
    uint16_t BigEndian16() {
        if (!Has(2)) {
            Skip(2);
            return 0;
        }
        const uint16_t value = GetBig16(base_ + position_);
        position_ += 2;
        return value;
    }
    uint32_t BigEndian32() {
        if (!Has(4)) {
            Skip(4);
            return 0;
        }
        const uint32_t value = GetBig32(base_ + position_);
        position_ += 4;
        return value;
    }

    bool Failed() const { return failed_; }
    bool AtEnd() const { return failed_ || position_ >= end_; }
    uint32_t Position() const { return position_; }
    uint32_t End() const { return end_; }
    const uint8_t *Base() const { return base_; }

private:
    const uint8_t *base_;
    uint32_t position_;
    uint32_t end_;
    bool failed_;
};

// 7 bits a byte, top bit set on all but the last, no limit on the count, kept to 32 bits.
// Inline: the walks call it for every delta time.
inline uint32_t ReadVariableLength(BoundedReader &reader) {
    uint32_t value = 0;
    uint8_t byte = 0;
    do {
        byte = reader.Byte();
        value = (value << 7) | (byte & 0x7F);
    } while ((byte & 0x80) != 0);
    return value;
}

// End offset of a track chunk whose data starts at dataStart: min(dataStart + declared length,
// blockEnd), computed without wrapping.
inline uint32_t TrackChunkEnd(uint32_t dataStart, uint32_t declaredLength, uint32_t blockEnd) {
    if (dataStart >= blockEnd) return blockEnd;
    return declaredLength < blockEnd - dataStart ? dataStart + declaredLength : blockEnd;
}

// One event behind its delta time, as every walker of the image consumes it.
struct TrackEvent {
    uint8_t status;        // with running status applied for channel messages
    uint8_t data1;         // first data byte; the type of a meta event
    uint8_t data2;         // second data byte of a two-byte channel message (0 otherwise)
    uint32_t lengthOffset; // SysEx and meta: where the length quantity starts
    uint32_t dataOffset;   // SysEx and meta: where the bytes behind the length start
    uint32_t dataLength;   // SysEx and meta: their count
};

enum class EventRead : uint8_t {
    Event,           // read; the reader stands behind the event
    NoRunningStatus, // a data byte where a status is needed and none is in force
    TrackEnd,        // the chunk ran out inside the event: the track ends here
};

// Reads the event at the reader (its status or first data byte). runningStatus is read and
// updated (0 = none); only channel statuses 0x80..0xEF set it. Meta events are 0xFF or 0xFE;
// a system-common or real-time byte passes with the bytes the player gives it (two behind 0xF2,
// one behind any other).
inline EventRead ReadTrackEvent(BoundedReader &reader, uint8_t &runningStatus, TrackEvent &event) {
    event = TrackEvent{};
    const uint8_t first = reader.Byte();
    if (reader.Failed()) return EventRead::TrackEnd;
    if (first < SYSTEM_EXCLUSIVE) {
        if (first < 0x80) {
            if (runningStatus == 0) return EventRead::NoRunningStatus;
            event.status = runningStatus;
            event.data1 = first;
        } else {
            event.status = runningStatus = first;
            event.data1 = reader.Byte();
        }
        if (DataBytesAfter(event.status) == 2) event.data2 = reader.Byte();
        return reader.Failed() ? EventRead::TrackEnd : EventRead::Event;
    }
    event.status = first;
    if (first == SYSTEM_EXCLUSIVE || first == END_OF_EXCLUSIVE || first >= 0xFE) {
        if (first >= 0xFE) event.data1 = reader.Byte();
        event.lengthOffset = reader.Position();
        event.dataLength = ReadVariableLength(reader);
        event.dataOffset = reader.Position();
        reader.Skip(event.dataLength);
    } else {
        reader.Skip(first == 0xF2 ? 2 : 1);
    }
    return reader.Failed() ? EventRead::TrackEnd : EventRead::Event;
}

constexpr uint8_t META_END_OF_TRACK = 0x2F;
constexpr uint8_t META_SET_TEMPO = 0x51;
constexpr uint8_t META_TRACK_NAME = 0x03;
inline bool IsMetaEvent(const TrackEvent &event) { return event.status >= 0xFE; }

// The tempo of a Set Tempo event: all its data bytes big-endian in 32 bits, 0 taken as 1.
inline uint32_t ReadTempo(const uint8_t *base, const TrackEvent &event) {
    uint32_t tempo = 0;
    for (uint32_t i = 0; i < event.dataLength; ++i) tempo = (tempo << 8) | base[event.dataOffset + i];
    return tempo == 0 ? 1 : tempo;
}
