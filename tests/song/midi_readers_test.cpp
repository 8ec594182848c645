/*
 * Checks the byte-level MIDI readers against hand-written byte strings and, at the end, the
 * builder that the song tests use to make their files. A string is wrapped in a bounded reader,
 * the function under test consumes bytes from it, and the test compares the value, the reader's
 * position and its failed flag. The position matters as much as the value, because the next read
 * starts there. Event reading also carries a running status from call to call, which the tests
 * pass in and compare afterwards.
 */
#include "song/bytes/midi_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/smf_builder.h"

namespace {
// Points into the string's own storage, so the string must stay alive and unchanged while the
// pointer is in use. The tests keep their bytes in named strings or in the case table for that
// reason.
const uint8_t *Data(const std::string &bytes) { return reinterpret_cast<const uint8_t *>(bytes.data()); }
BoundedReader ReaderOver(const std::string &bytes) {
    return BoundedReader(Data(bytes), 0, static_cast<uint32_t>(bytes.size()));
}
} // namespace

TEST(MidiReaders, BigEndianFields) {
    const std::string bytes = smf::Bytes({0x12, 0x34, 0xFE, 0xDC});
    EXPECT_EQ(GetBig16(Data(bytes)), 0x1234);
    EXPECT_EQ(GetBig32(Data(bytes)), 0x1234FEDCu);
    // Three bytes cover one 16-bit field and half of the next. The second read must give 0, not
    // the lone 0xFE as half a value.
    const std::string three = bytes.substr(0, 3);
    BoundedReader reader = ReaderOver(three);
    EXPECT_EQ(reader.BigEndian16(), 0x1234);
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(reader.BigEndian16(), 0); // only one byte left
    EXPECT_TRUE(reader.Failed());
}

TEST(MidiReaders, VariableLengthQuantities) {
    struct Case {
        std::string bytes;
        uint32_t value;
        uint32_t consumed;
        bool failed;
    };
    // Each byte gives seven bits, high group first, and a set top bit means that another byte
    // follows. So 81 00 is (1 << 7) | 0 = 0x80. In the last case 81 81 gives 129; the read past
    // the end then supplies 0, which shifts once more to 129 << 7 = 16512 and, having no top bit,
    // ends the loop.
    const std::vector<Case> cases = {
        {smf::Bytes({0x00}), 0, 1, false},
        {smf::Bytes({0x7F, 0x55}), 0x7F, 1, false},
        {smf::Bytes({0x81, 0x00}), 0x80, 2, false},
        {smf::Bytes({0xFF, 0xFF, 0xFF, 0x7F}), 0x0FFFFFFF, 4, false},
        {smf::Bytes({0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), 0xFFFFFFFF, 5, false},
        // No limit on the count: the high groups are shifted out of 32 bits.
        {smf::Bytes({0xFF, 0x80, 0x80, 0x80, 0x80, 0x01}), 1, 6, false},
        // Runs past the end: what is read is kept, and the reader stays failed.
        {smf::Bytes({0x81, 0x81}), (1 << 14) | (1 << 7), 2, true},
    };
    for (const Case &c : cases) {
        BoundedReader reader = ReaderOver(c.bytes);
        EXPECT_EQ(ReadVariableLength(reader), c.value) << testing::PrintToString(c.bytes);
        EXPECT_EQ(reader.Position(), c.consumed);
        EXPECT_EQ(reader.Failed(), c.failed);
    }
    // The builder must write the full 32-bit range in five bytes, since the song length tests use
    // deltas such as 0xFFFFFFF0.
    EXPECT_EQ(smf::VariableLength(0xFFFFFFFF), smf::Bytes({0x8F, 0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST(MidiReaders, ReaderStaysFailedOncePastItsEnd) {
    const std::string bytes = "abcdef";
    // The limits are offsets from the start of the buffer, so this reader sees only "cd" and
    // Position() begins at 2. Skipping 5 from position 3 would reach 8; the position stops at the
    // end, 4, instead.
    BoundedReader reader(Data(bytes), 2, 4);
    EXPECT_EQ(reader.Byte(), 'c');
    reader.Skip(5);
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.Position(), 4u);
    EXPECT_EQ(reader.Byte(), 0);
    EXPECT_TRUE(reader.Failed());
    EXPECT_TRUE(BoundedReader(Data(bytes), 5, 4).Failed()); // a start beyond the end
    // Reaching the end exactly is no failure. Only asking for a byte beyond it sets the flag, so
    // AtEnd() and Failed() have to be told apart.
    BoundedReader exact(Data(bytes), 0, 6);
    exact.Skip(6);
    EXPECT_FALSE(exact.Failed());
    EXPECT_TRUE(exact.AtEnd());
}

TEST(MidiReaders, TrackChunkEndIsTheNearerOfDeclaredAndBlockEnd) {
    EXPECT_EQ(TrackChunkEnd(100, 20, 1000), 120u);
    EXPECT_EQ(TrackChunkEnd(100, 2000, 1000), 1000u);
    // In 32 bits 100 + 0xFFFFFFF0 would come to 84, an end before the chunk's own start.
    EXPECT_EQ(TrackChunkEnd(100, 0xFFFFFFF0, 1000), 1000u); // no wrap round
    // A start already behind the block's end still yields the block's end, so the result can be
    // smaller than the start.
    EXPECT_EQ(TrackChunkEnd(1200, 5, 1000), 1000u);
}

TEST(MidiReaders, EventsConsumeTheirBytes) {
    struct Case {
        std::string name;
        std::string bytes; // one event, then a marker byte 0x42
        // 0 stands for no running status, as real status bytes have their top bit set.
        uint8_t runningIn;
        EventRead result;
        uint8_t status;
        uint8_t runningOut;
        uint32_t consumed;
    };
    // The marker shows up over-reading, as the position would pass it. Channel events replace the
    // running status, even when the event is cut short, while system and meta events leave it as
    // it was. For the SysEx case the count is status, length and three data bytes, 5 in all.
    // Without a running status the stray data byte has still been consumed, hence 1.
    const std::vector<Case> cases = {
        {"note on", smf::Bytes({0x91, 60, 100, 0x42}), 0, EventRead::Event, 0x91, 0x91, 3},
        {"program change", smf::Bytes({0xC2, 5, 0x42}), 0, EventRead::Event, 0xC2, 0xC2, 2},
        {"channel pressure", smf::Bytes({0xD2, 5, 0x42}), 0, EventRead::Event, 0xD2, 0xD2, 2},
        {"pitch bend", smf::Bytes({0xE0, 0, 64, 0x42}), 0, EventRead::Event, 0xE0, 0xE0, 3},
        {"running two bytes", smf::Bytes({60, 0, 0x42}), 0x93, EventRead::Event, 0x93, 0x93, 2},
        {"running one byte", smf::Bytes({7, 0x42}), 0xC1, EventRead::Event, 0xC1, 0xC1, 1},
        {"no running status", smf::Bytes({60, 0, 0x42}), 0, EventRead::NoRunningStatus, 0, 0, 1},
        {"sysex keeps running status", smf::Bytes({0xF0, 3, 1, 2, 0xF7, 0x42}), 0x93, EventRead::Event, 0xF0, 0x93, 5},
        {"escape", smf::Bytes({0xF7, 1, 9, 0x42}), 0, EventRead::Event, 0xF7, 0, 3},
        {"song position", smf::Bytes({0xF2, 1, 2, 0x42}), 0x90, EventRead::Event, 0xF2, 0x90, 3},
        {"one-byte system", smf::Bytes({0xF6, 1, 0x42}), 0, EventRead::Event, 0xF6, 0, 2},
        {"clock takes a byte too", smf::Bytes({0xF8, 1, 0x42}), 0, EventRead::Event, 0xF8, 0, 2},
        {"meta", smf::Bytes({0xFF, 0x01, 2, 'h', 'i', 0x42}), 0x90, EventRead::Event, 0xFF, 0x90, 5},
        {"meta FE", smf::Bytes({0xFE, 0x01, 1, 'h', 0x42}), 0, EventRead::Event, 0xFE, 0, 4},
        {"sysex past the end", smf::Bytes({0xF0, 9, 1, 2}), 0, EventRead::TrackEnd, 0xF0, 0, 4},
        {"meta past the end", smf::Bytes({0xFF, 0x01, 0x85}), 0, EventRead::TrackEnd, 0xFF, 0, 3},
        {"note cut short", smf::Bytes({0x90, 60}), 0, EventRead::TrackEnd, 0x90, 0x90, 2},
        {"nothing left", "", 0x90, EventRead::TrackEnd, 0, 0x90, 0},
    };
    for (const Case &c : cases) {
        BoundedReader reader = ReaderOver(c.bytes);
        uint8_t running = c.runningIn;
        // Zeroed for each case, so a status of 0 is expected where no status could be determined.
        TrackEvent event{};
        EXPECT_EQ(ReadTrackEvent(reader, running, event), c.result) << c.name;
        EXPECT_EQ(event.status, c.status) << c.name;
        EXPECT_EQ(running, c.runningOut) << c.name;
        EXPECT_EQ(reader.Position(), c.consumed) << c.name;
    }
}

TEST(MidiReaders, MetaAndTempoFields) {
    // Three Set Tempo events in a row with 3, 0 and 4 data bytes. Each read must end exactly at
    // the next 0xFF, or the following one fails.
    const std::string bytes = smf::Bytes({0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0xFF, 0x51, 0, 0xFF, 0x51, 4, 1, 2, 3, 4});
    BoundedReader reader = ReaderOver(bytes);
    uint8_t running = 0;
    TrackEvent event{};
    ASSERT_EQ(ReadTrackEvent(reader, running, event), EventRead::Event);
    EXPECT_TRUE(IsMetaEvent(event));
    EXPECT_EQ(event.data1, META_SET_TEMPO);
    // Offsets count from the start of the buffer: status at 0, type at 1, length at 2 and data
    // from 3. ReadTempo therefore needs the same base pointer that the reader was given.
    EXPECT_EQ(event.lengthOffset, 2u);
    EXPECT_EQ(event.dataOffset, 3u);
    // 0x07A120 is 500000 microseconds per quarter note, or 120 bpm.
    EXPECT_EQ(ReadTempo(Data(bytes), event), 500000u);
    ASSERT_EQ(ReadTrackEvent(reader, running, event), EventRead::Event);
    EXPECT_EQ(ReadTempo(Data(bytes), event), 1u); // no data bytes: 0 taken as 1
    ASSERT_EQ(ReadTrackEvent(reader, running, event), EventRead::Event);
    EXPECT_EQ(ReadTempo(Data(bytes), event), 0x01020304u);
}

TEST(SmfBuilder, BuildsHeaderTracksAndWrappers) {
    smf::Track track;
    // The second note omits its status byte, so the track data is 4 + 3 + 4 = 11 bytes, the length
    // expected in the MTrk header below.
    track.UseRunningStatus().NoteOn(0, 0, 60, 100).NoteOn(96, 0, 60, 0).End();
    const std::string bytes = smf::Song(96, {track}, 0);
    EXPECT_EQ(bytes.substr(0, 14), "MThd" + smf::BigEndian32(6) + smf::Bytes({0, 0, 0, 1, 0, 96}));
    EXPECT_EQ(bytes.substr(14), "MTrk" + smf::BigEndian32(11) +
                                    smf::Bytes({0, 0x90, 60, 100, 0x60, 60, 0, 0, 0xFF, 0x2F, 0}));
    // The title follows four bytes of DISP data, so "abc" makes a chunk of 7.
    const std::string rmid = smf::Rmid(bytes, "abc");
    EXPECT_EQ(rmid.substr(0, 4), "RIFF");
    EXPECT_EQ(rmid.substr(8, 8), "RMIDDISP");
    // DISP of 7 bytes is padded to 8; the data chunk follows at 12 + 8 + 8.
    EXPECT_EQ(rmid.substr(28, 8), "data" + smf::LittleEndian32(static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(rmid.substr(36, bytes.size()), bytes);
    EXPECT_EQ(rmid.size(), 36 + bytes.size() + 1); // odd data: one pad byte
    // The wrapper puts 128 bytes in front and leaves the song itself unchanged.
    EXPECT_EQ(smf::Headered(bytes).substr(128), bytes);
}
