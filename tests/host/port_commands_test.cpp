#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/jack_midi_receiver.h"
#include "tests/host/command_run.h"

namespace {

std::string RunCommand(const std::string &command) {
    const JackDatabaseInUse inUse;
    return RunCommandLine(command).output;
}

TEST(DevicesCommand, ListsPortsWithTheirIdsAndTheSynthesizerIds) {
    JackTestServer server;
    if (!server.Running()) GTEST_SKIP() << "no JACK server: " << server.Why();
    JackMidiReceiver receiver("rered-devices");
    ASSERT_TRUE(receiver.Ready());
    const std::string output = RunCommand(std::string(RERED_HOST_PROGRAM) + " devices");
    EXPECT_NE(output.find("     0  " + receiver.PortName() + "  (play's default)\n"), std::string::npos) << output;
    EXPECT_NE(output.find(" 32767  synthesizer"), std::string::npos) << output;
    EXPECT_NE(output.find(" 32766  synthesizer"), std::string::npos) << output;
}

TEST(DevicesCommand, NamesAJackServerThatHasNoMidiPorts) {
    if (::access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "the ALSA sequencer lists ports of its own";
    JackTestServer server;
    if (!server.Running()) GTEST_SKIP() << "no JACK server: " << server.Why();
    const std::string output = RunCommand(std::string(RERED_HOST_PROGRAM) + " devices");
    const std::string said = std::string("JACK server '") + std::getenv("JACK_DEFAULT_SERVER") + "': no MIDI ports";
    EXPECT_NE(output.find(said), std::string::npos) << output;
    EXPECT_NE(RunCommand("JACK_DEFAULT_SERVER=rered-none-$$ " + std::string(RERED_HOST_PROGRAM) + " devices")
                  .find("no ALSA sequencer and no JACK server found"),
              std::string::npos);
}

TEST(SendCommand, SendsTheBytesThenTheSilenceOfTheClose) {
    JackTestServer server;
    if (!server.Running()) GTEST_SKIP() << "no JACK server: " << server.Why();
    JackMidiReceiver receiver("rered-send");
    ASSERT_TRUE(receiver.Ready());
    const std::string program = RERED_HOST_PROGRAM;
    // Part of the port's name, any case; bytes apart and together, in one argument and in several.
    EXPECT_EQ(RunCommand(program + " send --port=RERED-SEND '90 3c' 64"), "");
    std::vector<std::vector<uint8_t>> expected = {{0x90, 0x3C, 0x64}};
    for (uint8_t channel = 0; channel < 16; ++channel) {
        expected.push_back({static_cast<uint8_t>(0xB0 | channel), 64, 0});
        expected.push_back({static_cast<uint8_t>(0xB0 | channel), 123, 0});
    }
    EXPECT_EQ(receiver.WaitForEvents(expected.size()), expected);

    for (const char *bad : {"--device 1 90", "--device 0 9", "--device 0 zz", "--device 0 '90 3'", "--device 0 ' '",
                            "--device nosuchport 90", "90"}) {
        EXPECT_NE(RunCommand(program + " send " + bad), "") << bad;
    }
}

} // namespace
