// The render engine through its C face: what a caller's function is handed is what a file holds,
// a caller stops a render when it likes, the song's facts and refusals, mutes, the formats, and
// a write that fails ends the render with the system's reason, and the stems: each channel's own audio summing
// to the mix before its limiter.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <rered/rered.h>
#include <rered/rered_render.h>
#include "engine_fixture.h"
#include "tests/support/smf_builder.h"

namespace {

// Half a second of one note on channel 0, named "Tune", with a lyric at 250 ms and a program on
// channel 2.
std::string HalfSecondSong() {
    // With 480 ticks and 500000 microseconds to the quarter, 240 ticks are 250 ms. The lyric comes
    // at tick 240 and the note ends at tick 480, which makes the song 500 ms long.
    smf::Track track;
    track.TrackName(0, "Tune").Tempo(0, 500000).Channel(0, 0xC2, {40}).NoteOn(0, 0, 60, 100);
    track.Meta(240, 0x05, "la").NoteOff(240, 0, 60).End(0);
    return smf::Song(480, {track});
}

// Returns the samples interleaved, frames times channels of them, whatever sample format the file
// has. A file that cannot be opened gives an empty vector and leaves the rate as it was, so
// callers start it at 0 and check it or the size.
std::vector<float> ReadFloats(const std::string &path, int &rate) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    return samples;
}

// Asks twice: with no buffer the call returns the length without the terminator, then the text is
// copied into a string of that length. The size passed is one more, for the terminator, which
// lands on the string's own closing null.
std::string Text(uint32_t (*copy)(rered_renderer *, char *, uint32_t), rered_renderer *renderer) {
    std::string text(copy(renderer, nullptr, 0), '\0');
    copy(renderer, text.data(), static_cast<uint32_t>(text.size() + 1));
    return text;
}


TEST_F(RenderEngineTest, TheCallersSamplesAreWhatAFileHoldsAndEachRenderStartsAtTheSongsStart) {
    ASSERT_EQ(rered_render_open(renderer_, Write("song.mid", HalfSecondSong()).c_str()), RERED_RENDER_OK);
    std::vector<float> handed;
    // With no path and a function instead, the samples go to Collect, which appends them to the
    // vector behind the last field.
    const rered_render_output toCaller{nullptr, RERED_FORMAT_WAV, 0, Collect, &handed};
    const rered_render_job job{200, 0, 0, 1, nullptr, nullptr};
    rered_render_result first{};
    ASSERT_EQ(rered_render_run(renderer_, &toCaller, &job, &first), RERED_RENDER_OK) << rered_render_error(renderer_);
    EXPECT_EQ(first.rate, 44100u);
    // A step is 10 ms, 441 frames at 44100 Hz. The song's 500 ms take 51 steps, as its end falls
    // into the step after the fiftieth, and the 200 ms of tail add 20. That gives 71 steps, 31311
    // frames and 62622 floats in stereo.
    EXPECT_EQ(first.steps, 71u) << "the song ends in the step after its 500 ms, then 200 ms of tail";
    EXPECT_EQ(first.frames, uint64_t{first.steps} * 441) << "the driver's delay dropped at the start, pulled at the end";
    EXPECT_EQ(handed.size(), 2 * first.frames);
    EXPECT_GT(first.peak, 0.01f);
    // Called without a buffer it returns the number of levels, one for each step, which is then
    // the size to fetch them with.
    EXPECT_EQ(rered_render_levels(renderer_, nullptr, 0), first.steps);
    std::vector<rered_render_level> levels(first.steps);
    rered_render_levels(renderer_, levels.data(), first.steps);
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [](const rered_render_level &l) { return l.channels[0] > 0; }));
    // Channel 1 has no note, so its level must stay at exactly 0 while channel 0 sounds: the
    // levels belong to single channels and not to the mix.
    EXPECT_TRUE(std::all_of(levels.begin(), levels.end(), [](const rered_render_level &l) { return l.channels[1] == 0; }));

    const std::string wav = Path("float.wav");
    // Float samples in the file, so that no rounding to integers stands between it and the samples
    // handed to the caller; with integer samples the comparison below could not be exact.
    const rered_render_output toFile{wav.c_str(), RERED_FORMAT_WAV, 1, nullptr, nullptr};
    rered_render_result second{};
    ASSERT_EQ(rered_render_run(renderer_, &toFile, &job, &second), RERED_RENDER_OK) << rered_render_error(renderer_);
    int rate = 0;
    const std::vector<float> filed = ReadFloats(wav, rate);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(second.frames, first.frames);
    EXPECT_TRUE(filed == handed) << "the same samples, bit for bit, from a second render of the song";
}

// Any result other than 0 ends the render. The time is compared with >= so that a report that
// steps past 100 ms would stop it too.
int32_t StopAfter100Ms(void *, uint64_t renderedMs, uint32_t) { return renderedMs >= 100 ? 1 : 0; }
// Refuses the very first block, before a frame has been accepted.
int32_t StopAtOnce(void *, const float *, uint32_t) { return 1; }

TEST_F(RenderEngineTest, ACallerStopsTheRenderAndAFileKeepsWhatWasRendered) {
    ASSERT_EQ(rered_render_open(renderer_, Write("song.mid", HalfSecondSong()).c_str()), RERED_RENDER_OK);
    const std::string wav = Path("stopped.wav");
    const rered_render_output toFile{wav.c_str(), RERED_FORMAT_WAV, 0, nullptr, nullptr};
    // The tail of 1500 ms would carry the render far beyond the song, so a result of 10 steps can
    // come from the stop alone.
    const rered_render_job stopping{1500, 0, 0, 0, StopAfter100Ms, nullptr};
    rered_render_result result{};
    EXPECT_EQ(rered_render_run(renderer_, &toFile, &stopping, &result), RERED_RENDER_STOPPED);
    // The report of 100 ms comes after the tenth step of 10 ms, and no eleventh is rendered.
    EXPECT_EQ(result.steps, 10u);
    int rate = 0;
    // Two samples to a frame. The stopped file must open and hold as many frames as the result
    // says, so its header has been completed as well.
    EXPECT_EQ(ReadFloats(wav, rate).size(), 2 * result.frames) << "a whole file of what was rendered";

    // A stop by the samples function gives the same result code as one by the progress function.
    const rered_render_output refusing{nullptr, RERED_FORMAT_WAV, 0, StopAtOnce, nullptr};
    const rered_render_job plain{1500, 0, 0, 0, nullptr, nullptr};
    EXPECT_EQ(rered_render_run(renderer_, &refusing, &plain, &result), RERED_RENDER_STOPPED);
    // The result still holds the ten steps of the run before, so 0 here also shows that a run
    // writes it anew. A block that was refused is not counted.
    EXPECT_EQ(result.frames, 0u);
}

TEST_F(RenderEngineTest, TheSongsFactsAndTheReasonsItIsRefused) {
    ASSERT_EQ(rered_render_open(renderer_, Write("song.mid", HalfSecondSong()).c_str()), RERED_RENDER_OK);
    EXPECT_EQ(rered_render_length_ms(renderer_), 500u);
    EXPECT_EQ(Text([](rered_renderer *r, char *d, uint32_t s) { return rered_render_title(r, d, s); }, renderer_), "Tune");
    // One entry for each of the 16 channels; a channel the song gives no program reads -1, which
    // keeps it apart from program 0.
    int16_t programs[16];
    ASSERT_EQ(rered_render_programs(renderer_, programs), RERED_RENDER_OK);
    EXPECT_EQ(programs[2], 40);
    EXPECT_EQ(programs[0], -1);
    ASSERT_EQ(rered_render_lyric_count(renderer_), 1u);
    uint64_t ms = 0;
    uint8_t type = 0;
    char words[8];
    // Returns the length of the words, 2 for "la", and fills in the time and the type, 5 being the
    // lyric event that the song was built with.
    EXPECT_EQ(rered_render_lyric(renderer_, 0, &ms, &type, words, sizeof words), 2u);
    EXPECT_EQ(std::string(words), "la");
    EXPECT_EQ(ms, 250u);
    EXPECT_EQ(type, 5);
    // Index 1 is past the only lyric: the return is 0 and the type is cleared, so the 5 from the
    // call before does not remain.
    EXPECT_EQ(rered_render_lyric(renderer_, 1, &ms, &type, words, sizeof words), 0u);
    EXPECT_EQ(type, 0) << "past the last";

    // A song whose division is 0 has no length in time. It still opens, and is refused later by a
    // render that has no limit to end it.
    smf::Track uncounted;
    uncounted.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).End(0);
    struct Case {
        std::string song;
        int32_t opens;
        std::string says; // by the open, or else by a render without a limit
    } cases[] = {
        {Path("missing.mid"), RERED_RENDER_FAILED, "No such file or directory"},
        {folder_.string(), RERED_RENDER_FAILED, "is a directory"},
        {Write("words.mid", "these are words, not a song"), RERED_RENDER_FAILED, "not a usable MIDI file"},
        {Write("uncounted.mid", smf::Song(0, {uncounted})), RERED_RENDER_OK, "the song's length cannot be counted (the division is 0"},
    };
    // The reason is taken from the open where that fails. A song that opens must instead fail in
    // the render, and its error text replaces the one read first.
    for (const Case &c : cases) {
        ASSERT_EQ(rered_render_open(renderer_, c.song.c_str()), c.opens) << c.song;
        std::string said = rered_render_error(renderer_);
        if (c.opens == RERED_RENDER_OK) {
            // Collect has no vector behind it here, so the refusal must come before a single block
            // is handed over.
            const rered_render_output nowhere{nullptr, RERED_FORMAT_WAV, 0, Collect, nullptr};
            // The second field is the greatest length in ms, and 0 means no limit.
            const rered_render_job unlimited{0, 0, 0, 0, nullptr, nullptr};
            EXPECT_EQ(rered_render_run(renderer_, &nowhere, &unlimited, nullptr), RERED_RENDER_FAILED);
            said = rered_render_error(renderer_);
        }
        EXPECT_NE(said.find(c.says), std::string::npos) << c.song << ": " << said;
    }
    const rered_render_output any{nullptr, RERED_FORMAT_WAV, 0, Collect, nullptr};
    const rered_render_job job{0, 0, 0, 0, nullptr, nullptr};
    // After closing, the renderer itself stays usable: it answers a render with a reason and still
    // takes settings.
    rered_render_close(renderer_);
    EXPECT_EQ(rered_render_run(renderer_, &any, &job, nullptr), RERED_RENDER_FAILED);
    EXPECT_STREQ(rered_render_error(renderer_), "no song is open");
    EXPECT_EQ(rered_render_set(renderer_, "Polyphony", "many"), RERED_RENDER_FAILED);
    // A refused setting is named as key=value in front of the reason, whereas the check without a
    // renderer gives the reason alone.
    EXPECT_STREQ(rered_render_error(renderer_), "Polyphony=many: needs a whole number from 16 to 4096");
}

// The words every front-end refuses a sound setting with, asked without a renderer, and the
// driver taking exactly what they take (a SoundFont's file it looks at only when it starts).
TEST_F(RenderEngineTest, ASettingsCheckTakesTheDriversRangesAndSaysWhyItRefusesTheRest) {
    // Both ends of a range belong to it: Gain takes 0 and 10 but not 10.01, Polyphony takes 16 but
    // not 4097. A whole number must be written as one, so 32.0 is refused although its value is in
    // range. The case of a key's letters does not matter.
    struct Case {
        const char *key;
        const char *value;
        const char *why; // empty: taken
    } cases[] = {
        {"Gain", "0", ""},
        {"gain", "10", ""},
        {"Gain", "10.01", "needs a factor from 0 to 10 (1 is the normal level)"},
        {"Gain", "nan", "needs a factor from 0 to 10 (1 is the normal level)"},
        {"Gain", "-0.5", "needs a factor from 0 to 10 (1 is the normal level)"},
        {"Polyphony", "16", ""},
        {"Polyphony", "4097", "needs a whole number from 16 to 4096"},
        {"Polyphony", "32.0", "needs a whole number from 16 to 4096"},
        {"SampleRate", "192000", ""},
        {"SampleRate", "7999", "needs a whole number from 8000 to 192000"},
        {"BufferSize", "8193", "needs a whole number from 64 to 8192"},
        {"Reverb", "0", ""},
        {"Limiter", "1", ""},
        {"Chorus", "on", "needs on or off"},
        {"SilentOutput", "", "needs on or off"},
        {"SoundFont", kTestSoundFont, ""},
        {"SoundFont", "/nonexistent/font.sf2", "No such file or directory"},
        {"SoundFont", "/tmp", "not a regular file"},
        {"Loudness", "1", "is no sound setting"},
        {"Gain", nullptr, "needs a key and a value"},
    };
    for (const Case &c : cases) {
        // Filled beforehand, so that a taken setting is seen to empty the buffer and not just to
        // leave it alone.
        char why[128] = "stale";
        const int32_t taken = rered_render_check_setting(c.key, c.value, why, sizeof why);
        EXPECT_EQ(taken, c.why[0] == '\0' ? RERED_RENDER_OK : RERED_RENDER_FAILED) << c.key << "=" << (c.value ? c.value : "null");
        EXPECT_STREQ(why, c.why) << c.key << "=" << (c.value ? c.value : "null");
        // A null value means something else to the renderer, where it takes a setting back, so
        // that row cannot be compared. The SoundFont rows are left out because the driver accepts
        // a path it has not looked at yet.
        if (c.value == nullptr || std::string(c.key) == "SoundFont") continue;
        // The check and the driver must agree in both directions, on what is taken and on what is
        // refused.
        EXPECT_EQ(rered_render_set(renderer_, c.key, c.value), taken) << c.key << "=" << c.value;
        // Takes the value back before the next row, as the driver keeps a setting for the whole
        // process and later tests would render with it.
        rered_render_set(renderer_, c.key, nullptr);
    }
}

// A song file the system will not give the library is refused in the system's words.
TEST(SongFileRefusal, SaysTheSystemsReasonBeforeTheLibrarys) {
    // Not initialised, so the text compared after each call must come from that call.
    char said[128];
    rered_render_refusal(RERED_NOTHING, "/nonexistent/song.mid", said, sizeof said);
    EXPECT_STREQ(said, "No such file or directory");
    rered_render_refusal(RERED_NOTHING, "/tmp", said, sizeof said);
    EXPECT_STREQ(said, "is a directory");
    // The file is missing here too, but a code that already says what is wrong wins over the
    // system's reason.
    rered_render_refusal(RERED_ALREADY_OPEN, "/nonexistent/song.mid", said, sizeof said);
    EXPECT_STREQ(said, "a song is already open");
    // Without a path there is nothing to ask the system about, which leaves the general words.
    rered_render_refusal(RERED_NOTHING, nullptr, said, sizeof said);
    EXPECT_STREQ(said, "the library cannot open the file");
}

TEST_F(RenderEngineTest, AMutedChannelIsSilentAndTheOthersAreNot) {
    ASSERT_EQ(rered_render_open(renderer_, Write("song.mid", HalfSecondSong()).c_str()), RERED_RENDER_OK);
    std::vector<float> samples;
    const rered_render_output toCaller{nullptr, RERED_FORMAT_WAV, 0, Collect, &samples};
    // The mask has one bit for each channel, bit 0 for channel 0. 0x0001 silences the only channel
    // with a note; 0xFFFE silences the fifteen others and must leave that note sounding.
    for (const auto &[muted, sounds] : {std::pair{0x0001u, false}, std::pair{0xFFFEu, true}}) {
        const rered_render_job job{200, 0, muted, 0, nullptr, nullptr};
        rered_render_result result{};
        ASSERT_EQ(rered_render_run(renderer_, &toCaller, &job, &result), RERED_RENDER_OK);
        // Judged by the peak of each result, since the vector goes on growing over both renders.
        // The bound leaves room for faint noise that is not a note.
        EXPECT_EQ(result.peak > 0.01f, sounds) << std::hex << muted << " peak " << result.peak;
    }
}

// Channels 1 and 2 on one program, drums on channel 10, and channel 3 given a program but no note.
std::string FourChannelSong() {
    smf::Track track;
    track.Tempo(0, 500000).Channel(0, 0xC0, {0}).Channel(0, 0xC1, {0}).Channel(0, 0xC2, {40});
    // The notes start one after another, at ticks 0, 120 and 240, or 0, 125 and 250 ms. The drums
    // are therefore a late stem, which has to begin with silence to stay in line with the mix.
    track.NoteOn(0, 0, 60, 100).NoteOn(120, 1, 67, 90).NoteOn(120, 9, 38, 110);
    track.NoteOff(240, 0, 60).NoteOff(0, 1, 67).NoteOff(0, 9, 38).End(0);
    return smf::Song(480, {track});
}

// What one render left behind, read back from its files.
struct StemRun {
    std::vector<float> mix;
    std::map<std::string, std::vector<float>> stems; // by file name
};

// Keeps the blocks of each stem apart by its number; the first block of a stem makes its entry.
// Returning 0 lets the render go on.
int32_t CollectStem(void *user, uint32_t stem, const float *interleaved, uint32_t frames) {
    auto &stems = *static_cast<std::map<uint32_t, std::vector<float>> *>(user);
    stems[stem].insert(stems[stem].end(), interleaved, interleaved + 2 * frames);
    return 0;
}

// Renders the same song with the limiter off and on, to files, and compares the stems with the mix
// and with each other. Then it renders once more into a function and compares that with the files.
TEST_F(RenderEngineTest, StemsSumToTheMixBeforeTheLimiterOneForEachChannelThatSounds) {
    ASSERT_EQ(rered_render_open(renderer_, Write("song.mid", FourChannelSong()).c_str()), RERED_RENDER_OK);
    const rered_render_job job{300, 0, 0, 0, nullptr, nullptr};
    // With the limiter off the mix is the stems' sum; with it on, the stems are the same audio.
    std::map<std::string, StemRun> runs;
    for (const char *limiter : {"0", "1"}) {
        ASSERT_EQ(rered_render_set(renderer_, "Limiter", limiter), RERED_RENDER_OK);
        // A folder for each pass, so the listing below finds the stems of that pass and no others.
        const std::filesystem::path stems = folder_ / (std::string("stems") + limiter);
        std::filesystem::create_directories(stems);
        // Stems as float, like the mix, because the sum is held against a bound that the rounding
        // of 16 bit samples would exceed.
        ASSERT_EQ(rered_render_stems_to_folder(renderer_, stems.c_str(), RERED_FORMAT_WAV, 1), RERED_RENDER_OK);
        const std::string wav = Path(std::string("mix") + limiter + ".wav");
        const rered_render_output toFile{wav.c_str(), RERED_FORMAT_WAV, 1, nullptr, nullptr};
        rered_render_result result{};
        ASSERT_EQ(rered_render_run(renderer_, &toFile, &job, &result), RERED_RENDER_OK) << rered_render_error(renderer_);
        StemRun &run = runs[limiter];
        int rate = 0;
        run.mix = ReadFloats(wav, rate);
        for (const auto &entry : std::filesystem::directory_iterator(stems)) {
            run.stems[entry.path().filename().string()] = ReadFloats(entry.path().string(), rate);
        }
        // Bits 0, 1 and 9 are the channels with notes and bit 16 is the effects stem. Bit 2 must
        // be missing: that channel has a program but no note.
        EXPECT_EQ(rered_render_stems_sounded(renderer_), (1u << 0 | 1u << 1 | 1u << 9 | 1u << 16));
    }
    const StemRun &dry = runs["0"];
    std::vector<std::string> names;
    // The map is sorted by name, so the comparison does not depend on the order in which the
    // folder was listed.
    for (const auto &[name, audio] : dry.stems) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"01-acoustic-grand-piano.wav", "02-acoustic-grand-piano.wav",
                                               "10-drums.wav", "effects.wav"}))
        << "two channels on one program are two stems; a channel that never sounds has none; no temporary file stays";
    // Added up in double, so that the summing brings in next to no rounding of its own.
    std::vector<double> sum(dry.mix.size(), 0.0);
    for (const auto &[name, audio] : dry.stems) {
        // Has to hold before the loop below, which uses the same index for the stem and the sum.
        ASSERT_EQ(audio.size(), dry.mix.size()) << name << " runs as long as the mix";
        // A stem of pure silence would pass the sum unnoticed, so each one must be heard by
        // itself.
        EXPECT_GT(*std::max_element(audio.begin(), audio.end()), 0.001f) << name;
        for (size_t i = 0; i < audio.size(); ++i) sum[i] += audio[i];
    }
    double worst = 0.0;
    for (size_t i = 0; i < sum.size(); ++i) worst = std::max(worst, std::fabs(sum[i] - dry.mix[i]));
    // A full scale sample is 1.0, and 1e-5 of it is 20 * log10(1e-5) = -100 dB.
    EXPECT_LT(worst, 1e-5) << "within -100 dBFS of the mix";
    EXPECT_TRUE(runs["1"].stems == dry.stems) << "the limiter acts on the mix alone, and the stems keep the mix's frames";
    EXPECT_EQ(runs["1"].mix.size(), dry.mix.size());

    // The caller's function is handed what the files hold, a late stem with its silence first.
    std::map<uint32_t, std::vector<float>> handed;
    // The limiter is still on from the second pass, which is why the handed stems are compared
    // with the files of that run.
    ASSERT_EQ(rered_render_stems_to_function(renderer_, CollectStem, &handed), RERED_RENDER_OK);
    std::vector<float> mix;
    const rered_render_output toCaller{nullptr, RERED_FORMAT_WAV, 0, Collect, &mix};
    ASSERT_EQ(rered_render_run(renderer_, &toCaller, &job, nullptr), RERED_RENDER_OK) << rered_render_error(renderer_);
    ASSERT_EQ(handed.size(), 4u);
    for (const auto &[stem, audio] : handed) {
        // Length first, then the text, with one more byte for the terminator. The name comes
        // without an extension, so ".wav" is added to find the file's samples.
        std::string file(rered_render_stem_name(renderer_, stem, nullptr, 0), '\0');
        rered_render_stem_name(renderer_, stem, file.data(), static_cast<uint32_t>(file.size() + 1));
        EXPECT_TRUE(audio == runs["1"].stems[file + ".wav"]) << file;
    }
    // Captures nothing, so it converts to the plain function pointer the call takes.
    const rered_stem_fn stopping = [](void *, uint32_t, const float *, uint32_t) -> int32_t { return 1; };
    ASSERT_EQ(rered_render_stems_to_function(renderer_, stopping, nullptr), RERED_RENDER_OK);
    // One stem's function returning 1 stops the whole render, although the function for the mix
    // would have gone on.
    EXPECT_EQ(rered_render_run(renderer_, &toCaller, &job, nullptr), RERED_RENDER_STOPPED);
    rered_render_set(renderer_, "Limiter", nullptr); // the driver keeps a setting for the process
}

TEST_F(RenderEngineTest, StemsAreRefusedInWordsWhereTheyCannotBeMade) {
    ASSERT_EQ(rered_render_open(renderer_, Write("song.mid", FourChannelSong()).c_str()), RERED_RENDER_OK);
    const std::string wav = Path("mix.wav");
    const rered_render_output toFile{wav.c_str(), RERED_FORMAT_WAV, 0, nullptr, nullptr};
    const rered_render_job job{0, 0, 0, 0, nullptr, nullptr};
    // An unknown format is refused at the request itself. The folder is not looked at until the
    // render, so the missing one below is accepted first and fails there.
    EXPECT_EQ(rered_render_stems_to_folder(renderer_, folder_.c_str(), 99, 0), RERED_RENDER_FAILED);
    ASSERT_EQ(rered_render_stems_to_folder(renderer_, Path("missing").c_str(), RERED_FORMAT_WAV, 0), RERED_RENDER_OK);
    EXPECT_EQ(rered_render_run(renderer_, &toFile, &job, nullptr), RERED_RENDER_FAILED);
    EXPECT_NE(std::string(rered_render_error(renderer_)).find("No such file"), std::string::npos) << rered_render_error(renderer_);
    EXPECT_FALSE(std::filesystem::exists(wav)) << "refused before the mix is begun";

    // A folder that exists, so the next refusal can be due to the sample rate alone.
    ASSERT_EQ(rered_render_stems_to_folder(renderer_, folder_.c_str(), RERED_FORMAT_WAV, 0), RERED_RENDER_OK);
    ASSERT_EQ(rered_render_set(renderer_, "SampleRate", "192000"), RERED_RENDER_OK);
    EXPECT_EQ(rered_render_run(renderer_, &toFile, &job, nullptr), RERED_RENDER_FAILED);
    EXPECT_NE(std::string(rered_render_error(renderer_)).find("no stems at 192000 Hz"), std::string::npos)
        << rered_render_error(renderer_);
    // A null folder withdraws the request for stems, while the rate stays at 192000 Hz.
    ASSERT_EQ(rered_render_stems_to_folder(renderer_, nullptr, RERED_FORMAT_WAV, 0), RERED_RENDER_OK);
    EXPECT_EQ(rered_render_run(renderer_, &toFile, &job, nullptr), RERED_RENDER_OK) << "the mix alone is converted";
    // No stems were asked for in the render before this, so no channel is reported, although three
    // of them sounded in the mix.
    EXPECT_EQ(rered_render_stems_sounded(renderer_), 0u);
    rered_render_set(renderer_, "SampleRate", nullptr); // the driver keeps a setting for the process
}

TEST_F(RenderEngineTest, FormatsByNameAndWhatEachCannotHold) {
    // Names are matched whatever the case of their letters, and "oga" is another name for Ogg. A
    // name that is not known gives -1.
    EXPECT_EQ(rered_render_format_named("FLAC"), RERED_FORMAT_FLAC);
    EXPECT_EQ(rered_render_format_named("oga"), RERED_FORMAT_OGG);
    EXPECT_EQ(rered_render_format_named("mp3"), -1);
    EXPECT_EQ(rered_render_format_of("a/b.opus"), RERED_FORMAT_OPUS);
    // The dot belongs to the folder's name, so the file has no extension and no format.
    EXPECT_EQ(rered_render_format_of("a.d/b"), -1);
    EXPECT_STREQ(rered_render_format_extension(RERED_FORMAT_RAW), ".raw");
    EXPECT_STREQ(rered_render_format_extension(99), "");
    struct Case {
        const char *path;
        int32_t format;
        int32_t floatSamples;
        uint32_t rate;
        std::string refusal; // empty: taken
    } cases[] = {
        {"out.wav", RERED_FORMAT_WAV, 1, 44100, ""},
        {"-", RERED_FORMAT_WAV, 0, 44100, "a WAV file cannot be streamed into a pipe"},
        {"-", RERED_FORMAT_FLAC, 0, 44100, ""},
        {"out.flac", RERED_FORMAT_FLAC, 1, 44100, "float samples are written to WAV and raw files only"},
        {"out.opus", RERED_FORMAT_OPUS, 0, 44100, "Opus is made at 8000, 12000, 16000, 24000 or 48000 Hz only"},
        {"out.opus", RERED_FORMAT_OPUS, 0, 48000, ""},
        {"out.x", 7, 0, 44100, "no such format"},
    };
    for (const Case &c : cases) {
        const rered_render_output output{c.path, c.format, c.floatSamples, nullptr, nullptr};
        char said[256];
        rered_render_format_refusal(&output, c.rate, said, sizeof said);
        // Compares as far as the expected words reach, since a refusal may say more after them.
        // For an empty expectation this compares nothing, and the next line checks that nothing
        // was said.
        EXPECT_EQ(std::string(said).substr(0, c.refusal.size()), c.refusal) << c.path << " " << c.format;
        EXPECT_EQ(said[0] == '\0', c.refusal.empty()) << said;
    }
}

TEST_F(RenderEngineTest, AWriteThatFailsEndsTheRenderWithTheSystemsReason) {
    ASSERT_EQ(rered_render_open(renderer_, Write("song.mid", HalfSecondSong()).c_str()), RERED_RENDER_OK);
    ::signal(SIGPIPE, SIG_IGN); // as Python and many servers run: a closed pipe is then a write's error
    int ends[2];
    // A pipe with its reading end closed: with SIGPIPE ignored, a write to it fails with an error
    // and does not end the process.
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // The renderer takes a path, so the writing end is named by its descriptor. It has to stay
    // open until the loop is over, or the name would lead nowhere.
    const std::string closedPipe = "/dev/fd/" + std::to_string(ends[1]);
    struct Case {
        std::string path;
        int32_t format;
        int32_t result;
        std::string says;
    } cases[] = {
        {"/dev/full", RERED_FORMAT_FLAC, RERED_RENDER_WRITE_FAILED, "No space left on device"},
        {"/dev/full", RERED_FORMAT_WAV, RERED_RENDER_WRITE_FAILED, "No space left on device"},
        {Path("no/such/folder.wav"), RERED_FORMAT_WAV, RERED_RENDER_WRITE_FAILED, "No such file or directory"},
        {closedPipe, RERED_FORMAT_RAW, RERED_RENDER_PIPE_CLOSED, ""},
    };
    // /dev/full opens like a file and fails when written to, so these rows fail in the writing;
    // the missing folder fails before that, at the creation of the file.
    for (const Case &c : cases) {
        const rered_render_output output{c.path.c_str(), c.format, 0, nullptr, nullptr};
        const rered_render_job job{1500, 0, 0, 0, nullptr, nullptr};
        EXPECT_EQ(rered_render_run(renderer_, &output, &job, nullptr), c.result) << c.path;
        // A closed pipe has a result code of its own and leaves the error text empty; the other
        // failures carry the system's words.
        EXPECT_EQ(rered_render_error(renderer_), c.says) << c.path;
    }
    ::close(ends[1]);
    EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "what the render did not make is not removed";
}

} // namespace

TEST_F(RenderEngineTest, ASpeedHoldsForEveryRenderAfterItAndALimitSaysItCut) {
    ASSERT_EQ(rered_render_open(renderer_, Write("song.mid", HalfSecondSong()).c_str()), RERED_RENDER_OK);
    EXPECT_EQ(rered_render_opening_tempo(renderer_), 500000u);
    // The speed is a fraction, times over per. 0/1, 1/11 and 11/1 are refused, while 1/10 is taken
    // in the table below.
    EXPECT_EQ(rered_render_set_speed(renderer_, 0, 1), RERED_RENDER_FAILED);
    EXPECT_EQ(rered_render_set_speed(renderer_, 1, 11), RERED_RENDER_FAILED) << rered_render_error(renderer_);
    EXPECT_EQ(rered_render_set_speed(renderer_, 11, 1), RERED_RENDER_FAILED);
    std::vector<float> samples;
    const rered_render_output toCaller{nullptr, RERED_FORMAT_WAV, 0, Collect, &samples};
    // Steps count the song's time, so a speed leaves their number alone and changes the frames in
    // each: 441 * per / times. That is 147 at 3/1, 4410 at 1/10 and 294 at 3/2. The last row's
    // limit of 200 ms is 20 steps, or 5880 frames, which play for about 133 ms.
    const struct {
        uint32_t times, per, maxLengthMs;
        uint32_t steps;
        uint64_t frames;
        int32_t cut;
    } cases[] = {
        {1, 1, 0, 51, 51 * 441, RERED_RENDER_CUT_NONE},
        {3, 1, 0, 51, 51 * 147, RERED_RENDER_CUT_NONE},
        {1, 10, 0, 51, 51 * 4410, RERED_RENDER_CUT_NONE},
        {3, 2, 200, 20, 20 * 294, RERED_RENDER_CUT_MAX_LENGTH}, // the limit in the song's time
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.times) + "/" + std::to_string(c.per));
        ASSERT_EQ(rered_render_set_speed(renderer_, c.times, c.per), RERED_RENDER_OK);
        // No tail, so the song takes 51 steps here, against 71 with the 200 ms of tail in the
        // first test.
        const rered_render_job job{0, c.maxLengthMs, 0, 0, nullptr, nullptr};
        rered_render_result result{};
        // Collect appends, so without this the size checked below would include the renders
        // before.
        samples.clear();
        ASSERT_EQ(rered_render_run(renderer_, &toCaller, &job, &result), RERED_RENDER_OK) << rered_render_error(renderer_);
        EXPECT_EQ(result.steps, c.steps);
        EXPECT_EQ(result.frames, c.frames);
        EXPECT_EQ(samples.size(), 2 * c.frames);
        // Tells a song that came to its end from one the limit cut short, as the run returns the
        // same code for both.
        EXPECT_EQ(rered_render_cut(renderer_), c.cut);
    }
}
