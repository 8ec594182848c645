// End to end on a real port: the exports send through a JACK MIDI port to an input of this
// test's own, on a private JACK server with the dummy backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <rered/rered.h>
#include "platform/midi/midi_out.h"
#include "tests/support/jack_midi_receiver.h"
#include "tests/support/player_fixture.h"

namespace {

using Messages = std::vector<std::vector<uint8_t>>;

class OutputJackTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        if (!server_.Running()) GTEST_SKIP() << "no JACK server: " << server_.Why();
        receiver_.emplace("rered-e2e");
        ASSERT_TRUE(receiver_->Ready());
        const std::vector<std::string> names = MidiOutPortNames();
        const auto found = std::find(names.begin(), names.end(), receiver_->PortName());
        ASSERT_NE(found, names.end());
        device_ = static_cast<int16_t>(found - names.begin());
    }
    void TearDown() override {
        EXPECT_EQ(MidiPortsOpen(), 0u);
        PlayerTest::TearDown();
    }

    // What the temporary close adds: damper off and all notes off on every channel, whole.
    static Messages Silence() {
        Messages messages;
        for (uint8_t channel = 0; channel < 16; ++channel) {
            messages.push_back({static_cast<uint8_t>(0xB0 | channel), 64, 0});
            messages.push_back({static_cast<uint8_t>(0xB0 | channel), 123, 0});
        }
        return messages;
    }

    JackTestServer server_;
    std::optional<JackMidiReceiver> receiver_;
    int16_t device_ = -1;
};

TEST_F(OutputJackTest, HostDataAndVolumeArriveFollowedByTheSilenceOfTheClose) {
    const uint8_t data[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x91, 0x3C, 0x64, 0x3E, 0x50};
    ASSERT_EQ(SQPSENDMIDIDATA(data, sizeof data, device_), 0);
    ASSERT_EQ(SQPSETMIDIVOLUME(5, 99, device_), 0);
    EXPECT_EQ(SQPSETMIDIVOLUME(5, 99, static_cast<int16_t>(device_ + 1)), -1) << "an id without a port";

    Messages expected = {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0x91, 0x3C, 0x64}, {0x91, 0x3E, 0x50}};
    const Messages silence = Silence();
    expected.insert(expected.end(), silence.begin(), silence.end());
    expected.push_back({0xB5, 7, 99});
    expected.insert(expected.end(), silence.begin(), silence.end());
    EXPECT_EQ(receiver_->WaitForEvents(expected.size()), expected);
}

} // namespace
