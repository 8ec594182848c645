// Builds MIDI files byte by byte for tests: Standard MIDI Files from tracks of events with
// delta times, RIFF "RMID" wrappers, files behind a 128-byte header, and malformed variants.
// Bytes are held in std::string so they go straight to PlayerTest::WriteFile.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smf {

std::string VariableLength(uint32_t value);
std::string BigEndian16(uint16_t value);
std::string BigEndian32(uint32_t value);
std::string LittleEndian32(uint32_t value);
std::string Bytes(std::initializer_list<uint8_t> bytes);

// The event data of one track chunk. Every event method takes the delta time before it.
class Track {
public:
    // Leave out a channel status byte equal to the previous one (off by default).
    Track &UseRunningStatus(bool on = true);

    // A channel message: status 0x80..0xEF and its data bytes.
    Track &Channel(uint32_t delta, uint8_t status, std::initializer_list<uint8_t> data);
    Track &NoteOn(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity);
    Track &NoteOff(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity = 0);
    Track &Tempo(uint32_t delta, uint32_t microsecondsPerQuarter);
    Track &Meta(uint32_t delta, uint8_t type, std::string_view data);
    Track &TrackName(uint32_t delta, std::string_view name) { return Meta(delta, 0x03, name); }
    // 0xF0 (or 0xF7) with a length and the given bytes.
    Track &SysEx(uint32_t delta, std::string_view data, uint8_t status = 0xF0);
    Track &End(uint32_t delta = 0);
    // Bytes appended exactly as given: no delta time, and running status is forgotten.
    Track &Raw(std::string_view bytes);

    const std::string &Data() const { return data_; }
    // Ticks of the delta times given so far.
    uint64_t Ticks() const { return ticks_; }

private:
    Track &Delta(uint32_t delta);
    std::string data_;
    uint64_t ticks_ = 0;
    bool runningStatus_ = false;
    uint8_t lastStatus_ = 0;
};

// "MTrk" (or another id) with a declared length (default: the data's length) and the data.
std::string TrackChunk(const Track &track, std::optional<uint32_t> declaredLength = std::nullopt,
                       std::string_view id = "MTrk");
// Any chunk of the MIDI layer: id, big-endian length, data.
std::string MidiChunk(std::string_view id, std::string_view data, std::optional<uint32_t> declaredLength = std::nullopt);

// A Standard MIDI File. The header's fields can be overridden to build malformed files.
struct File {
    uint16_t format = 1;
    uint16_t division = 480;
    std::vector<Track> tracks;
    std::optional<uint16_t> trackCount;   // default: tracks.size()
    uint32_t headerLength = 6;            // extra header bytes (zeros) when above 6
    std::string trailing;                 // appended behind the last chunk

    std::string Build() const;
};
// A well-formed file's bytes in one call.
std::string Song(uint16_t division, const std::vector<Track> &tracks, uint16_t format = 1);

// One chunk of a RIFF file; odd-sized data is followed by a pad byte.
struct RiffChunk {
    std::string id;
    std::string data;
    std::optional<uint32_t> declaredSize; // default: data.size()
};
// "RIFF", size (default: everything behind the size field), form type, chunks.
std::string Riff(std::string_view formType, const std::vector<RiffChunk> &chunks,
                 std::optional<uint32_t> riffSize = std::nullopt);
// A "DISP" chunk's data: the 4-byte format field (1, text) and the title.
std::string DispData(std::string_view title);
// An SMF wrapped as RIFF "RMID"; with a title, a "DISP" chunk comes before the "data" chunk.
std::string Rmid(std::string_view smfBytes, std::optional<std::string> title = std::nullopt);
// An SMF behind a 128-byte header filled with the given byte.
std::string Headered(std::string_view smfBytes, char fill = 'x');

} // namespace smf
