/*
 * Checks the structure test for MIDI images, the length calculation, and the two helpers for
 * walking a track and for checked division. Files are built in memory and viewed as an image
 * inside a slightly larger block, because a last chunk may claim bytes behind the image. The
 * length in milliseconds is ticks times tempo divided by division times 1000, summed over the
 * segments between tempo changes and rounded up once at the end. Two top values of the result are
 * error codes, so the tests go right up to that edge.
 */
#include "song/bytes/midi_structure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/smf_builder.h"

namespace {

// The image at the start of a buffer with `behind` readable bytes after it, as in a SongBlock
// whose title takes behind - 1 bytes.
struct Image {
    // The length is taken before the extra bytes are appended. The view thus has an image that
    // ends with the file and a block that ends `behind` bytes later.
    explicit Image(std::string bytes, uint32_t behind = 1) : buffer(std::move(bytes)) {
        length = static_cast<uint32_t>(buffer.size());
        buffer.append(behind, '\0');
    }
    // The view points into buffer and is valid only while this Image exists and its buffer is
    // unchanged.
    SongImage View() const {
        return SongImage{reinterpret_cast<const uint8_t *>(buffer.data()), 0, length,
                         static_cast<uint32_t>(buffer.size())};
    }
    std::string buffer;
    uint32_t length;
};

// The temporary Image lives until the end of the full expression, which is long enough for the
// call to use its view.
uint32_t Length(const std::string &file) { return ComputeSongLength(Image(file).View()); }

// Without a Set Tempo event the tempo is 500000. At division 480 the first 960 ticks take 1000 ms
// and the other 960, at 250000, take 500 ms.
smf::Track FirstTrackWithTempoChange() {
    smf::Track track;
    track.NoteOn(0, 0, 60, 100).NoteOff(960, 0, 60).Tempo(0, 250000).End(960);
    return track;
}

// End() adds no delta, so the track is exactly `ticks` long.
smf::Track Lasting(uint32_t ticks) {
    smf::Track track;
    track.NoteOn(0, 2, 50, 1).NoteOff(ticks, 2, 50).End();
    return track;
}

} // namespace

TEST(SongLength, FollowsTheFirstTracksTempoMap) {
    smf::Track tempoInSecond = Lasting(960);
    tempoInSecond.Tempo(0, 100000);
    smf::Track noEnd; // runs out without End of Track: ends at its chunk's end
    noEnd.NoteOn(0, 0, 60, 1).NoteOff(480, 0, 60);
    smf::Track sysexPastEnd; // a SysEx length past the chunk ends the track at that event
    // 83 60 is a delta of 3 * 128 + 96 = 480. It counts although the event behind it ends the
    // track: the SysEx claims 127 bytes and only two follow.
    sysexPastEnd.NoteOn(0, 0, 60, 1).Raw(smf::Bytes({0x83, 0x60, 0xF0, 0x7F, 1, 2}));
    smf::Track runningAfterMeta; // running status survives meta and SysEx events
    runningAfterMeta.UseRunningStatus()
        .NoteOn(0, 3, 60, 1)
        .Meta(0, 0x01, "text")
        .SysEx(0, smf::Bytes({1, 2, 0xF7}))
        .NoteOn(480, 3, 62, 1)
        .End();
    smf::Track emptyTempo;
    emptyTempo.Raw(smf::Bytes({0, 0xFF, 0x51, 0})).End(96000); // tempo 1: 96000 ticks = 1 ms
    smf::Track fourByteTempo;
    // All four bytes count: 0x000F4240 is 1000000. Taking only the first three would give 0x000F42
    // = 3906 and a length of about 4 ms.
    fourByteTempo.Raw(smf::Bytes({0, 0xFF, 0x51, 4, 0, 0x0F, 0x42, 0x40})).End(480); // 1000000
    smf::File longHeader;
    longHeader.division = 480;
    // Four bytes more than the usual six, so the first track chunk starts at 8 + 10 = 18 instead
    // of 14.
    longHeader.headerLength = 10;
    longHeader.tracks = {FirstTrackWithTempoChange()};
    // Rounding each segment would give 3 ms upwards or 0 ms downwards; with the remainders carried
    // the sum is exactly 1.
    smf::Track carry; // three segments of 1 tick at tempo 1000, division 3: 1000/3000 each
    carry.Tempo(0, 1000).Tempo(1, 1000).Tempo(1, 1000).End(1);
    smf::Track oneTick;
    oneTick.End(1);

    struct Case {
        std::string name;
        std::string file;
        uint32_t ms;
    };
    // Some of the sums: the 2400-tick track has 1440 ticks left after the first 960, which at
    // tempo 250000 take 750 ms, so 1750 in all. One tick at division 96 is 500000 / 96000 = 5.2,
    // rounded up to 6. 0xE728 is 59176 as a plain number, so twice that many ticks are two quarter
    // notes, 1000 ms.
    const std::vector<Case> cases = {
        {"segments at two tempos", smf::Song(480, {FirstTrackWithTempoChange()}), 1500},
        {"longer track at the last tempo", smf::Song(480, {FirstTrackWithTempoChange(), Lasting(2400)}), 1750},
        {"tempo in another track plays no part", smf::Song(480, {Lasting(480), tempoInSecond}), 1000},
        {"rounded up", smf::Song(96, {oneTick}), 6},
        {"End of Track alone", smf::Song(96, {smf::Track().End()}), 0},
        {"remainders carried, not rounded per segment", smf::Song(3, {carry}), 1},
        {"timecode division read as ticks", smf::Song(0xE728, {Lasting(59176 * 2)}), 1000},
        {"header length 10", longHeader.Build(), 1500},
        {"track without End of Track", smf::Song(480, {noEnd}), 500},
        {"SysEx past the chunk's end", smf::Song(480, {sysexPastEnd}), 500},
        {"running status after meta and SysEx", smf::Song(480, {runningAfterMeta}), 500},
        {"Set Tempo of no bytes is tempo 1", smf::Song(96, {emptyTempo}), 1},
        {"Set Tempo of four bytes", smf::Song(480, {fourByteTempo}), 1000},
        {"bytes behind the last chunk ignored", smf::Song(96, {oneTick}) + "garbage", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused structure stops the whole test here, whereas a wrong length below is reported
        // and the other cases still run.
        ASSERT_TRUE(CheckMidiStructure(Image(c.file).View()));
        EXPECT_EQ(Length(c.file), c.ms);
    }
}

TEST(SongLength, MalformedAndUncountableSongs) {
    smf::Track dataFirst;
    // A delta of 0 and then the data byte 60 where a status byte is due, with no earlier event to
    // supply one.
    dataFirst.Raw(smf::Bytes({0, 60, 100})).End();
    smf::Track hugeSegment; // 0x0FFFFFFF ticks at 0xFFFFFF us, division 1: far beyond 32 bits of ms
    hugeSegment.Tempo(0, 0xFFFFFF).End(0x0FFFFFFF);
    smf::Track hugeTotal; // two segments of 3355443000 ms each: only their sum passes 32 bits
    hugeTotal.Tempo(0, 0xFFFFFF).Tempo(200000, 0xFFFFFF).End(200000);
    smf::Track overflowingTicks; // deltas pass 0xFFFFFFFF: the track ends at 0xFFFFFFFE ticks
    overflowingTicks.NoteOn(0xFFFFFFF0, 0, 60, 1).NoteOff(0x20, 0, 60).End();
    smf::Track exactTicks; // deltas reach exactly 0xFFFFFFFF: too long to count, and no endless loop
    exactTicks.NoteOn(0xFFFFFFF0, 0, 60, 1).NoteOff(0xF, 0, 60).End();

    // The first track is sound, so the result shows that one bad track among several spoils the
    // whole song.
    EXPECT_EQ(Length(smf::Song(480, {Lasting(480), dataFirst})), SONG_LENGTH_MALFORMED);
    EXPECT_EQ(Length(smf::Song(0, {Lasting(480)})), SONG_LENGTH_TOO_LONG) << "division 0";
    // Even zero ticks are refused, as 0 divided by 0 has no quotient.
    EXPECT_EQ(Length(smf::Song(0, {smf::Track().End()})), SONG_LENGTH_TOO_LONG) << "division 0, no ticks";
    EXPECT_EQ(Length(smf::Song(1, {hugeSegment})), SONG_LENGTH_TOO_LONG);
    EXPECT_EQ(Length(smf::Song(1, {hugeTotal})), SONG_LENGTH_TOO_LONG);
    // The largest division keeps the result well inside 32 bits despite the huge tick count. The
    // product needs 64 bits, hence the ull, and the 1 rounds up the remainder that the division
    // leaves.
    EXPECT_EQ(Length(smf::Song(0xFFFF, {overflowingTicks})), 0xFFFFFFFEull * 500000 / 65535000 + 1);
    EXPECT_EQ(Length(smf::Song(0xFFFF, {exactTicks})), SONG_LENGTH_TOO_LONG);
    // 0xFFFFFFFE ms is the largest length; 0xFFFFFFFF is "malformed".
    smf::Track largest; // 0xFFFFFFFE ms = 0x7FFFFFFF ticks of 2000 us at division 1
    largest.Tempo(0, 2000).End(0x7FFFFFFF);
    EXPECT_EQ(Length(smf::Song(1, {largest})), 0xFFFFFFFEu);
    largest.End(1);
    EXPECT_EQ(Length(smf::Song(1, {largest})), 0xFFFFFFFEu) << "the second End of Track is never reached";
}

TEST(MidiStructure, AcceptsOnlyCompleteHeadersAndTrackChunks) {
    const smf::Track end = smf::Track().End();
    // Starts from a valid file with one empty track and lets `change` spoil a single aspect, so a
    // refusal can be traced to that aspect.
    const auto file = [&](auto change) {
        smf::File f;
        f.tracks = {end};
        change(f);
        return f.Build();
    };
    struct Case {
        std::string name;
        std::string image;
        uint32_t behind;
        bool ok;
    };
    // The 13-byte case has 100 bytes behind it and still fails: the header must lie within the
    // image, not merely within the block.
    const std::vector<Case> cases = {
        {"minimal", file([](smf::File &) {}), 1, true},
        {"13 bytes", file([](smf::File &) {}).substr(0, 13), 100, false},
        {"not MThd", "MThx" + file([](smf::File &) {}).substr(4), 1, false},
        {"no tracks", file([](smf::File &f) { f.trackCount = 0; }), 1, false},
        {"header length 5", file([](smf::File &f) { f.headerLength = 5; }), 1, false},
        {"header length past the block", file([](smf::File &) {}).replace(4, 4, smf::BigEndian32(0xFFFFFFF0)), 1,
         false},
        {"too few chunks", file([](smf::File &f) { f.trackCount = 2; }), 1, false},
        {"other id", file([&](smf::File &f) {
             // With the track list emptied the trailing chunk is the only one, so the count is set
             // by hand. The id differs only in the case of its last letter.
             f.tracks = {};
             f.trackCount = 1;
             f.trailing = smf::TrackChunk(end, std::nullopt, "MTrK");
         }),
         1, false},
        {"overstated by the title and its length byte", file([&](smf::File &f) {
             f.tracks = {};
             f.trackCount = 1;
             // The chunk really holds 4 bytes, a delta and End of Track. Claiming 6 more ends
             // exactly at the end of the block.
             f.trailing = smf::TrackChunk(end, 4 + 6);
         }),
         6, true},
        {"overstated by one more", file([&](smf::File &f) {
             f.tracks = {};
             f.trackCount = 1;
             f.trailing = smf::TrackChunk(end, 4 + 7);
         }),
         6, false},
        {"length that wraps the position", file([&](smf::File &f) {
             f.tracks = {};
             f.trackCount = 1;
             // The chunk's data starts at 14 + 8 = 22, and 22 + 0xFFFFFFFC wraps to 18 in 32 bits,
             // which would look like an end inside the file.
             f.trailing = smf::TrackChunk(end, 0xFFFFFFFC);
         }),
         1, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CheckMidiStructure(Image(c.image, c.behind).View()), c.ok) << c.name;
    }
}

TEST(SkipToTempoOrEnd, StopsAtTempoAndEndAndWritesBackOnlyThen) {
    smf::Track track;
    // The first note takes 4 bytes and the tempo event 7, delta included.
    track.UseRunningStatus().NoteOn(5, 0, 60, 1).Tempo(10, 0x07A120).NoteOn(20, 0, 61, 1).End(3);
    const std::string data = track.Data();
    const auto *base = reinterpret_cast<const uint8_t *>(data.data());
    BoundedReader cursor(base, 0, static_cast<uint32_t>(data.size()));
    uint8_t running = 0;
    uint32_t ticks = 0;
    uint32_t tempo = 0;
    EXPECT_EQ(SkipToTempoOrEnd(cursor, running, ticks, tempo), SKIP_TEMPO);
    EXPECT_EQ(tempo, 500000u);
    EXPECT_EQ(ticks, 15u);
    EXPECT_EQ(running, 0x90);
    EXPECT_EQ(cursor.Position(), 4u + 7u) << "behind the Set Tempo event";
    // Goes on from the state that the first call wrote back: 15 + 20 + 3 = 38 ticks, the skipped
    // note's delta among them.
    EXPECT_EQ(SkipToTempoOrEnd(cursor, running, ticks, tempo), SKIP_END);
    EXPECT_EQ(ticks, 38u);
    EXPECT_EQ(cursor.Position(), data.size()) << "behind End of Track's length";

    // A data byte without running status, and a tick count of exactly 0xFFFFFFFF: nothing changes.
    for (const std::string &bytes : {smf::Bytes({0x00, 0x3C, 0x40}), smf::Bytes({0x8F, 0xFF, 0xFF, 0xFF, 0x7E, 0xF6, 0})}) {
        BoundedReader start(reinterpret_cast<const uint8_t *>(bytes.data()), 0, static_cast<uint32_t>(bytes.size()));
        BoundedReader again = start;
        uint8_t status = 0;
        // Starts at 1 so that the second string's delta of 0xFFFFFFFE brings the count to exactly
        // 0xFFFFFFFF.
        uint32_t count = 1;
        const int32_t first = SkipToTempoOrEnd(again, status, count, tempo);
        // The two strings stop for different reasons, and either code is accepted because the
        // point is what follows: position, count and status keep their old values.
        EXPECT_TRUE(first == SKIP_NO_RUNNING_STATUS || first == SKIP_TICKS_EXHAUSTED);
        EXPECT_EQ(again.Position(), start.Position());
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(status, 0);
    }
}

TEST(MulDivChecked, RefusesQuotientsBeyond32Bits) {
    uint32_t quotient = 7;
    uint32_t remainder = 7;
    EXPECT_EQ(MulDivChecked(960, 500000, 480000, quotient, remainder), 0);
    EXPECT_EQ(quotient, 1000u);
    EXPECT_EQ(remainder, 0u);
    EXPECT_EQ(MulDivChecked(1, 500000, 96000, quotient, remainder), 0);
    EXPECT_EQ(quotient, 5u);
    EXPECT_EQ(remainder, 20000u);
    // The product needs all 64 bits, yet the quotient just fits in 32.
    EXPECT_EQ(MulDivChecked(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, quotient, remainder), 0);
    EXPECT_EQ(quotient, 0xFFFFFFFFu);
    // Known values, so that the checks at the end can tell that a refused division writes neither
    // output.
    quotient = remainder = 7;
    // The quotient would be 2^32, one more than fits.
    EXPECT_EQ(MulDivChecked(0x10000, 0x10000, 1, quotient, remainder), -1);
    EXPECT_EQ(MulDivChecked(0, 0, 0, quotient, remainder), -1) << "a divisor of 0 always fails";
    EXPECT_EQ(quotient, 7u);
    EXPECT_EQ(remainder, 7u);
}
