// An audio server that goes away while the fallback plays: the song goes on at the clock's
// pace and nothing waits for the server. Its own program, since PortAudio stays bound to the
// vanished server for the rest of the process.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <memory>
#include <thread>

#include <rered/rered.h>
#include "platform/audio/audio_sink.h"
#include "tests/support/audio_file_writer.h"
#include "tests/support/jack_midi_receiver.h"
#include "tests/support/player_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class MciServerGone : public PlayerTest {};

TEST_F(MciServerGone, SongGoesOnAtTheClocksPaceWhenTheAudioServerStops) {
    SetAudioSinkChoice(AudioSinkChoice::Automatic);
    auto server = std::make_unique<JackTestServer>();
    if (!server->Running()) GTEST_SKIP() << "no JACK server: " << server->Why();
    const std::string path = (Scratch() / "gone.wav").string();
    ASSERT_TRUE(WriteAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 96000)); // 2 s
    uint32_t length = 0;
    ASSERT_EQ(SQPOPEN(path.c_str(), &length), RERED_MCI_OPENED);
    ASSERT_NE(LastAudioSinkName().find("JACK"), std::string::npos) << LastAudioSinkName();
    ASSERT_EQ(SQPLOCATE(1000, 0, 0), RERED_OK);
    ASSERT_EQ(SQPPLAYSTART(0, 0), RERED_OK);
    std::this_thread::sleep_for(100ms);
    server.reset();
    const auto start = Clock::now();
    while (SQPGETPLAYSTATUS(nullptr, nullptr, nullptr) == 1 && Clock::now() - start < 8s) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(SQPGETPLAYINGTIME(), 2000u);
    EXPECT_LT(Clock::now() - start, 4s); // 900 ms of song, plus at most the wait for the server
    const auto closing = Clock::now();
    EXPECT_EQ(SQPCLOSE(), RERED_OK);
    EXPECT_LT(Clock::now() - closing, 3s);
}

} // namespace
