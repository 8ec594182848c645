// An audio server that goes away while the synthesizer plays through it: stopping and closing
// come back, and the library plays on, on the silent sink. Its own program, since PortAudio
// stays bound to the vanished server for the rest of the process.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "api/rered.h"
#include "tests/support/jack_midi_receiver.h"
#include "tests/support/player_fixture.h"
#include "tests/support/returns_within.h"
#include "tests/support/smf_builder.h"

namespace {

using namespace std::chrono_literals;

// One note held for ten seconds on channel 0.
std::string HeldNote() {
    return smf::Song(480, {smf::Track().NoteOn(0, 0, 60, 100).NoteOff(9600, 0, 60).End()});
}

bool SynthesizerPlaysThroughJack() {
    jack_status_t status{};
    jack_client_t *client =
        jack_client_open(("rered-gone-test-" + std::to_string(::getpid())).c_str(), JackNoStartServer, &status);
    if (client == nullptr) return false;
    const char **ports = jack_get_ports(client, "^rered-audio-", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    const bool found = ports != nullptr && ports[0] != nullptr;
    jack_free(ports);
    jack_client_close(client);
    return found;
}

class SynthServerGone : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        ::setenv("RERED_DRIVER_DIR", std::filesystem::path(RERED_DRIVER_PATH).parent_path().c_str(), 1);
    }
    void TearDown() override {
        PlayerTest::TearDown();
        ::unsetenv("RERED_DRIVER_DIR");
    }
};

TEST_F(SynthServerGone, StopAndCloseReturnAndTheLibraryPlaysOnTheSilentSink) {
    auto server = std::make_unique<JackTestServer>();
    if (!server->Running()) GTEST_SKIP() << "no JACK server: " << server->Why();
    const std::string song = WriteFile("held.mid", HeldNote());
    ASSERT_EQ(SQPOPEN(song.c_str(), nullptr), RERED_OK);
    ASSERT_EQ(SQPPLAYSTART(SYNTH_DEVICE, 0), RERED_OK);
    ASSERT_TRUE(SynthesizerPlaysThroughJack());
    std::this_thread::sleep_for(200ms);
    server.reset();
    std::this_thread::sleep_for(200ms); // the song goes on into the vanished server
    ReturnsWithin(15s, "SQPPLAYSTOP", [] { EXPECT_EQ(SQPPLAYSTOP(), RERED_OK); });
    ReturnsWithin(15s, "SQPCLOSE", [] { EXPECT_EQ(SQPCLOSE(), RERED_OK); });

    WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\n");
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(SQPOPEN(song.c_str(), nullptr), RERED_OK);
        ASSERT_EQ(SQPPLAYSTART(SYNTH_DEVICE, 0), RERED_OK) << "round " << round;
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(SQPGETPLAYSTATUS(nullptr, nullptr, nullptr), 1u);
        EXPECT_GT(SQPGETPLAYINGTIME(), 0u);
        ReturnsWithin(15s, "SQPPLAYSTOP on the silent sink", [] { EXPECT_EQ(SQPPLAYSTOP(), RERED_OK); });
        ReturnsWithin(15s, "SQPCLOSE on the silent sink", [] { EXPECT_EQ(SQPCLOSE(), RERED_OK); });
    }
}

} // namespace
