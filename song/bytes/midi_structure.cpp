/*
 * Checks that a song image holds a header and whole track chunks, and measures how long it lasts.
 * Both jobs start at FirstTrackChunk and step from chunk to chunk through FindTrackChunk, which
 * also bounds each track's reader. The length takes two passes: the first finds the greatest tick
 * count among the tracks, the second replays the first track's tempo changes through
 * SkipToTempoOrEnd and feeds each stretch to a LengthSum.
 */
#include "song/bytes/midi_structure.h"

#include <cstring>

#include "song/bytes/length_sum.h"

namespace {

constexpr uint32_t MIDI_HEADER_FIXED = 14;
constexpr uint32_t CHUNK_HEADER = 8;

bool HasTag(const uint8_t *p, const char *tag) { return std::memcmp(p, tag, 4) == 0; }

uint32_t HeaderLength(const SongImage &image) { return GetBig32(image.block + image.imageOffset + 4); }
uint16_t TrackCount(const SongImage &image) { return GetBig16(image.block + image.imageOffset + 10); }
uint16_t Division(const SongImage &image) { return GetBig16(image.block + image.imageOffset + 12); }

bool TrackAt(const SongImage &image, uint64_t chunk, BoundedReader &events, uint64_t &next) {
    return FindTrackChunk(image, chunk, events, next) == TrackChunkFound::Track;
}

} // namespace

uint64_t FirstTrackChunk(const SongImage &image) {
    return uint64_t{image.imageOffset} + CHUNK_HEADER + HeaderLength(image);
}

TrackChunkFound FindTrackChunk(const SongImage &image, uint64_t chunk, BoundedReader &events, uint64_t &next) {
    if (chunk + CHUNK_HEADER > image.blockSize) return TrackChunkFound::Missing;
    const uint8_t *header = image.block + chunk;
    if (!HasTag(header, "MTrk")) return TrackChunkFound::NotTrack;
    const uint32_t declared = GetBig32(header + 4);
    // Past this test dataStart is at most the 32-bit blockSize, so the cast below loses nothing.
    if (chunk + CHUNK_HEADER + declared > image.blockSize) return TrackChunkFound::PastBlock;
    next = chunk + CHUNK_HEADER + declared;
    const auto dataStart = static_cast<uint32_t>(chunk + CHUNK_HEADER);
    events = BoundedReader(image.block, dataStart, TrackChunkEnd(dataStart, declared, image.blockSize));
    return TrackChunkFound::Track;
}

bool CheckMidiStructure(const SongImage &image) {
    // The offset is compared before it is subtracted, since the difference would wrap otherwise;
    // the minimum length covers the header fields read below.
    if (image.imageLength < MIDI_HEADER_FIXED || image.imageOffset > image.blockSize ||
        image.imageLength > image.blockSize - image.imageOffset)
        return false;
    if (!HasTag(image.block + image.imageOffset, "MThd")) return false;
    const uint16_t tracks = TrackCount(image);
    if (tracks == 0 || HeaderLength(image) < 6) return false;
    uint64_t chunk = FirstTrackChunk(image);
    for (uint16_t i = 0; i < tracks; ++i) {
        BoundedReader events(image.block, 0, 0);
        // chunk goes in by value and is overwritten through next, so passing it twice moves on by
        // one chunk.
        if (!TrackAt(image, chunk, events, chunk)) return false;
    }
    return true;
}

int32_t SkipToTempoOrEnd(BoundedReader &cursor, uint8_t &runningStatus, uint32_t &ticks, uint32_t &tempo) {
    // The walk runs on copies, which are stored back only on the SKIP_TEMPO and SKIP_END exits.
    BoundedReader reader = cursor;
    uint8_t running = runningStatus;
    uint32_t total = ticks;
    TrackEvent event{};
    for (;;) {
        const uint32_t delta = ReadVariableLength(reader);
        if (reader.Failed()) break; // the chunk ends inside a delta time: the track ends before it
        // Compared this way round so the sum cannot wrap. With total 0xFFFFFFF0 there is room for
        // 0x0F: a delta of 0x20 ends the track at 0xFFFFFFFE, while 0x0F lands on 0xFFFFFFFF and
        // is exhausted.
        if (delta > 0xFFFFFFFF - total) {
            total = 0xFFFFFFFE;
            break;
        }
        total += delta;
        if (total == 0xFFFFFFFF) return SKIP_TICKS_EXHAUSTED;
        const EventRead read = ReadTrackEvent(reader, running, event);
        if (read == EventRead::NoRunningStatus) return SKIP_NO_RUNNING_STATUS;
        // The delta in front of a cut-off event has already been counted, unlike a delta that is
        // itself cut off.
        if (read == EventRead::TrackEnd) break;
        if (!IsMetaEvent(event)) continue;
        if (event.data1 == META_END_OF_TRACK) {
            reader = BoundedReader(reader.Base(), event.dataOffset, reader.End()); // behind its length
            break;
        }
        if (event.data1 == META_SET_TEMPO) {
            cursor = reader;
            runningStatus = running;
            ticks = total;
            tempo = ReadTempo(reader.Base(), event);
            return SKIP_TEMPO;
        }
    }
    cursor = reader;
    runningStatus = running;
    ticks = total;
    return SKIP_END;
}

int16_t MulDivChecked(uint32_t a, uint32_t b, uint32_t divisor, uint32_t &quotient, uint32_t &remainder) {
    const uint64_t product = uint64_t{a} * b;
    // The quotient fits 32 bits exactly when the product's high half is below divisor; a divisor
    // of 0 fails here, before the division. For 1000 * 500000 / 480000 the high half is 0, giving
    // 1041 and remainder 320000.
    if ((product >> 32) >= divisor) return -1;
    quotient = static_cast<uint32_t>(product / divisor);
    remainder = static_cast<uint32_t>(product % divisor);
    return 0;
}

uint32_t ComputeSongLength(const SongImage &image) {
    if (image.imageOffset > image.blockSize || image.blockSize - image.imageOffset < MIDI_HEADER_FIXED ||
        !HasTag(image.block + image.imageOffset, "MThd"))
        return SONG_LENGTH_MALFORMED;
    const uint16_t tracks = TrackCount(image);

    uint32_t longest = 0;
    uint64_t chunk = FirstTrackChunk(image);
    BoundedReader firstTrack(image.block, 0, 0);
    for (uint16_t i = 0; i < tracks; ++i) {
        BoundedReader cursor(image.block, 0, 0);
        if (!TrackAt(image, chunk, cursor, chunk)) return SONG_LENGTH_MALFORMED;
        if (i == 0) firstTrack = cursor;
        uint8_t running = 0;
        uint32_t ticks = 0;
        uint32_t tempo = 0;
        int32_t result = 0;
        // ticks is not reset between calls, so it grows to the track's whole count; the tempos
        // found are ignored in this pass.
        while ((result = SkipToTempoOrEnd(cursor, running, ticks, tempo)) != SKIP_END) {
            if (result == SKIP_NO_RUNNING_STATUS) return SONG_LENGTH_MALFORMED;
            if (result == SKIP_TICKS_EXHAUSTED) return SONG_LENGTH_TOO_LONG;
        }
        if (ticks > longest) longest = ticks;
    }

    LengthSum length(uint32_t{Division(image)} * 1000);
    uint32_t tempo = DEFAULT_TEMPO;
    uint32_t nextTempo = tempo;
    uint32_t segmentTempo = tempo;
    uint8_t running = 0;
    uint32_t remaining = longest;
    BoundedReader cursor = firstTrack;
    for (;;) {
        segmentTempo = tempo;
        // Starts at 0 for each stretch, which is charged at the tempo in force before the change
        // that ends it.
        uint32_t segmentTicks = 0;
        const int32_t result = SkipToTempoOrEnd(cursor, running, segmentTicks, nextTempo);
        if (result == SKIP_NO_RUNNING_STATUS) return SONG_LENGTH_MALFORMED;
        if (result == SKIP_TICKS_EXHAUSTED) return SONG_LENGTH_TOO_LONG;
        if (!length.Add(segmentTicks, segmentTempo)) return SONG_LENGTH_TOO_LONG;
        // Only a first track whose ticks overflowed in the first pass can outrun the longest.
        remaining = segmentTicks <= remaining ? remaining - segmentTicks : 0;
        if (result == SKIP_END) break;
        tempo = nextTempo;
    }
    // Tracks that outlast the first run on at its last tempo. At division 480, a first track that
    // sets 250000 on tick 480 and ends there, beside a track of 960 ticks, gives 500 + 250 = 750
    // ms. A failed Add needs no test, as RoundedUp then returns SONG_LENGTH_TOO_LONG.
    if (remaining != 0) length.Add(remaining, segmentTempo);
    return length.RoundedUp();
}
