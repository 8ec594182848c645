/*
 * Runs the host program's devices, send and play commands through the shell against a JACK server
 * started for the test, and checks what they print and what arrives at a MIDI port. A test starts
 * the server first and skips when it does not run, then opens a receiver as the port to be found
 * or played to. The commands run while a JackDatabaseInUse is held, which has to be let go before
 * a server is stopped. The play test does that by hand, because there the server stops while the
 * command is still running.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/jack_midi_receiver.h"
#include "tests/support/smf_builder.h"
#include "tests/host/command_run.h"

namespace {

// The guard lives until the command has ended and its output is taken. The exit status is dropped,
// so a test that needs it calls RunCommandLine itself.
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
    // The receiver has to be the first port listed, since id 0 is the one marked as play's
    // default.
    EXPECT_NE(output.find("     0  " + receiver.PortName() + "  (play's default)\n"), std::string::npos) << output;
    EXPECT_NE(output.find(" 32767  synthesizer"), std::string::npos) << output;
    EXPECT_NE(output.find(" 32766  synthesizer"), std::string::npos) << output;
}

TEST(DevicesCommand, NamesAJackServerThatHasNoMidiPorts) {
    if (::access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "the ALSA sequencer lists ports of its own";
    JackTestServer server;
    if (!server.Running()) GTEST_SKIP() << "no JACK server: " << server.Why();
    const std::string output = RunCommand(std::string(RERED_HOST_PROGRAM) + " devices");
    // JACK_DEFAULT_SERVER must be set by now: a null pointer from getenv cannot be appended to a
    // string.
    const std::string said = std::string("JACK server '") + std::getenv("JACK_DEFAULT_SERVER") + "': no MIDI ports";
    EXPECT_NE(output.find(said), std::string::npos) << output;
    // The shell replaces $$ with its process id, which gives a server name that nothing else is
    // likely to use.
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
    // The three bytes arrive as one message although they came in two arguments. The close then
    // adds two controllers on 16 channels, sustain pedal (64) up and all notes off (123), so 33
    // events are awaited in this order.
    std::vector<std::vector<uint8_t>> expected = {{0x90, 0x3C, 0x64}};
    for (uint8_t channel = 0; channel < 16; ++channel) {
        expected.push_back({static_cast<uint8_t>(0xB0 | channel), 64, 0});
        expected.push_back({static_cast<uint8_t>(0xB0 | channel), 123, 0});
    }
    EXPECT_EQ(receiver.WaitForEvents(expected.size()), expected);

    // Half bytes, non-hex digits, a blank argument, an unknown port and a missing port must each
    // print something; success prints nothing.
    for (const char *bad : {"--device 1 90", "--device 0 9", "--device 0 zz", "--device 0 '90 3'", "--device 0 ' '",
                            "--device nosuchport 90", "90"}) {
        EXPECT_NE(RunCommand(program + " send " + bad), "") << bad;
    }
}

std::string ReadAll(const std::filesystem::path &path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Steps on by one character after a hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(PlayCommand, SaysOnceThatThePortsServerWentAwayAndPlaysOn) {
    // A process can catch SIGTERM and shut down in order, but SIGKILL ends it at once; the player
    // has to notice both.
    for (const int signal : {SIGTERM, SIGKILL}) {
        auto server = std::make_unique<JackTestServer>();
        if (!server->Running()) GTEST_SKIP() << "no JACK server: " << server->Why();
        auto receiver = std::make_unique<JackMidiReceiver>("rered-play-port");
        ASSERT_TRUE(receiver->Ready());
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("rered-port-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        smf::Track track;
        track.Tempo(0, 500000).NoteOn(0, 0, 60, 110).NoteOff(3840, 0, 60).End(0); // 4 s
        const std::filesystem::path song = folder / "long.mid";
        std::ofstream(song, std::ios::binary) << smf::Song(480, {track});
        const std::filesystem::path out = folder / "out.txt";
        CommandRun run;
        // Held while the player opens its client, and let go before the server stops: where
        // it is a lock among the test programs, stopping waits for every holder.
        auto opening = std::make_optional<JackDatabaseInUse>();
        // The thread writes run, so run is read only after join. No ASSERT may stand in between,
        // as leaving the scope with a joinable thread ends the test program.
        std::thread player([&] {
            run = RunCommandLine(std::string(RERED_HOST_PROGRAM) + " play -d rered-play-port " + song.string() + " >" +
                                 out.string() + " 2>&1");
        });
        // The server goes once the song has played for a second.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool playing = false;
        // After 20 seconds the loop gives up, but the server is still stopped and the player
        // joined; the failure is reported once the folder is removed.
        while (!playing && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            playing = ReadAll(out).find("0:01") != std::string::npos;
        }
        opening.reset();
        server->Stop(signal);
        player.join();
        receiver.reset(); // left as it is: its server is gone
        // The command's output went to the file, so it is fetched from there before the folder
        // goes.
        run.output = ReadAll(out);
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(playing) << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(Count(run.output, "rered play: the MIDI port's server went away: playing on silently\n"), 1u)
            << run.output;
        EXPECT_NE(run.output.find("0:03"), std::string::npos) << "the song plays to its end\n" << run.output;
    }
}

} // namespace
