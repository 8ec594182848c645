// The host's walk of a MIDI file's bytes with the library's own reader and rules (the file's
// shape, the structure check, where a track ends, the tempo): the text and lyric events with
// the time the sequencer plays them at (every track's tempo changes counted), each channel's
// first program, and the first thing wrong with the file, in words (the reason the library
// refuses it, when it does).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t metaText = 0x01;
constexpr uint8_t metaLyric = 0x05;

struct TextEvent {
    uint64_t ms = 0;
    uint8_t type = 0;  // metaText or metaLyric
    std::string bytes; // as in the file
};

using ChannelPrograms = std::array<int, 16>; // -1: the channel has no program change

struct SongText {
    std::vector<TextEvent> events; // in time order
    ChannelPrograms programs{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}; // by the earliest change
    std::string problem;           // empty when the walk found nothing wrong
};

SongText ReadSongText(const uint8_t *data, size_t size);

// How long the song in a file's bytes plays (ComputePlayingLength): every track's tempo changes
// count. SONG_LENGTH_MALFORMED for a file the library refuses, SONG_LENGTH_TOO_LONG for one
// that cannot be counted.
uint32_t SongPlayingLength(const uint8_t *data, size_t size);

// The division field in words: ticks per quarter note, or a timecode's frames and ticks.
std::string DivisionText(uint16_t division);
