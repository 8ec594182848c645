// The notes a render keeps, through the engine's C face: each is found in the audio at the frame
// it names, alone on its channel, at the song's own speed and another; the sustain pedal, a key
// struck again, a note-on at velocity 0 and a note still sounding at the end each end a note as
// the synthesizer ends it; the tempos; the file holds what the calls hand over, is refused for
// an extension it cannot be, and is left behind by no render that failed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <rered/rered_render.h>
#include "engine_fixture.h"
#include "tests/support/smf_builder.h"

namespace {

// 1000 ticks a quarter at 1 s a quarter: a tick is a millisecond.
constexpr uint16_t division = 1000;
// Microseconds, the unit of a MIDI tempo event. One million is 60 beats a minute and half of it is
// 120, the two figures the tempo checks expect.
constexpr uint32_t secondPerQuarter = 1000000;

// One note of a test song. The channel counts from 0 as in a MIDI status byte, while the engine
// reports channels from 1, hence the + 1 in the comparisons. Both times are milliseconds from the
// song's start at its own speed.
struct Struck {
    uint8_t channel; // 0..15
    uint8_t program;
    uint8_t key;
    uint32_t onMs;
    uint32_t offMs;
};

// Quick-speaking sounds on three channels, apart in time, each struck between two steps.
const std::vector<Struck> apart = {{0, 0, 60, 103, 303}, {1, 11, 67, 517, 717}, {9, 0, 38, 851, 901}};

// Turns the notes into a one-track song. Each note gives a program change at 0, a note-on and a
// note-off, all at absolute times, which are then sorted and written as the delta times a track
// needs.
std::string SongOf(const std::vector<Struck> &notes) {
    struct Event {
        uint32_t ms;
        uint8_t status, data1, data2;
        // A program change carries one data byte and a note message two; writing a second byte
        // after a program change would garble the rest of the track.
        bool twoBytes;
    };
    std::vector<Event> events;
    for (const Struck &n : notes) {
        events.push_back({0, static_cast<uint8_t>(0xC0 | n.channel), n.program, 0, false});
        events.push_back({n.onMs, static_cast<uint8_t>(0x90 | n.channel), n.key, 100, true});
        events.push_back({n.offMs, static_cast<uint8_t>(0x80 | n.channel), n.key, 0, true});
    }
    // The sort has to be stable: events at the same millisecond keep the order they were pushed
    // in, so a note starting at 0 would still follow its own program change.
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.ms < b.ms; });
    smf::Track track;
    track.Tempo(0, secondPerQuarter);
    uint32_t at = 0;
    for (const Event &e : events) {
        if (e.twoBytes) {
            // Delta from the event before. For the notes in apart, the three program changes get
            // 0, then the first note-on 103, its note-off 200 and the next note-on 214. The
            // subtraction is unsigned and relies on the sort above.
            track.Channel(e.ms - at, e.status, {e.data1, e.data2});
        } else {
            track.Channel(e.ms - at, e.status, {e.data1});
        }
        at = e.ms;
    }
    track.End(0);
    return smf::Song(division, {track});
}

std::vector<rered_render_note> Notes(const rered_renderer *renderer) {
    // The first call, with no buffer, only asks for the count; the second fills a vector of
    // exactly that size. No render may come between the two, or the count could be out of date.
    std::vector<rered_render_note> notes(rered_render_notes(renderer, nullptr, 0));
    rered_render_notes(renderer, notes.data(), static_cast<uint32_t>(notes.size()));
    return notes;
}

using RenderNotesTest = RenderEngineTest;

// The first frame louder than -120 dBFS on either side: some 30 times what the effects leave
// before any note sounds, and crossed by these sounds within 12 frames of their start.
uint64_t Onset(const std::vector<float> &samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
        // Samples are interleaved left and right, so halving the index gives the frame: samples 8
        // and 9 both belong to frame 4.
        if (std::fabs(samples[i]) > 1e-6f) return i / 2;
    }
    // Silence throughout gives a frame no render reaches, so the caller's upper bound fails
    // instead of passing by chance.
    return UINT64_MAX;
}

TEST_F(RenderNotesTest, EachNoteSoundsFromTheFrameItNamesAtAnySpeed) {
    ASSERT_EQ(rered_render_open(renderer_, Write("apart.mid", SongOf(apart)).c_str()), RERED_RENDER_OK);
    // Asked for once, ahead of the loops: the setting holds for all six renders below.
    ASSERT_EQ(rered_render_keep_notes(renderer_, 1), RERED_RENDER_OK) << rered_render_error(renderer_);
    // Speed as a fraction. At 3/4 everything lasts 4/3 as long, so song times are scaled by per /
    // times.
    for (const auto &[times, per] : {std::pair{1u, 1u}, std::pair{3u, 4u}}) {
        ASSERT_EQ(rered_render_set_speed(renderer_, times, per), RERED_RENDER_OK);
        for (const Struck &struck : apart) {
            SCOPED_TRACE("channel " + std::to_string(struck.channel + 1) + " at " + std::to_string(times) + "/" + std::to_string(per));
            std::vector<float> samples;
            const rered_render_output toCaller{nullptr, RERED_FORMAT_WAV, 0, Collect, &samples};
            // The mask has a bit set for each muted channel, here all but the one under test. For
            // channel 9 it is 0xFDFF. With a single note left, the first sound in the audio can
            // only be that note's.
            const rered_render_job alone{300, 0, 0xFFFFu & ~(1u << struck.channel), 0, nullptr, nullptr};
            rered_render_result result{};
            ASSERT_EQ(rered_render_run(renderer_, &toCaller, &alone, &result), RERED_RENDER_OK) << rered_render_error(renderer_);
            const std::vector<rered_render_note> notes = Notes(renderer_);
            ASSERT_EQ(notes.size(), 1u) << "the muted channels' notes never sounded";
            const rered_render_note &note = notes[0];
            EXPECT_EQ(note.channel, struck.channel + 1);
            EXPECT_EQ(note.key, struck.key);
            EXPECT_EQ(note.velocity, 100);
            EXPECT_EQ(note.program, struck.program);
            EXPECT_EQ(note.end_cause, RERED_NOTE_END_OFF);
            // No pedal is down in this song, so the note ends on the very frame of its note-off.
            EXPECT_EQ(note.off_frame, note.end_frame);
            // Where the song puts it, to within the step that sends it and the synthesizer's block.
            const double at = struck.onMs * 44.1 * per / times;
            // At full speed 103 ms is frame 4542.3, give or take 441 + 64 = 505 frames. At 3/4 it
            // is frame 6056.4, give or take 652, since a 10 ms step of the song is stretched as
            // well.
            EXPECT_NEAR(static_cast<double>(note.start_frame), at, 441.0 * per / times + 64);
            EXPECT_NEAR(static_cast<double>(note.end_frame - note.start_frame), (struck.offMs - struck.onMs) * 44.1 * per / times,
                        441.0 * per / times + 64);
            // Silence up to its frame, sound within a few frames of it: the sample's own attack.
            const uint64_t onset = Onset(samples);
            // Unlike the check against the song, this one has no tolerance: sound even one frame
            // ahead of the reported start fails.
            EXPECT_GE(onset, note.start_frame);
            EXPECT_LE(onset, note.start_frame + 16) << "heard " << onset - note.start_frame << " frames late";
        }
    }
    // The speed stays with the renderer from run to run, so it is put back to normal.
    ASSERT_EQ(rered_render_set_speed(renderer_, 1, 1), RERED_RENDER_OK);
}

// Piano on channel 1 with the sustain pedal, a note-on at velocity 0, a key struck twice, the
// tempo doubled at 1.2 s and a note the song never ends.
std::string PedalSong() {
    smf::Track track;
    // Times here are deltas in ticks, not absolute. Controller 64 is the sustain pedal: 127
    // presses it and 0 lets it go.
    track.Tempo(0, secondPerQuarter).Channel(0, 0xB0, {64, 127});
    // Key 60 is struck at 100 and let go at 200, but the pedal stays down until 500, so the note
    // should last until then.
    track.NoteOn(100, 0, 60, 100).NoteOff(100, 0, 60).Channel(300, 0xB0, {64, 0});
    track.NoteOn(100, 0, 62, 100).NoteOn(100, 0, 62, 0);
    // Key 64 is struck at 800 and again at 900 with no note-off between; the one note-off, at
    // 1000, belongs to the second strike.
    track.NoteOn(100, 0, 64, 100).NoteOn(100, 0, 64, 90).NoteOff(100, 0, 64);
    // The new tempo falls on tick 1200. From there a tick is half a millisecond, so the note-on
    // 100 ticks later comes at 1250 ms and the track ends at 1300 ms.
    track.Tempo(200, secondPerQuarter / 2).NoteOn(100, 0, 65, 100).End(100);
    return smf::Song(division, {track});
}

double Peak(const std::vector<float> &samples, uint64_t from, uint64_t to) {
    float peak = 0.0f;
    // The frames from and to bound a half-open range, doubled to reach both sides of the
    // interleaved samples. The range is cut at the end of the audio, and an empty one gives 0.
    for (uint64_t i = 2 * from; i < 2 * to && i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

TEST_F(RenderNotesTest, ThePedalAKeyStruckAgainAndTheRendersEndEachEndANoteWhereTheSynthesizerEndsIt) {
    ASSERT_EQ(rered_render_open(renderer_, Write("pedal.mid", PedalSong()).c_str()), RERED_RENDER_OK);
    ASSERT_EQ(rered_render_keep_notes(renderer_, 1), RERED_RENDER_OK);
    std::vector<float> samples;
    const rered_render_output toCaller{nullptr, RERED_FORMAT_WAV, 0, Collect, &samples};
    const rered_render_job job{500, 0, 0, 0, nullptr, nullptr};
    rered_render_result result{};
    ASSERT_EQ(rered_render_run(renderer_, &toCaller, &job, &result), RERED_RENDER_OK) << rered_render_error(renderer_);
    // Takes milliseconds as heard, not ticks. The margin of 505 frames is about 11 ms, well under
    // the 50 ms by which the last note would be late if the tempo change were ignored.
    const auto near = [](uint64_t frame, double ms) { return std::fabs(static_cast<double>(frame) - ms * 44.1) <= 441 + 64; };

    // What the engine should report for each note of the pedal song, in order of start. A negative
    // endMs means the end is not checked against a time; the last note's end is compared with the
    // render's length instead.
    struct Expected {
        uint8_t key, velocity;
        double startMs, endMs, offMs; // offMs < 0: no note-off came
        int32_t cause;
    };
    const Expected expected[] = {
        {60, 100, 100, 500, 200, RERED_NOTE_END_PEDAL},      {62, 100, 600, 700, 700, RERED_NOTE_END_OFF},
        {64, 100, 800, 900, -1, RERED_NOTE_END_RETRIGGER},   {64, 90, 900, 1000, 1000, RERED_NOTE_END_OFF},
        {65, 100, 1250, -1, -1, RERED_NOTE_END_RENDER},
    };
    const std::vector<rered_render_note> notes = Notes(renderer_);
    // Must stop the test on a mismatch, as the loop indexes expected by the note's position and
    // the checks after it read notes 2, 3 and 4.
    ASSERT_EQ(notes.size(), std::size(expected));
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        const rered_render_note &note = notes[i];
        const Expected &want = expected[i];
        EXPECT_EQ(note.key, want.key);
        EXPECT_EQ(note.velocity, want.velocity);
        EXPECT_EQ(note.channel, 1);
        EXPECT_EQ(note.end_cause, want.cause);
        EXPECT_TRUE(near(note.start_frame, want.startMs)) << note.start_frame;
        if (want.endMs >= 0) {
            EXPECT_TRUE(near(note.end_frame, want.endMs)) << note.end_frame;
        }
        if (want.offMs >= 0) {
            EXPECT_TRUE(near(note.off_frame, want.offMs)) << note.off_frame;
        } else {
            EXPECT_EQ(note.off_frame, RERED_NOTE_NO_OFF);
        }
    }
    EXPECT_EQ(notes[2].end_frame, notes[3].start_frame) << "struck again: one ends where the other starts";
    // Frames count from 0, so an end equal to the number of frames is one past the last frame:
    // end_frame is exclusive.
    EXPECT_EQ(notes[4].end_frame, result.frames) << "still sounding: to the render's last frame";
    // The pedal holds the note in the audio between its note-off and the pedal's release.
    EXPECT_GT(Peak(samples, notes[0].off_frame + 4410, notes[0].end_frame), 1e-2);

    std::vector<rered_render_tempo> tempos(rered_render_tempos(renderer_, nullptr, 0));
    rered_render_tempos(renderer_, tempos.data(), static_cast<uint32_t>(tempos.size()));
    ASSERT_EQ(tempos.size(), 2u);
    EXPECT_EQ(tempos[0].frame, 0u);
    EXPECT_EQ(tempos[0].tempo_us, secondPerQuarter);
    EXPECT_DOUBLE_EQ(tempos[0].bpm, 60.0);
    EXPECT_TRUE(near(tempos[1].frame, 1200)) << tempos[1].frame;
    EXPECT_EQ(tempos[1].tempo_us, secondPerQuarter / 2);
    EXPECT_DOUBLE_EQ(tempos[1].bpm, 120.0);

    // At half speed the tempos are heard at half their beats.
    ASSERT_EQ(rered_render_set_speed(renderer_, 1, 2), RERED_RENDER_OK);
    ASSERT_EQ(rered_render_run(renderer_, &toCaller, &job, &result), RERED_RENDER_OK);
    // The two slots from the first render are filled again. Twice the time per beat turns 120
    // beats a minute into 60 and moves the change from 1200 ms to 2400 ms.
    ASSERT_EQ(rered_render_tempos(renderer_, tempos.data(), 2), 2u);
    EXPECT_DOUBLE_EQ(tempos[1].bpm, 60.0);
    EXPECT_TRUE(near(tempos[1].frame, 2400)) << tempos[1].frame;
    ASSERT_EQ(rered_render_set_speed(renderer_, 1, 1), RERED_RENDER_OK);
}

// Splits at every comma and knows nothing of quoted cells. A file that cannot be opened gives no
// rows, which the caller checks for first.
std::vector<std::vector<std::string>> CsvRows(const std::string &path) {
    std::ifstream file(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(file, line);) {
        std::vector<std::string> cells;
        std::stringstream cellsOf(line);
        for (std::string cell; std::getline(cellsOf, cell, ',');) cells.push_back(cell);
        // getline yields no cell after a final comma, so "a,b," would give two. The empty third is
        // added to keep the row as long as the header.
        if (!line.empty() && line.back() == ',') cells.emplace_back();
        rows.push_back(cells);
    }
    return rows;
}

TEST_F(RenderNotesTest, TheFileHoldsWhatTheCallsHandOverAndNoFailedRenderLeavesOne) {
    ASSERT_EQ(rered_render_open(renderer_, Write("apart.mid", SongOf(apart)).c_str()), RERED_RENDER_OK);
    EXPECT_EQ(rered_render_notes_file(renderer_, Path("notes.txt").c_str()), RERED_RENDER_FAILED);
    EXPECT_NE(std::string(rered_render_error(renderer_)).find(".csv or .json"), std::string::npos) << rered_render_error(renderer_);

    // The capitals are deliberate input: the extension has to be accepted in either case.
    const std::string csv = Path("notes.CSV");
    // rered_render_keep_notes is not called in this test; naming a file must be enough for the
    // notes to be kept.
    ASSERT_EQ(rered_render_notes_file(renderer_, csv.c_str()), RERED_RENDER_OK);
    const std::string wav = Path("apart.wav");
    const rered_render_output toFile{wav.c_str(), RERED_FORMAT_WAV, 0, nullptr, nullptr};
    const rered_render_job job{300, 0, 0, 0, nullptr, nullptr};
    rered_render_result result{};
    ASSERT_EQ(rered_render_run(renderer_, &toFile, &job, &result), RERED_RENDER_OK) << rered_render_error(renderer_);
    const std::vector<rered_render_note> notes = Notes(renderer_);
    ASSERT_EQ(notes.size(), apart.size()) << "a notes file keeps the notes for the calls as well";

    const auto rows = CsvRows(csv);
    ASSERT_FALSE(rows.empty());
    const std::vector<std::string> header = rows[0];
    // Looks a column up by its heading, so the order of columns is free. A heading that is absent
    // gives header.size(), one past the end of a row, so only ask for names the header has.
    const auto column = [&](const std::string &name) { return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin()); };
    size_t n = 0;
    std::vector<std::string> instruments;
    for (size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), header.size()) << "row " << r;
        // Rows of several kinds share the file; n counts note rows alone and so pairs each with
        // the note of the same position from the calls.
        if (rows[r][column("kind")] != "note") continue;
        ASSERT_LT(n, notes.size());
        const rered_render_note &note = notes[n++];
        EXPECT_EQ(rows[r][column("start_frame")], std::to_string(note.start_frame));
        EXPECT_EQ(rows[r][column("end_frame")], std::to_string(note.end_frame));
        EXPECT_EQ(rows[r][column("channel")], std::to_string(note.channel));
        EXPECT_EQ(rows[r][column("key")], std::to_string(note.key));
        // The seconds must be written with enough digits to read back as the same double, within
        // the few units in the last place this comparison allows.
        EXPECT_DOUBLE_EQ(std::stod(rows[r][column("start_s")]), static_cast<double>(note.start_frame) / 44100);
        EXPECT_EQ(rows[r][column("end")], "off");
        instruments.push_back(rows[r][column("instrument")]);
    }
    EXPECT_EQ(n, notes.size());
    // The third note has program 0 like the first, yet is named Drums: on channel 10 the channel
    // decides the name, not the program.
    EXPECT_EQ(instruments, (std::vector<std::string>{"Acoustic Grand Piano", "Vibraphone", "Drums"}));
    std::vector<rered_render_program_change> programs(rered_render_program_changes(renderer_, nullptr, 0));
    rered_render_program_changes(renderer_, programs.data(), static_cast<uint32_t>(programs.size()));
    ASSERT_EQ(programs.size(), 3u) << "each channel's program once, however often the library sends it";
    for (size_t i = 0; i < programs.size(); ++i) {
        // All three changes share frame 0, so this also fixes their order: that of the song.
        EXPECT_EQ(programs[i].channel, apart[i].channel + 1);
        EXPECT_EQ(programs[i].program, apart[i].program);
        EXPECT_EQ(programs[i].frame, 0u);
    }
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const auto &row) { return row[column("kind")] == "program"; }), 3);
    EXPECT_EQ(instruments[1], rered_render_instrument_name(2, 11));

    // A render that fails leaves neither its notes nor a part of them.
    const std::string lost = Path("lost.json");
    ASSERT_EQ(rered_render_notes_file(renderer_, lost.c_str()), RERED_RENDER_OK);
    const std::string nowhere = Path("no such folder/apart.wav");
    const rered_render_output failing{nowhere.c_str(), RERED_FORMAT_WAV, 0, nullptr, nullptr};
    EXPECT_EQ(rered_render_run(renderer_, &failing, &job, &result), RERED_RENDER_WRITE_FAILED);
    // Nor its stems, when the notes cannot be written.
    const std::string unwritable = Path("no such folder/notes.json");
    ASSERT_EQ(rered_render_notes_file(renderer_, unwritable.c_str()), RERED_RENDER_OK);
    std::filesystem::create_directories(folder_ / "stems");
    ASSERT_EQ(rered_render_stems_to_folder(renderer_, Path("stems").c_str(), RERED_FORMAT_WAV, 0), RERED_RENDER_OK);
    // Here the audio path is good and only the notes path is bad, the reverse of the failure
    // above. The whole run must still fail, and the error must name the notes file.
    EXPECT_EQ(rered_render_run(renderer_, &toFile, &job, &result), RERED_RENDER_WRITE_FAILED);
    EXPECT_NE(std::string(rered_render_error(renderer_)).find(unwritable), std::string::npos) << rered_render_error(renderer_);
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "stems"));
    // Taken away so the scan below sees only what the renders left; remove deletes a folder only
    // when it is empty.
    std::filesystem::remove(folder_ / "stems");
    rered_render_stems_to_folder(renderer_, nullptr, RERED_FORMAT_WAV, 0);
    for (const auto &entry : std::filesystem::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        // apart.wav is not on the list although the first render wrote it: the later failed run
        // used the same path, and must leave no audio there either.
        EXPECT_TRUE(name == "apart.mid" || name == "notes.CSV") << name << " left behind";
    }
}

} // namespace
