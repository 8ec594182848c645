// An audio server that goes away while the synthesizer plays through it: the driver says so and
// plays on into the silent sink, stopping and closing come back, and later opens are silent. Its own program, since PortAudio
// stays bound to the vanished server for the rest of the process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <rered/rered.h>
#include <rered/rered_driver.h>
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
    bool found = false;
    OnTheSoundSystemThread([&found] {
        jack_status_t status{};
        jack_client_t *client =
            jack_client_open(("rered-gone-test-" + std::to_string(::getpid())).c_str(), JackNoStartServer, &status);
        if (client == nullptr) return;
        const char **ports = jack_get_ports(client, "^rered-audio-", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        found = ports != nullptr && ports[0] != nullptr;
        jack_free(ports);
        jack_client_close(client);
    });
    return found;
}

// Where the driver the library loaded sends its sound.
int OutputState() {
    void *driver = ::dlopen(RERED_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (driver == nullptr) return -1;
    const auto state = reinterpret_cast<OutputStateFn>(::dlsym(driver, RERED_DRIVER_OUTPUT_ENTRY));
    const int result = state != nullptr ? state() : -1;
    ::dlclose(driver);
    return result;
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
    EXPECT_EQ(OutputState(), RERED_OUTPUT_DEVICE);
    std::this_thread::sleep_for(200ms);
    server.reset();
    const auto giveUp = std::chrono::steady_clock::now() + 15s;
    while (OutputState() == RERED_OUTPUT_DEVICE && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(OutputState(), RERED_OUTPUT_SERVER_GONE);
    // The held note goes on sounding into the silent sink, as its meter shows.
    std::this_thread::sleep_for(300ms);
    uint8_t channels[16] = {};
    EXPECT_EQ(SQPGETPLAYSTATUS(channels, nullptr, nullptr), 1u);
    EXPECT_GT(channels[0], 0);
    ReturnsWithin(15s, "SQPPLAYSTOP", [] { EXPECT_EQ(SQPPLAYSTOP(), RERED_OK); });
    ReturnsWithin(15s, "SQPCLOSE", [] { EXPECT_EQ(SQPCLOSE(), RERED_OK); });

    // No device opens after it; the silent sink stands in, asked for or not.
    for (const int round : {RERED_OUTPUT_NO_DEVICE, RERED_OUTPUT_SILENT}) {
        if (round == RERED_OUTPUT_SILENT) WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\n");
        ASSERT_EQ(SQPOPEN(song.c_str(), nullptr), RERED_OK);
        ASSERT_EQ(SQPPLAYSTART(SYNTH_DEVICE, 0), RERED_OK) << "round " << round;
        EXPECT_EQ(OutputState(), round);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(SQPGETPLAYSTATUS(nullptr, nullptr, nullptr), 1u);
        EXPECT_GT(SQPGETPLAYINGTIME(), 0u);
        ReturnsWithin(15s, "SQPPLAYSTOP on the silent sink", [] { EXPECT_EQ(SQPPLAYSTOP(), RERED_OK); });
        ReturnsWithin(15s, "SQPCLOSE on the silent sink", [] { EXPECT_EQ(SQPCLOSE(), RERED_OK); });
    }
}

} // namespace
