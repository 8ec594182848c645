/*
 * Assembles MIDI and RIFF files as plain byte strings. Track methods append encoded events to one
 * buffer and return the track for chaining; the chunk functions put an id and length before such
 * data, and File::Build joins header, tracks and trailing bytes. Riff, Rmid and Headered wrap
 * finished bytes. Values are not validated and overridden lengths or counts are written as given,
 * which is how malformed files are made.
 */
#include "tests/support/smf_builder.h"

namespace smf {

// Puts the low seven bits last with the top bit clear, then inserts higher groups in front with it
// set. 480 gives 83 60, and 0 gives a single 00. Values above 0x0FFFFFFF take five bytes, one more
// than MIDI files allow.
std::string VariableLength(uint32_t value) {
    std::string out(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
}

std::string BigEndian16(uint16_t value) { return Bytes({static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}); }

std::string BigEndian32(uint32_t value) {
    return Bytes({static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                  static_cast<uint8_t>(value)});
}

std::string LittleEndian32(uint32_t value) {
    return Bytes({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 24)});
}

std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

Track &Track::UseRunningStatus(bool on) {
    runningStatus_ = on;
    return *this;
}

Track &Track::Delta(uint32_t delta) {
    data_ += VariableLength(delta);
    ticks_ += delta;
    return *this;
}

Track &Track::Channel(uint32_t delta, uint8_t status, std::initializer_list<uint8_t> data) {
    Delta(delta);
    // lastStatus_ starts at 0, which no channel status equals, so the first event always carries
    // its status. With running status on, two equal note-ons at delta 0 become 00 90 3C 64 00 3C
    // 64.
    if (!(runningStatus_ && status == lastStatus_)) data_ += static_cast<char>(status);
    lastStatus_ = status;
    data_ += std::string(data.begin(), data.end());
    return *this;
}

Track &Track::NoteOn(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity) {
    // The mask keeps the channel from spilling into the event type: 16 wraps to channel 0.
    return Channel(delta, static_cast<uint8_t>(0x90 | (channel & 0x0F)), {key, velocity});
}

Track &Track::NoteOff(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity) {
    return Channel(delta, static_cast<uint8_t>(0x80 | (channel & 0x0F)), {key, velocity});
}

Track &Track::Tempo(uint32_t delta, uint32_t microsecondsPerQuarter) {
    // The tempo event holds three bytes, so the top one is dropped: 500000 is 00 07 A1 20 and is
    // stored as 07 A1 20. Anything above 0xFFFFFF loses its high bits.
    return Meta(delta, 0x51, BigEndian32(microsecondsPerQuarter).substr(1));
}

Track &Track::Meta(uint32_t delta, uint8_t type, std::string_view data) {
    Delta(delta);
    data_ += static_cast<char>(0xFF);
    data_ += static_cast<char>(type);
    data_ += VariableLength(static_cast<uint32_t>(data.size()));
    data_ += data;
    return *this;
}

Track &Track::SysEx(uint32_t delta, std::string_view data, uint8_t status) {
    Delta(delta);
    data_ += static_cast<char>(status);
    data_ += VariableLength(static_cast<uint32_t>(data.size()));
    data_ += data;
    return *this;
}

// Gives FF 2F 00 after the delta. Build does not add it, so a track without this call has no end
// marker.
Track &Track::End(uint32_t delta) { return Meta(delta, 0x2F, ""); }

Track &Track::Raw(std::string_view bytes) {
    data_ += bytes;
    // Forces the next channel event to write its status, since the raw bytes may have changed what
    // a reader would assume.
    lastStatus_ = 0;
    return *this;
}

// An override changes the length field alone: 10 bytes declared as 100 are still written as 10.
// The id is not padded or cut, so it should have four characters.
std::string MidiChunk(std::string_view id, std::string_view data, std::optional<uint32_t> declaredLength) {
    std::string out(id);
    out += BigEndian32(declaredLength.value_or(static_cast<uint32_t>(data.size())));
    out += data;
    return out;
}

std::string TrackChunk(const Track &track, std::optional<uint32_t> declaredLength, std::string_view id) {
    return MidiChunk(id, track.Data(), declaredLength);
}

std::string File::Build() const {
    std::string header = BigEndian16(format) + BigEndian16(trackCount.value_or(static_cast<uint16_t>(tracks.size()))) +
                         BigEndian16(division);
    // Only lengths above 6 change the bytes written: 8 adds two zeros, while 4 is merely declared
    // and all six field bytes still follow.
    if (headerLength > 6) header += std::string(headerLength - 6, '\0');
    std::string out = "MThd" + BigEndian32(headerLength) + header;
    for (const Track &track : tracks) out += TrackChunk(track);
    return out + trailing;
}

std::string Song(uint16_t division, const std::vector<Track> &tracks, uint16_t format) {
    File file;
    file.format = format;
    file.division = division;
    file.tracks = tracks;
    return file.Build();
}

std::string Riff(std::string_view formType, const std::vector<RiffChunk> &chunks, std::optional<uint32_t> riffSize) {
    std::string body(formType);
    for (const RiffChunk &chunk : chunks) {
        body += chunk.id;
        body += LittleEndian32(chunk.declaredSize.value_or(static_cast<uint32_t>(chunk.data.size())));
        body += chunk.data;
        // The pad byte counts towards the RIFF size but not the chunk's own. One chunk of 3 data
        // bytes declares 3, and the RIFF size is 4 + 8 + 3 + 1 = 16. Testing the whole body works
        // because four-character ids keep the rest even.
        if (body.size() % 2 != 0) body += '\0'; // offsets in the file are body offsets + 8
    }
    return "RIFF" + LittleEndian32(riffSize.value_or(static_cast<uint32_t>(body.size()))) + body;
}

std::string DispData(std::string_view title) { return LittleEndian32(1) + std::string(title); }

std::string Rmid(std::string_view smfBytes, std::optional<std::string> title) {
    std::vector<RiffChunk> chunks;
    // An empty title still produces a chunk, holding just the 4-byte format field; only nullopt
    // leaves it out.
    if (title) chunks.push_back({"DISP", DispData(*title), std::nullopt});
    chunks.push_back({"data", std::string(smfBytes), std::nullopt});
    return Riff("RMID", chunks);
}

std::string Headered(std::string_view smfBytes, char fill) { return std::string(128, fill) + std::string(smfBytes); }

} // namespace smf
