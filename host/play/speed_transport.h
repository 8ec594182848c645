// A song played on the library's own timer at a speed of its own, for the whole song: while
// the song is stopped, the record's step worth is scaled (GETSONGWORK), so every tempo the song
// sets plays faster or slower alike. The library's playing time then counts 10 ms a step; the
// song's own time is counted here from it.
#pragma once

#include <cstdint>

#include "render/song_speed.h"

class SpeedTransport {
public:
    SpeedTransport(int16_t device, SongSpeed speed) : device_(device), speed_(speed) {}

    // The song was just opened or located to songMs: its record holds the step worth as
    // written, which takes the speed now.
    void Reset(uint32_t songMs);
    // SQPLOCATE (the player stops), then Reset; its result.
    int16_t Locate(uint32_t songMs, int16_t chase);
    // SQPPLAYSTART; its result. The start's priming step plays 10 ms the playing time does not count.
    int16_t Start(int16_t sendResets);
    int16_t Stop() const;
    // A speed for the rest of the song; a playing song stops for the change and plays on.
    // False, with the speed unchanged, for a song the library does not step (the fallback's).
    bool ChangeSpeed(SongSpeed speed, bool playing);

    SongSpeed Speed() const { return speed_; }
    // Where the song stands in its own time, in ms.
    uint64_t SongMs() const;

private:
    void WriteWorth(uint8_t *record) const;

    const int16_t device_;
    SongSpeed speed_;
    uint32_t writtenWorth_ = 0;  // the record's step worth as the song's division makes it
    uint64_t anchor_ = 0;        // the song's time at anchorPlaying_, in ms × speed_.per
    uint32_t anchorPlaying_ = 0; // the library's playing time then
};
