// Audio files through the exports and the real interpreter: on the silent sink, and on a JACK
// server with its dummy backend. The device's playback thread runs against the host's calls.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <thread>

#include "state/player_state.h"
#include <rered/rered.h>
#include "platform/audio/audio_sink.h"
#include "tests/support/audio_file_writer.h"
#include "tests/support/jack_midi_receiver.h"
#include "tests/support/player_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Song {
    const char *name;
    int format;
    int rate;
    int channels;
    int64_t frames;
    uint32_t lengthMs;
};

// Blanks in the folder and the file name: the path is one word of the open command.
const Song songs[] = {
    {"tune one.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 28850, 601},
    {"tune two.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 26500, 600},
};

struct Case {
    Song song;
    bool jack;
    const char *label;
};

// GoogleTest finds this by its name and argument type; without it a failing case would be printed
// as raw bytes.
void PrintTo(const Case &c, std::ostream *out) { *out << c.label; }

class MciAudio : public PlayerTest, public ::testing::WithParamInterface<Case> {
protected:
    // The sink is chosen before any test body opens a file. GTEST_SKIP returns from SetUp and also
    // keeps the body from running, so a machine without JACK skips these cases and does not fail
    // them.
    void SetUp() override {
        PlayerTest::SetUp();
        SetAudioSinkChoice(GetParam().jack ? AudioSinkChoice::Automatic : AudioSinkChoice::Silent);
        if (GetParam().jack) {
            server_ = std::make_unique<JackTestServer>();
            if (!server_->Running()) GTEST_SKIP() << "no JACK server: " << server_->Why();
        }
    }
    // Destroyed with the fixture, after TearDown, so the server is still there while the test body
    // and the teardown run.
    std::unique_ptr<JackTestServer> server_;
};

// Fills every byte with 0x55 before the call, a value that is neither 0 nor 127, so a byte the
// call leaves alone can be told from one it wrote.
uint32_t Status(uint8_t fill[3][17]) {
    for (int i = 0; i < 3; ++i) std::memset(fill[i], 0x55, 17);
    return SQPGETPLAYSTATUS(fill[0], fill[1], fill[2]);
}

// The outer two buffers take 16 bytes, one for each channel, and the middle one takes two; its
// third byte must still hold the 0x55 from Status.
void ExpectFilled(uint8_t buffers[3][17], uint8_t value) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(buffers[0][i], value);
        EXPECT_EQ(buffers[2][i], value);
    }
    EXPECT_EQ(buffers[1][0], value);
    EXPECT_EQ(buffers[1][1], value);
    EXPECT_EQ(buffers[1][2], 0x55);
}

TEST_P(MciAudio, OpensPlaysLocatesAndClosesThroughTheFallback) {
    const Song &song = GetParam().song;
    std::filesystem::create_directories(Scratch() / "my songs");
    const std::string path = (Scratch() / "my songs" / song.name).string();
    ASSERT_TRUE(WriteAudioFile(path, song.format, song.rate, song.channels, song.frames));

    uint32_t length = 0;
    ASSERT_EQ(SQPOPEN(path.c_str(), &length), RERED_MCI_OPENED);
    EXPECT_EQ(length, song.lengthMs);
    if (GetParam().jack) {
        EXPECT_NE(LastAudioSinkName().find("JACK"), std::string::npos) << LastAudioSinkName();
    }

    uint8_t buffers[3][17];
    EXPECT_EQ(Status(buffers), 0u);
    ExpectFilled(buffers, 0);

    ASSERT_EQ(SQPPLAYSTART(0, 1), RERED_OK);
    EXPECT_EQ(SQPPLAYSTART(0, 1), RERED_NOTHING); // already playing
    EXPECT_EQ(Status(buffers), 1u);
    ExpectFilled(buffers, 127);
    std::this_thread::sleep_for(100ms);
    const uint32_t early = SQPGETPLAYINGTIME();
    EXPECT_GT(early, 0u);
    EXPECT_LT(early, song.lengthMs);
    EXPECT_EQ(SQPGETTEMPO(), RERED_NOTHING); // a wave device has no tempo
    SQPSETTEMPO(90);

    // Locating while the song plays also stops it: the status drops to 0, and the position is
    // exactly 250 because nothing moves it any more.
    EXPECT_EQ(SQPLOCATE(250, 1, 0), RERED_OK);
    EXPECT_EQ(SQPGETPLAYINGTIME(), 250u);
    EXPECT_EQ(Status(buffers), 0u);
    ExpectFilled(buffers, 0);

    ASSERT_EQ(SQPPLAYSTART(0, 0), RERED_OK);
    const auto start = Clock::now();
    // The 5 s limit keeps a song that never ends from hanging the test; the checks below then
    // report it.
    while (SQPGETPLAYSTATUS(nullptr, nullptr, nullptr) == 1 && Clock::now() - start < 5s) {
        std::this_thread::sleep_for(5ms);
    }
    const auto took = Clock::now() - start;
    EXPECT_EQ(SQPGETPLAYINGTIME(), song.lengthMs); // stopped at the end
    // From 250 ms the first song has 601 - 250 = 351 ms left, so it must take at least 321 ms; the
    // 30 ms are slack for the clock and the sink.
    EXPECT_GE(took, std::chrono::milliseconds(song.lengthMs - 250 - 30));
    EXPECT_LT(took, 4s);

    EXPECT_EQ(SQPLOCATE(0, 0, 0), RERED_OK);
    ASSERT_EQ(SQPPLAYSTART(0, 0), RERED_OK);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(SQPPLAYSTOP(), RERED_OK);
    EXPECT_EQ(SQPGETPLAYSTATUS(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(SQPLOCATE(song.lengthMs + 1, 0, 0), RERED_NOTHING); // past the end

    EXPECT_EQ(SQPCLOSE(), RERED_OK);
    EXPECT_EQ(player.mciMode, 0);
    EXPECT_EQ(SQPCLOSE(), RERED_NOTHING);
}

// The label becomes part of the test's name, so it must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Sinks, MciAudio,
                         ::testing::Values(Case{songs[0], false, "WavOnSilentSink"},
                                           Case{songs[1], false, "FlacOnSilentSink"},
                                           Case{songs[0], true, "WavOnJack"}, Case{songs[1], true, "FlacOnJack"}),
                         [](const ::testing::TestParamInfo<Case> &param) { return param.param.label; });

// A suite of its own, so that this test runs once and not for each Case.
class MciNotAudio : public PlayerTest {};

TEST_F(MciNotAudio, FileThatIsNeitherMidiNorAudioGetsTheNativeCode) {
    SetAudioSinkChoice(AudioSinkChoice::Silent);
    const std::string text = WriteFile("notes.txt", "shopping: eggs, flour, milk\n");
    // 99 is a marker: a failed open must leave the caller's length as it was.
    uint32_t length = 99;
    const int16_t result = SQPOPEN(text.c_str(), &length);
    EXPECT_TRUE(result == RERED_NOTHING || result == RERED_NOT_MIDI) << result;
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(player.mciMode, 0);
    EXPECT_EQ(SQPPLAYSTART(0, 0), RERED_NOTHING);

    // Nothing stayed open under the alias: an audio file opens next.
    const std::string wave = (Scratch() / "next.wav").string();
    ASSERT_TRUE(WriteAudioFile(wave, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 800));
    EXPECT_EQ(SQPOPEN(wave.c_str(), &length), RERED_MCI_OPENED);
    // 800 frames at 8000 Hz are 100 ms, which also shows that the 99 has now been overwritten.
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(SQPCLOSE(), RERED_OK);
}

} // namespace
