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
// Playback keeps a cursor as (eventPtr offset, track end offset) and rebuilds a reader with
// BoundedReader(block, eventPtr, trackEnd) on each visit; TrackChunkEnd gives the end once.
#pragma once

#include <cstdint>

uint16_t ReadBigEndian16(const uint8_t *p);
uint32_t ReadBigEndian32(const uint8_t *p);

class BoundedReader {
public:
    BoundedReader(const uint8_t *base, uint32_t position, uint32_t end)
        : base_(base), position_(position), end_(end), failed_(position > end) {}

    // The next byte; 0 once past the end.
    uint8_t Byte() {
        if (failed_ || position_ >= end_) {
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
    uint16_t BigEndian16();
    uint32_t BigEndian32();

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
uint32_t TrackChunkEnd(uint32_t dataStart, uint32_t declaredLength, uint32_t blockEnd);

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
// updated (0 = none); only channel statuses 0x80..0xEF set it. Meta events are 0xFF or 0xFE.
EventRead ReadTrackEvent(BoundedReader &reader, uint8_t &runningStatus, TrackEvent &event);

constexpr uint8_t META_END_OF_TRACK = 0x2F;
constexpr uint8_t META_SET_TEMPO = 0x51;
constexpr uint8_t META_TRACK_NAME = 0x03;
inline bool IsMetaEvent(const TrackEvent &event) { return event.status >= 0xFE; }

// The tempo of a Set Tempo event: all its data bytes big-endian in 32 bits, 0 taken as 1.
uint32_t ReadTempo(const uint8_t *base, const TrackEvent &event);
