// The synthesizer with real-time output: the silent sink, and a JACK server when one runs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/driver/loaded_driver.h"
#include "tests/support/jack_audio_peak.h"
#include "tests/support/jack_midi_receiver.h"

using namespace std::chrono_literals;

namespace {

// Polls until the channel's level satisfies pred, for at most ten seconds of wall time (a
// loaded machine under the sanitizers can be slow to start the audio thread).
template <typename Pred> bool WaitForLevel(const GetTrackLevelFn getTrackLevel, int channel, Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        Levels levels{};
        getTrackLevel(levels.channel, levels.leftRight);
        if (pred(levels.channel[channel])) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace

TEST_F(DriverTest, SilentSinkPlaysOnTheClock) {
    WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\nBufferSize=441\nReverb=0\nChorus=0\n");
    ASSERT_EQ(driver.open(), 0);
    EXPECT_EQ(driver.getDriveMargin(), 16) << "one period of 441 frames and the limiter's 221 frames, rounded up";
    EXPECT_EQ(driver.pullDelay(), 0u) << "not a hosted synthesizer";
    EXPECT_EQ(driver.sampleRate(), 0u) << "not a hosted synthesizer";
    float buffer[2];
    EXPECT_EQ(driver.pullAudio(buffer, 1), -1) << "real-time audio is not the host's to pull";
    Send({0xC4, 19, 0x94, 60, 110});
    EXPECT_TRUE(WaitForLevel(driver.getTrackLevel, 4, [](uint8_t level) { return level > 0; }));
    Send({60, 0}); // note off by running status
    EXPECT_TRUE(WaitForLevel(driver.getTrackLevel, 4, [](uint8_t level) { return level == 0; }));
    driver.setMasterVolume(64);
    EXPECT_EQ(driver.getMasterVolume(), 64);
    driver.close();
    EXPECT_EQ(driver.getDriveMargin(), 0);
}

TEST_F(DriverTest, ChannelStateOutlivesACloseUntilTheSettingsChange) {
    WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\nBufferSize=128\n");
    ASSERT_EQ(driver.open(), 0);
    Send({0xB4, 7, 0}); // channel 4 silenced, as a chase before a start would leave it
    driver.close();
    ASSERT_EQ(driver.open(), 0);
    Send({0x94, 60, 110});
    std::this_thread::sleep_for(100ms);
    Levels levels{};
    driver.getTrackLevel(levels.channel, levels.leftRight);
    EXPECT_EQ(levels.channel[4], 0) << "the volume set before the close is gone";
    driver.close();

    WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\nBufferSize=128\nReverb=0\n");
    ASSERT_EQ(driver.open(), 0);
    Send({0x94, 60, 110});
    EXPECT_TRUE(WaitForLevel(driver.getTrackLevel, 4, [](uint8_t level) { return level > 0; }))
        << "other settings start a fresh synthesizer";
}

TEST_F(DriverTest, OpensOnWhateverOutputTheMachineHas) {
    // A JACK server, a sound card, or with neither the silent sink: playing works alike.
    ASSERT_EQ(driver.open(), 0);
    EXPECT_GT(driver.getDriveMargin(), 0);
    Send({0x90, 60, 110});
    EXPECT_TRUE(WaitForLevel(driver.getTrackLevel, 0, [](uint8_t level) { return level > 0; }));
    driver.close();
}

TEST_F(DriverTest, PlaysThroughARunningJackServer) {
    const JackTestServer server;
    if (!server.Running()) GTEST_SKIP() << server.Why();
    JackAudioPeak heard("rered-driver-test");
    ASSERT_TRUE(heard.Ready());

    ASSERT_EQ(driver.open(), 0);
    ASSERT_TRUE(heard.ConnectFrom("^rered-audio-")) << "the driver did not play through JACK";
    const uint16_t margin = driver.getDriveMargin();
    EXPECT_GT(margin, 0);
    EXPECT_LT(margin, 500);
    Send({0x90, 60, 110});
    EXPECT_GT(heard.WaitAbove(0.01f, 10s), 0.01f) << "no sound reached JACK";
    driver.close();
}
