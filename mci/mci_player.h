// The media-control fallback: a file the native reader rejects is played through MCI
// command strings under one alias.
#pragma once

#include <cstdint>
#include <optional>

enum class MciResult : uint8_t {
    Done,
    Refused,    // nothing done: the command failed, or the song plays already
    PlayFailed, // the play command failed
};

// Tries the file after the native reader refused it; true when MCI opened it, and then
// lengthOut (may be null) holds its length in ms.
bool MciTryOpen(const char *path, uint32_t *lengthOut);
MciResult MciCloseSong();
MciResult MciPlayStart();
MciResult MciPlayStop();
MciResult MciLocate(uint32_t timeMs);
uint32_t MciGetPlayingTime();
// The tempo the fallback reports, its reply's low 16 bits; none when the query failed.
std::optional<uint16_t> MciGetTempo();
void MciSetTempo(uint16_t bpm);
bool MciIsPlaying();
