/*
 * Runs the program's devices command through a shell while a JACK test client is registered, and
 * looks in the captured text for that client's port at id 0 and for the synthesizer at ids 32767
 * and 32766, skipping when no JACK server runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/jack_midi_receiver.h"

namespace {

std::string RunCommand(const std::string &command) {
    std::string output;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
    return output;
}

TEST(DevicesCommand, ListsPortsWithTheirIdsAndTheSynthesizerIds) {
    JackTestServer server;
    if (!server.Running()) GTEST_SKIP() << "no JACK server: " << server.Why();
    JackMidiReceiver receiver("rered-devices");
    ASSERT_TRUE(receiver.Ready());
    // popen hands back standard output only, so 2>&1 brings error messages into the failure text
    // too.
    const std::string output = RunCommand(std::string(RERED_HOST_PROGRAM) + " devices 2>&1");
    EXPECT_NE(output.find("     0  " + receiver.PortName() + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find(" 32767  synthesizer"), std::string::npos) << output;
    EXPECT_NE(output.find(" 32766  synthesizer"), std::string::npos) << output;
}

} // namespace
