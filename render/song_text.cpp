#include "render/song_text.h"

#include <algorithm>
#include <cstring>

#include "song/bytes/file_shape.h"
#include "song/bytes/midi_structure.h"
#include "song/bytes/playing_length.h"

namespace {

std::string Hex(uint8_t byte) { return std::string("0x") + "0123456789ABCDEF"[byte >> 4] + "0123456789ABCDEF"[byte & 15]; }

// Neither a channel message, system exclusive nor a meta event.
bool IsSystemMessage(uint8_t status) { return status > SYSTEM_EXCLUSIVE && status != END_OF_EXCLUSIVE && status < 0xFE; }

// The file's MIDI data as the library holds it: the image, then a length byte and the title
// (a file that ends inside the title keeps the bytes that came). A last track chunk may reach
// into those bytes, as it does in the library's SongBlock.
std::vector<uint8_t> SongBlockBytes(const uint8_t *data, size_t size, const FileLayout &layout) {
    std::vector<uint8_t> block(size_t{layout.dataLength} + 1 + layout.titleLength, 0);
    std::memcpy(block.data(), data + layout.dataOffset, layout.dataLength);
    if (layout.titleLength != 0 && layout.titleOffset < size) {
        const size_t got = std::min<size_t>(layout.titleLength, size - layout.titleOffset);
        std::memcpy(block.data() + layout.dataLength + 1, data + layout.titleOffset, got);
        block[layout.dataLength] = static_cast<uint8_t>(got);
    }
    return block;
}

struct ProgramChange {
    uint32_t tick;
    uint8_t channel;
    uint8_t program;
};

struct TrackWalk {
    std::vector<std::pair<uint32_t, TextEvent>> texts; // tick, event
    std::vector<ProgramChange> programs;
    std::string problem;
};

// One track by the library's reader: its events until End of Track or the chunk's end. A data
// byte without running status ends the walk (the library refuses such a song); a system
// message is passed as the player passes it, and noted.
void WalkTrack(BoundedReader events, int number, TrackWalk &walk) {
    const std::string track = "track " + std::to_string(number);
    const uint8_t *block = events.Base();
    uint32_t tick = 0;
    uint8_t running = 0;
    TrackEvent event{};
    for (;;) {
        if (events.AtEnd()) return;
        const uint32_t delta = ReadVariableLength(events);
        if (events.Failed()) break;
        // The player's tick count stops short of 0xFFFFFFFF: the track ends there.
        if (delta >= 0xFFFFFFFF - tick) return;
        tick += delta;
        const EventRead read = ReadTrackEvent(events, running, event);
        if (read == EventRead::NoRunningStatus) {
            walk.problem = track + " has a data byte where an event must start (no running status to go on)";
            return;
        }
        if (read == EventRead::TrackEnd) break;
        if (IsMetaEvent(event)) {
            if (event.data1 == META_END_OF_TRACK) return;
            if (event.data1 == metaText || event.data1 == metaLyric) {
                std::string bytes(reinterpret_cast<const char *>(block + event.dataOffset), event.dataLength);
                walk.texts.push_back({tick, TextEvent{0, event.data1, std::move(bytes)}});
            }
        } else if (IsSystemMessage(event.status)) {
            if (walk.problem.empty()) walk.problem = track + " has a system message (" + Hex(event.status) + ") that a MIDI file cannot hold";
        } else if ((event.status & 0xF0) == PROGRAM_CHANGE) {
            walk.programs.push_back({tick, static_cast<uint8_t>(event.status & 0x0F), static_cast<uint8_t>(event.data1 & 0x7F)});
        }
    }
    if (walk.problem.empty()) walk.problem = track + " ends inside an event";
}

// The first thing the library's structure check refuses, in words; empty when it passes.
std::string StructureProblem(const SongImage &image, std::vector<BoundedReader> &tracks) {
    const uint8_t *header = image.block + image.imageOffset;
    if (image.imageLength < 14 || std::memcmp(header, "MThd", 4) != 0) return "no MIDI header ('MThd') where the file's shape puts it";
    const uint32_t headerLength = GetBig32(header + 4);
    const uint16_t count = GetBig16(header + 10);
    if (headerLength < 6) return "the MIDI header is " + std::to_string(headerLength) + " bytes long, less than its 6";
    if (count == 0) return "the MIDI header counts no tracks";
    uint64_t chunk = FirstTrackChunk(image);
    if (chunk > image.blockSize) return "the file ends inside the MIDI header";
    for (uint16_t i = 0; i < count; ++i) {
        const std::string track = "track " + std::to_string(i + 1) + " of " + std::to_string(count);
        BoundedReader events(image.block, 0, 0);
        const uint64_t at = chunk;
        switch (FindTrackChunk(image, at, events, chunk)) {
        case TrackChunkFound::Track: tracks.push_back(events); break;
        case TrackChunkFound::Missing: return track + " is missing: the MIDI data ends first";
        case TrackChunkFound::NotTrack: return track + " is not an 'MTrk' chunk";
        case TrackChunkFound::PastBlock:
            return track + " says it holds " + std::to_string(GetBig32(image.block + at + 4)) + " bytes, but " +
                   std::to_string(image.blockSize - (at + 8)) + " follow";
        }
    }
    return {};
}

// The file's MIDI image as the library holds it, in block; empty with the reason when the
// file's shape holds none.
SongImage HeldImage(const uint8_t *data, size_t size, std::vector<uint8_t> &block, std::string &problem) {
    if (data == nullptr || size == 0) {
        problem = "the file is empty";
        return {};
    }
    const auto fileLength = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
    BufferBytes file(data, fileLength);
    FileLayout layout;
    FindFileLayout(file, fileLength, layout);
    if (layout.riff && !layout.riffData) {
        problem = "the RIFF RMID file holds no 'data' chunk";
        return {};
    }
    if (layout.dataOffset > fileLength || layout.dataLength > fileLength - layout.dataOffset) {
        problem = "the RIFF 'data' chunk says it holds " + std::to_string(layout.dataLength) + " bytes, but " +
                  std::to_string(fileLength - std::min(layout.dataOffset, fileLength)) + " follow";
        return {};
    }
    block = SongBlockBytes(data, size, layout);
    return SongImage{block.data(), 0, layout.dataLength, static_cast<uint32_t>(block.size())};
}

} // namespace

uint32_t SongPlayingLength(const uint8_t *data, size_t size) {
    std::vector<uint8_t> block;
    std::string problem;
    const SongImage image = HeldImage(data, size, block, problem);
    if (!problem.empty() || !CheckMidiStructure(image)) return SONG_LENGTH_MALFORMED;
    return ComputePlayingLength(image);
}

SongText ReadSongText(const uint8_t *data, size_t size) {
    SongText text;
    std::vector<uint8_t> block;
    const SongImage image = HeldImage(data, size, block, text.problem);
    if (!text.problem.empty()) return text;
    std::vector<BoundedReader> tracks;
    text.problem = StructureProblem(image, tracks);
    if (!text.problem.empty()) return text;
    const uint16_t division = GetBig16(block.data() + 12);

    std::vector<TrackWalk> walks(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        WalkTrack(tracks[i], static_cast<int>(i + 1), walks[i]);
        if (text.problem.empty()) text.problem = walks[i].problem;
    }
    if (text.problem.empty() && division == 0) text.problem = "the division is 0, so no length can be counted";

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

    // Each text at the time the sequencer plays its tick, every track's tempo changes counted.
    std::vector<std::pair<uint32_t, TextEvent>> texts;
    for (TrackWalk &walk : walks) {
        for (auto &timed : walk.texts) texts.push_back(std::move(timed));
    }
    std::stable_sort(texts.begin(), texts.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<uint64_t> ticks;
    ticks.reserve(texts.size());
    for (const auto &timed : texts) ticks.push_back(timed.first);
    const std::vector<uint32_t> times = PlayingTimes(image, ticks);
    if (times.size() != texts.size()) return text;
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i].second.ms = times[i];
        text.events.push_back(std::move(texts[i].second));
    }
    return text;
}

std::string DivisionText(uint16_t division) {
    if ((division & 0x8000) == 0) return std::to_string(division) + " ticks per quarter note";
    const int frames = -static_cast<int8_t>(division >> 8);
    return "timecode, " + std::to_string(frames) + " frames per second, " + std::to_string(division & 0xFF) + " ticks per frame";
}
