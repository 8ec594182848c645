#include "song/bytes/playing_length.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "song/bytes/sequencer_time.h"

namespace {

constexpr uint32_t MIDI_HEADER_FIXED = 14;
constexpr uint32_t FIRST_STEP_MS = 10;

// One track, walked from Set Tempo to Set Tempo as the event interpreter plays it.
struct TrackWalk {
    BoundedReader reader; // at a delta time
    uint8_t running = 0;
    uint64_t tick = 0;
    uint32_t tempo = 0;  // of the Set Tempo on tick, unless ended
    bool ended = false;  // the track ends on tick
    bool passed = false; // its end has been handed out
};

void WalkToTempoOrEnd(TrackWalk &track) {
    for (;;) {
        const uint32_t delta = ReadVariableLength(track.reader);
        if (track.reader.Failed()) break;
        track.tick += delta;
        TrackEvent event{};
        if (ReadTrackEvent(track.reader, track.running, event) != EventRead::Event) break;
        if (!IsMetaEvent(event)) continue;
        if (event.data1 == META_END_OF_TRACK) break;
        if (event.data1 == META_SET_TEMPO) {
            track.tempo = ReadTempo(track.reader.Base(), event);
            return;
        }
    }
    track.ended = true;
}

// What happens on a tick: a track sets the tempo, or ends.
struct TickEvent {
    uint64_t tick;
    bool setsTempo;
    uint32_t tempo;
};

// Every track's tempo changes and ends in the order the sequencer meets them: by tick, and
// within a tick by track.
class SongWalk {
public:
    // False when a track chunk the sequencer would play is missing.
    bool Start(const SongImage &image) {
        const uint16_t count = std::min(GetBig16(image.block + image.imageOffset + 10), MAX_TRACKS);
        uint64_t chunk = FirstTrackChunk(image);
        for (uint16_t i = 0; i < count; ++i) {
            BoundedReader events(image.block, 0, 0);
            if (FindTrackChunk(image, chunk, events, chunk) != TrackChunkFound::Track) return false;
            tracks_.push_back(TrackWalk{events});
            WalkToTempoOrEnd(tracks_.back());
        }
        return true;
    }

    // False once every track has ended.
    bool Next(TickEvent &next) {
        TrackWalk *first = nullptr;
        for (TrackWalk &track : tracks_) {
            if (!track.passed && (first == nullptr || track.tick < first->tick)) first = &track;
        }
        if (first == nullptr) return false;
        next = TickEvent{first->tick, !first->ended, first->tempo};
        if (first->ended) {
            first->passed = true;
        } else {
            WalkToTempoOrEnd(*first);
        }
        return true;
    }

private:
    std::vector<TrackWalk> tracks_;
};

// The ticks counted so far, split where the tempo changes. Every tick adds the tempo in force
// before it runs, so a change on tick t holds from tick t + 1 on.
class TickCosts {
public:
    explicit TickCosts(uint32_t tempo) : tempo_(tempo) {}

    // Counts the ticks before `tick` not counted yet, handing each stretch of one tempo to
    // add(ticks, tempo); false as soon as add refuses.
    template <class Add> bool CountTo(uint64_t tick, Add add) {
        if (changing_ && changeTick_ < tick) {
            if (!add(changeTick_ + 1 - counted_, tempo_)) return false;
            counted_ = changeTick_ + 1;
            tempo_ = newTempo_;
            changing_ = false;
        }
        if (tick > counted_) {
            if (!add(tick - counted_, tempo_)) return false;
            counted_ = tick;
        }
        return true;
    }
    // A Set Tempo on the tick counted to last.
    void Change(uint32_t tempo) {
        changing_ = true;
        changeTick_ = counted_;
        newTempo_ = tempo;
    }
    uint32_t TempoNow() const { return changing_ ? newTempo_ : tempo_; }

private:
    uint32_t tempo_;
    uint64_t counted_ = 0;
    bool changing_ = false;
    uint64_t changeTick_ = 0;
    uint32_t newTempo_ = 0;
};

// The tempo the sequencer starts the song with: the one in force after the ticks that fit its
// first step at the default tempo.
uint32_t OpeningTempo(SongWalk walk, uint32_t period) {
    TickCosts costs(DEFAULT_TEMPO);
    uint64_t cost = 0; // below period, or period once a tick falls past the step
    const auto add = [&](uint64_t ticks, uint32_t tempo) {
        if (ticks > (period - cost) / tempo) {
            cost = period;
            return false;
        }
        cost += ticks * tempo;
        return true;
    };
    TickEvent next{};
    while (walk.Next(next)) {
        if (!costs.CountTo(next.tick, add) || cost >= period) break; // that tick runs in a later step
        if (next.setsTempo) costs.Change(next.tempo);
    }
    return costs.TempoNow();
}

// The song's ticks counted as the sequencer plays them, the walk's events taken in order.
class PlayingClock {
    auto Adder() {
        return [this](uint64_t ticks, uint32_t tempo) { return time_->Add(ticks, tempo); };
    }

public:
    // 0, or SONG_LENGTH_MALFORMED or SONG_LENGTH_TOO_LONG for a song whose time cannot be counted.
    uint32_t Start(const SongImage &image) {
        if (image.imageOffset > image.blockSize || image.blockSize - image.imageOffset < MIDI_HEADER_FIXED ||
            std::memcmp(image.block + image.imageOffset, "MThd", 4) != 0)
            return SONG_LENGTH_MALFORMED;
        if (!walk_.Start(image)) return SONG_LENGTH_MALFORMED;
        const uint16_t division = GetBig16(image.block + image.imageOffset + 12);
        if (division == 0) return SONG_LENGTH_TOO_LONG; // a step is worth no ticks: the song never ends
        costs_ = TickCosts(OpeningTempo(walk_, uint32_t{division} * FIRST_STEP_MS * 1000));
        time_.emplace(division);
        pending_ = walk_.Next(next_);
        return 0;
    }

    // Counts the ticks before `tick` (at or past the last asked); false once they cannot be
    // counted in 32 bits of ms. A change on `tick` itself times only the ticks after it.
    bool CountTo(uint64_t tick) {
        for (; pending_ && next_.tick < tick; pending_ = walk_.Next(next_)) {
            if (!TakeNext()) return false;
        }
        return costs_.CountTo(tick, Adder());
    }
    // Counts to the end of the song's last track.
    bool CountToEnd() {
        for (; pending_; pending_ = walk_.Next(next_)) {
            if (!TakeNext()) return false;
        }
        return true;
    }

    const LengthSum &Sum() const { return time_->Sum(); }

private:
    bool TakeNext() {
        if (!costs_.CountTo(next_.tick, Adder())) return false;
        if (next_.setsTempo) costs_.Change(next_.tempo);
        return true;
    }

    SongWalk walk_;
    TickCosts costs_{DEFAULT_TEMPO};
    std::optional<SequencerTime> time_;
    TickEvent next_{};
    bool pending_ = false;
};

} // namespace

uint32_t ComputePlayingLength(const SongImage &image) {
    PlayingClock clock;
    if (const uint32_t refused = clock.Start(image); refused != 0) return refused;
    return clock.CountToEnd() ? clock.Sum().RoundedUp() : SONG_LENGTH_TOO_LONG;
}

std::vector<uint32_t> PlayingTimes(const SongImage &image, const std::vector<uint64_t> &ticks) {
    PlayingClock clock;
    if (clock.Start(image) != 0) return {};
    std::vector<uint32_t> times;
    times.reserve(ticks.size());
    bool counted = true;
    for (const uint64_t tick : ticks) {
        counted = counted && clock.CountTo(tick);
        times.push_back(counted ? clock.Sum().RoundedDown() : SONG_LENGTH_TOO_LONG);
    }
    return times;
}
