/*
 * Walks a MIDI file in memory and gathers its header fields, each channel's starting program, its
 * text and lyric events timed in milliseconds, and the trouble it meets in words. ReadSongText
 * finds the MIDI data inside any wrapper, checks the header, then hands each track's bytes to
 * WalkTrack through a bounded Cursor. The walks keep ticks; once all are in, the programs are
 * merged, and the texts are sorted and timed by the first track's tempos. Damage does not throw:
 * it ends up in the problem text beside whatever was gathered before it.
 */
#include "host/song_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t headeredOffset = 128;
// Enough bytes for the comparison of the four at headeredOffset to stay inside the file.
constexpr size_t headeredMinimum = 136;
constexpr uint32_t defaultTempo = 500000; // microseconds per quarter note
constexpr uint64_t msLimit = uint64_t{1} << 60; // far past any song, and within range when converted

// Each byte is widened before its shift, as a first byte of 0x80 or more shifted by 24 would not
// fit an int.
uint32_t Big32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint16_t Big16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// RIFF stores its sizes with the low byte first, unlike the MIDI chunks inside it.
uint32_t Little32(const uint8_t *p) { return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]; }

// Reads within [at, end) only; a read past the end fails and stays failed.
class Cursor {
public:
    // Needs at <= end, because Left() subtracts without a sign. The data is borrowed and must
    // outlive the cursor; a copy moves on its own.
    Cursor(const uint8_t *data, size_t at, size_t end) : data_(data), at_(at), end_(end) {}
    bool Failed() const { return failed_; }
    size_t At() const { return at_; }
    size_t Left() const { return end_ - at_; }
    uint8_t Byte() {
        if (at_ >= end_) {
            failed_ = true;
            return 0;
        }
        return data_[at_++];
    }
    // Neither moves nor marks a failure; at the end it gives 0, which looks like a data byte.
    uint8_t Peek() const { return at_ < end_ ? data_[at_] : 0; }
    // Seven bits a byte, high bits first, going on while the top bit is set: 81 48 gives 1 * 128 +
    // 72 = 200. A fourth byte that still asks for more counts as a failure.
    uint32_t VariableLength() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = Byte();
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) return value;
        }
        failed_ = true;
        return 0;
    }
    std::string Take(uint32_t count) {
        if (count > Left()) {
            failed_ = true;
            // Jumping to the end makes loops that run on Left() stop.
            at_ = end_;
            return {};
        }
        std::string bytes(reinterpret_cast<const char *>(data_ + at_), count);
        at_ += count;
        return bytes;
    }

private:
    const uint8_t *data_;
    size_t at_;
    size_t end_;
    bool failed_ = false;
};

struct Located {
    size_t offset = 0;
    size_t length = 0;
    std::string problem;
};

// Where the MIDI data lies, by the same shapes the library knows.
Located LocateMidiData(const uint8_t *data, size_t size) {
    Located found{0, size, {}};
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "RMID", 4) == 0) {
        bool seen = false;
        // The RIFF size leaves out its own 8 bytes of id and size. Added in 64 bits it cannot
        // wrap, and the file's real size caps it, so the chunk headers read below lie within the
        // data.
        const uint64_t riffEnd = std::min<uint64_t>(size, uint64_t{Little32(data + 4)} + 8);
        for (uint64_t at = 12; at + 8 <= riffEnd;) {
            const uint32_t chunkSize = Little32(data + at + 4);
            if (std::memcmp(data + at, "data", 4) == 0) {
                seen = true;
                found.offset = static_cast<size_t>(at + 8);
                found.length = chunkSize;
            }
            // Chunks of odd size are followed by a pad byte: one of 5 bytes moves at by 8 + 5 + 1
            // = 14.
            at += 8 + uint64_t{chunkSize} + (chunkSize % 2);
        }
        if (!seen) return {0, 0, "the RIFF RMID file holds no 'data' chunk"};
        // The offset is never past size, so the subtraction cannot wrap. Passing this test is what
        // lets the caller build a cursor over the whole range.
        if (found.length > size - found.offset) {
            return {0, 0, "the RIFF 'data' chunk says it holds " + std::to_string(found.length) + " bytes, but " +
                              std::to_string(size - found.offset) + " follow"};
        }
        return found;
    }
    if (size >= headeredMinimum && std::memcmp(data, "MThd", 4) != 0 && std::memcmp(data + headeredOffset, "MThd", 4) == 0) {
        return {headeredOffset, size - headeredOffset, {}};
    }
    return found;
}

size_t DataBytesAfter(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

struct ProgramChange {
    uint64_t tick;
    uint8_t channel;
    uint8_t program;
};

struct TrackWalk {
    std::vector<std::pair<uint64_t, uint32_t>> tempos; // tick, microseconds per quarter
    std::vector<std::pair<uint64_t, TextEvent>> texts; // tick, event
    std::vector<ProgramChange> programs;
    std::string problem;
};

// Takes its cursor by value, so the caller's position stays put. What was gathered before a
// problem remains in walk.
void WalkTrack(Cursor events, int number, TrackWalk &walk) {
    uint64_t tick = 0;
    uint8_t running = 0;
    const std::string track = "track " + std::to_string(number);
    while (events.Left() > 0) {
        tick += events.VariableLength();
        // A status byte is consumed, while under running status the byte is left in place, to be
        // read as the event's first data byte.
        uint8_t status = events.Peek();
        if (status >= 0x80) {
            events.Byte();
        } else if (running != 0) {
            status = running;
        } else {
            walk.problem = track + " has a data byte where an event must start (no running status to go on)";
            return;
        }
        if (status == 0xFF) {
            const uint8_t type = events.Byte();
            const uint32_t length = events.VariableLength();
            std::string bytes = events.Take(length);
            if (events.Failed()) break;
            // The end-of-track event ends the walk without a problem, even with bytes left in the
            // chunk.
            if (type == 0x2F) return;
            if (type == 0x51 && bytes.size() >= 3) {
                const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
                // Three bytes, high first: 07 A1 20 is 500000 microseconds, or 120 quarter notes a
                // minute.
                walk.tempos.emplace_back(tick, uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
            } else if (type == metaText || type == metaLyric) {
                // The time stays 0 here, since the tempos may lie in another track; ReadSongText
                // fills it in.
                walk.texts.push_back({tick, TextEvent{0, type, std::move(bytes)}});
            }
        } else if (status == 0xF0 || status == 0xF7) {
            events.Take(events.VariableLength());
        } else if (status > 0xF0) {
            walk.problem = track + " has a system message (0x" + "0123456789ABCDEF"[status >> 4] + "0123456789ABCDEF"[status & 15] +
                           ") that a MIDI file cannot hold";
            return;
        } else {
            // Set by channel messages alone; meta and system exclusive events pass without
            // changing it.
            running = status;
            const uint8_t first = events.Byte();
            if (DataBytesAfter(status) == 2) events.Byte();
            if ((status & 0xF0) == 0xC0 && !events.Failed()) {
                walk.programs.push_back({tick, static_cast<uint8_t>(status & 0x0F), static_cast<uint8_t>(first & 0x7F)});
            }
        }
        if (events.Failed()) break;
    }
    if (events.Failed()) walk.problem = track + " ends inside an event";
}

} // namespace

SongText ReadSongText(const uint8_t *data, size_t size) {
    SongText text;
    if (data == nullptr || size == 0) {
        text.problem = "the file is empty";
        return text;
    }
    const Located midi = LocateMidiData(data, size);
    if (!midi.problem.empty()) {
        text.problem = midi.problem;
        return text;
    }
    Cursor file(data, midi.offset, midi.offset + midi.length);
    // 14 bytes are the 8 of the chunk's id and length plus the 6 of its fields, so the reads at
    // fixed offsets below stay in range.
    if (midi.length < 14 || std::memcmp(data + midi.offset, "MThd", 4) != 0) {
        text.problem = "no MIDI header ('MThd') where the file's shape puts it";
        return text;
    }
    text.foundHeader = true;
    const uint8_t *header = data + midi.offset;
    const uint32_t headerLength = Big32(header + 4);
    text.format = Big16(header + 8);
    text.tracks = Big16(header + 10);
    text.division = Big16(header + 12);
    if (headerLength < 6) {
        text.problem = "the MIDI header is " + std::to_string(headerLength) + " bytes long, less than its 6";
        return text;
    }
    if (text.tracks == 0) {
        text.problem = "the MIDI header counts no tracks";
        return text;
    }
    file.Take(8);
    // Skips by the declared length, so a header longer than 6 bytes still leads to the first
    // track.
    file.Take(headerLength);
    if (file.Failed()) {
        text.problem = "the file ends inside the MIDI header";
        return text;
    }

    // Tracks not reached after a break keep an empty walk, and the merging below runs all the
    // same.
    std::vector<TrackWalk> walks(text.tracks);
    for (uint16_t i = 0; i < text.tracks; ++i) {
        const std::string track = "track " + std::to_string(i + 1) + " of " + std::to_string(text.tracks);
        if (file.Left() < 8) {
            text.problem = track + " is missing: the MIDI data ends first";
            break;
        }
        const std::string id = file.Take(4);
        const uint32_t length = Big32(reinterpret_cast<const uint8_t *>(file.Take(4).data()));
        if (id != "MTrk") {
            text.problem = track + " is not an 'MTrk' chunk";
            break;
        }
        if (length > file.Left()) {
            text.problem = track + " says it holds " + std::to_string(length) + " bytes, but " + std::to_string(file.Left()) + " follow";
            break;
        }
        WalkTrack(Cursor(data, file.At(), file.At() + length), i + 1, walks[i]);
        // A damaged track does not stop the loop, as its declared length still tells where the
        // next one starts.
        if (text.problem.empty() && !walks[i].problem.empty()) text.problem = walks[i].problem;
        file.Take(length);
    }
    if (text.problem.empty() && text.division == 0) text.problem = "the division is 0, so no length can be counted";

    // Each channel starts with the program of its earliest change; on the same tick, the
    // earlier track's.
    std::array<uint64_t, 16> programTick;
    programTick.fill(UINT64_MAX);
    for (const TrackWalk &walk : walks) {
        for (const ProgramChange &change : walk.programs) {
            if (change.tick >= programTick[change.channel]) continue;
            programTick[change.channel] = change.tick;
            text.programs[change.channel] = change.program;
        }
    }

    // The library times every track by the first track's tempo changes, and takes the
    // division as ticks per quarter note. One sweep through both, in tick order.
    std::vector<std::pair<uint64_t, TextEvent>> texts;
    for (TrackWalk &walk : walks) {
        for (auto &timed : walk.texts) texts.push_back(std::move(timed));
    }
    // Stable, so texts on the same tick keep the order of their tracks.
    std::stable_sort(texts.begin(), texts.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Leaves before dividing by 0; the programs are set by now, but no events are added.
    if (text.division == 0) return text;
    const auto &tempos = walks[0].tempos;
    size_t nextTempo = 0;
    // Holds microseconds times the division, so that dividing waits until each event and no
    // rounding adds up.
    long double us = 0;
    uint64_t from = 0;
    uint32_t tempo = defaultTempo;
    for (auto &[tick, event] : texts) {
        // Tempos are already in tick order, since a track's tick never goes back. With division
        // 480 and a change from 500000 to 250000 at tick 480, an event at tick 960 gets (480 *
        // 500000 + 480 * 250000) / 480 / 1000 = 750 ms.
        for (; nextTempo < tempos.size() && tempos[nextTempo].first < tick; ++nextTempo) {
            us += static_cast<long double>(tempos[nextTempo].first - from) * tempo;
            from = tempos[nextTempo].first;
            tempo = tempos[nextTempo].second;
        }
        const long double ms = (us + static_cast<long double>(tick - from) * tempo) / text.division / 1000;
        event.ms = static_cast<uint64_t>(std::min<long double>(ms, static_cast<long double>(msLimit)));
        text.events.push_back(std::move(event));
    }
    return text;
}

std::string DivisionText(uint16_t division) {
    if ((division & 0x8000) == 0) return std::to_string(division) + " ticks per quarter note";
    // The high byte is the frame rate as a negative number: 0xE728 has 0xE7 = -25, so 25 frames
    // per second, and 0x28 = 40 ticks per frame.
    const int frames = -static_cast<int8_t>(division >> 8);
    return "timecode, " + std::to_string(frames) + " frames per second, " + std::to_string(division & 0xFF) + " ticks per frame";
}
