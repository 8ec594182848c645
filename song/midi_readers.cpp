/*
 * Decodes big-endian numbers, track events and tempos from a MIDI image. ReadTrackEvent pulls one
 * event through a BoundedReader and tests for failure after its reads, and ReadTempo then takes
 * its value from the offsets that event recorded.
 */
#include "song/midi_readers.h"

#include "platform/midi/midi_bytes.h"

uint16_t ReadBigEndian16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Each byte is widened before its shift, because a top byte of 0x80 or more would not fit a signed
// int.
uint32_t ReadBigEndian32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint16_t BoundedReader::BigEndian16() {
    if (!Has(2)) {
        Skip(2);
        return 0;
    }
    const uint16_t value = ReadBigEndian16(base_ + position_);
    position_ += 2;
    return value;
}

uint32_t BoundedReader::BigEndian32() {
    if (!Has(4)) {
        Skip(4);
        return 0;
    }
    const uint32_t value = ReadBigEndian32(base_ + position_);
    position_ += 4;
    return value;
}

uint32_t TrackChunkEnd(uint32_t dataStart, uint32_t declaredLength, uint32_t blockEnd) {
    // Keeps the subtraction below from wrapping. With dataStart 100, blockEnd 150 and a huge
    // declaredLength, the end is 150.
    if (dataStart >= blockEnd) return blockEnd;
    return declaredLength < blockEnd - dataStart ? dataStart + declaredLength : blockEnd;
}

EventRead ReadTrackEvent(BoundedReader &reader, uint8_t &runningStatus, TrackEvent &event) {
    event = TrackEvent{};
    const uint8_t first = reader.Byte();
    if (reader.Failed()) return EventRead::TrackEnd;
    if (first < 0xF0) {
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
    // runningStatus is left alone from here on, so a data byte after a meta or SysEx event still
    // takes the last channel status.
    event.status = first;
    if (first == 0xF0 || first == 0xF7 || first >= 0xFE) {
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

uint32_t ReadTempo(const uint8_t *base, const TrackEvent &event) {
    // Needs an event that was read whole, as base is indexed without a bounds check. Bytes 07 A1
    // 20 give 500000; beyond four bytes only the last four count.
    uint32_t tempo = 0;
    for (uint32_t i = 0; i < event.dataLength; ++i) tempo = (tempo << 8) | base[event.dataOffset + i];
    return tempo == 0 ? 1 : tempo;
}
