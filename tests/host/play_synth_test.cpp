// rered play --device synth end to end: the silent sink, and a JACK server that hears it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/jack_audio_peak.h"
#include "tests/support/jack_midi_receiver.h"
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"
#include "tests/support/test_sound_font.h"
#include "tests/host/command_run.h"

namespace {

CommandRun RunPlay(const std::string &arguments) {
    // A named object lives until the command has returned; an unnamed temporary would be gone
    // before the player started.
    const JackDatabaseInUse inUse;
    return RunCommandLine(std::string(RERED_HOST_PROGRAM) + " play " + arguments);
}

class PlaySynthTest : public PlayerTest {
protected:
    // An organ chord on channels 1 and 3 for two seconds, nothing on the others.
    std::string TwoSecondSong() {
        // 1920 ticks are four quarter notes of 500 ms, and the second note-off has delta 0, so
        // both notes end together at two seconds. Channel numbers in the code count from 0, so 0
        // and 2 are channels 1 and 3.
        smf::Track track;
        track.Tempo(0, 500000)
            .Channel(0, 0xC0, {19})
            .Channel(0, 0xC2, {19})
            .NoteOn(0, 0, 60, 110)
            .NoteOn(0, 2, 67, 110)
            .NoteOff(1920, 0, 60)
            .NoteOff(0, 2, 67)
            .End(0);
        return WriteFile("chord.mid", smf::Song(480, {track}));
    }
};

// The channel meters of the plain per-second lines that show sound.
std::vector<std::vector<int>> SoundingLines(const std::string &output) {
    // Keeps a line only if all 16 meters can be read and channel 1 or 3 is above zero. Silent
    // moments before or after the chord are dropped, so callers can check every line they get.
    std::vector<std::vector<int>> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("channels");
        if (at == std::string::npos) continue;
        // Skips the eight letters of "channels", leaving just the numbers for the stream to read.
        std::istringstream meters(line.substr(at + 8));
        std::vector<int> values;
        for (int value = 0; meters >> value;) values.push_back(value);
        if (values.size() == 16 && (values[0] != 0 || values[2] != 0)) lines.push_back(values);
    }
    return lines;
}

} // namespace

TEST_F(PlaySynthTest, PlaysOnTheSilentSinkWithMetersOfThePlayingChannels) {
    WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\n");
    const CommandRun run = RunPlay("--device synth " + TwoSecondSong());
    ASSERT_EQ(run.status, 0) << run.output;
    const auto lines = SoundingLines(run.output);
    ASSERT_FALSE(lines.empty()) << run.output;
    // The filter accepts a line on one sounding channel, but here both must sound. The other
    // indexes are a sample of the channels without notes, among them 9, the drum channel.
    for (const auto &meters : lines) {
        EXPECT_GT(meters[0], 0) << run.output;
        EXPECT_GT(meters[2], 0) << run.output;
        for (int ch : {1, 3, 4, 9, 15}) EXPECT_EQ(meters[ch], 0) << "channel " << ch + 1 << "\n" << run.output;
    }
}

TEST_F(PlaySynthTest, SoundReachesAJackServer) {
    // Declared before the listening client, so the client is destroyed first and the server
    // outlives it.
    const JackTestServer server;
    if (!server.Running()) GTEST_SKIP() << server.Why();
    JackAudioPeak heard("rered-play-test");
    ASSERT_TRUE(heard.Ready());

    CommandRun run;
    // Ends the wait below when the player exits without ever showing a port; otherwise the loop
    // would not stop. The thread sets it after filling in run, which is read only after the join.
    std::atomic<bool> finished{false};
    std::thread player([&] {
        run = RunPlay("--device synth " + TwoSecondSong());
        finished = true;
    });
    bool connected = false;
    while (!connected && !finished) { // the player's ports appear once it starts
        connected = heard.ConnectFrom("^rered-audio-");
        if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    player.join();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(connected) << "the player never showed up on the JACK server\n" << run.output;
    // The peak is read after the player has ended, so it covers the whole song. The small
    // threshold asks for real sound rather than an exact level.
    EXPECT_GT(heard.Peak(), 0.01f) << "no sound reached JACK";
}

size_t Count(const std::string &text, const std::string &part) {
    size_t count = 0;
    // Moves on by one character after each match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(PlaySynthTest, SaysOnceThatNothingIsHeard) {
    // No JACK server and no sound card: the synthesizer falls into silence.
    if (std::filesystem::exists("/dev/snd")) GTEST_SKIP() << "this machine has a sound card";
    // The shell replaces $$ with its process id, which gives a server name that no running server
    // should have, so the player cannot connect even where JACK is running.
    const std::string noDevice = "JACK_DEFAULT_SERVER=rered-none-$$ ";
    // With two songs, a notice given per song would be counted twice; the expected count of one
    // covers the whole run.
    const std::string songs = TwoSecondSong() + " " + TwoSecondSong();
    const CommandRun fell = RunCommandLine(noDevice + RERED_HOST_PROGRAM + " play -d synth " + songs);
    EXPECT_EQ(fell.status, 0) << fell.output;
    EXPECT_EQ(Count(fell.output, "rered play: no audio output: playing silently\n"), 1u) << fell.output;
    EXPECT_EQ(SoundingLines(fell.output).empty(), false) << "it plays on\n" << fell.output;

    const CommandRun asked = RunCommandLine(noDevice + RERED_HOST_PROGRAM + " play --silent " + songs);
    EXPECT_EQ(asked.status, 0) << asked.output;
    EXPECT_EQ(asked.output.find("silently"), std::string::npos) << "silence asked for is not news\n" << asked.output;
    EXPECT_NE(asked.output.find("device: the synthesizer"), std::string::npos) << asked.output;
    // --silent already chooses the synthesizer, so naming a MIDI port beside it is a usage error.
    EXPECT_EQ(RunPlay("--silent -d 0 " + TwoSecondSong()).status, 2);
}

TEST_F(PlaySynthTest, SaysOnceThatTheAudioServerWentAwayAndPlaysOn) {
    // Held by pointer so that the server can be stopped in the middle of the test, while the
    // player is still connected.
    auto server = std::make_unique<JackTestServer>();
    if (!server->Running()) GTEST_SKIP() << server->Why();
    smf::Track track;
    track.Tempo(0, 500000).NoteOn(0, 0, 60, 110).NoteOff(4800, 0, 60).End(0); // 5 s
    const std::string song = WriteFile("long.mid", smf::Song(480, {track}));
    const std::filesystem::path out = Scratch() / "out.txt";
    CommandRun run;
    // The output goes to a file because it has to be read while the command is still running. What
    // the run itself captures is therefore empty, and the file's text is put in its place after
    // the join.
    std::thread player([&] { run = RunCommandLine(std::string(RERED_HOST_PROGRAM) + " play -d synth " + song + " >" + out.string() + " 2>&1"); });
    // The server goes once the song has played for a second.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool playing = false;
    // Reads the whole file afresh every 50 ms until the display reaches 0:01. The time limit keeps
    // a player that never starts from hanging the test.
    while (!playing && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream file(out);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        playing = text.find("0:01") != std::string::npos;
    }
    // The server is stopped and the thread joined even if playback was never seen. The assertion
    // has to wait until after the join, because leaving the test with a thread still joinable
    // would end the whole program.
    server.reset();
    player.join();
    std::ifstream file(out);
    run.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    ASSERT_TRUE(playing) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Count(run.output, "rered play: the audio server went away: playing on silently\n"), 1u) << run.output;
    // Losing a server and never finding one have separate messages, and only the first fits here.
    EXPECT_EQ(run.output.find("no audio output"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("0:04"), std::string::npos) << "the song plays to its end\n" << run.output;
}

TEST_F(PlaySynthTest, CtrlCEndsALoopWith130AndSigtermWith143) {
    WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\n");
    smf::Track track;
    track.TrackName(0, "Round").NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).End(); // 100 ms
    const std::string song = WriteFile("round.mid", smf::Song(480, {track}));
    const std::string out = (Scratch() / "out.txt").string();
    // The statuses are 128 plus the signal number: 2 for INT, 15 for TERM. The player runs in the
    // background so the shell can signal it, and wait collects its status. That status is echoed
    // as text because the command line itself ends with the status of cat.
    for (const auto &[signal, status] : {std::pair{"INT", "130"}, std::pair{"TERM", "143"}}) {
        // The signal once the song has begun a second time (or after 30 s, so a broken loop still ends).
        const CommandRun run = RunCommandLine(std::string(RERED_HOST_PROGRAM) + " play --loop --device synth '" + song + "' >'" +
                                              out + "' 2>&1 & p=$!; for i in $(seq 600); do [ $(grep -c '^file:' '" + out +
                                              "') -ge 2 ] && break; sleep 0.05; done; kill -" + signal +
                                              " $p; wait $p; echo \"exit $?\"; cat '" + out + "'");
        EXPECT_NE(run.output.find(std::string("exit ") + status + "\n"), std::string::npos) << signal << "\n" << run.output;
        EXPECT_NE(run.output.find("title:  Round\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("stopped\n"), std::string::npos) << run.output;
    }
}

TEST_F(PlaySynthTest, SoundSettingsReachTheSynthesizer) {
    WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\n");
    // At gain 0 the song still plays to its end with status 0, but the meters stay at zero, so no
    // line passes the filter.
    const CommandRun silent = RunPlay("--device synth --gain 0 --reverb off " + TwoSecondSong());
    ASSERT_EQ(silent.status, 0) << silent.output;
    EXPECT_TRUE(SoundingLines(silent.output).empty()) << "nothing sounds at gain 0\n" << silent.output;
    const CommandRun named = RunPlay("--device synth -F " + std::string(kTestSoundFont) + " " + TwoSecondSong());
    EXPECT_NE(named.output.find("SoundFont: " + std::string(kTestSoundFont) + "\n"), std::string::npos) << named.output;

    // A SoundFont that does not exist is refused as a usage error with 2, while one that exists
    // but cannot be loaded fails with 1. The speed and tempo pair is tried in both orders, because
    // the message names whichever option came second.
    struct Case {
        std::string arguments;
        int status;
        const char *says;
    } cases[] = {
        {"-d synth -F " + (Scratch() / "none.sf2").string(), 2, "No such file"},
        {"-d synth -F " + WriteFile("fake.sf2", "not a SoundFont"), 1, "fake.sf2 cannot be loaded"},
        {"-d synth --polyphony 8", 2, "--polyphony"},
        {"-d synth --speed 50 --tempo 120", 2, "--tempo '120': --speed or --tempo, not both"},
        {"-d synth --tempo 120 --speed 50", 2, "--speed '50': --speed or --tempo, not both"},
    };
    for (const Case &c : cases) {
        const CommandRun run = RunPlay(c.arguments + " " + TwoSecondSong());
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
    }
    // Profile values the synthesizer does not take are named with their key and file.
    WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\nGain=banana\nSampleRate=999999\nReverb=0\n");
    const CommandRun run = RunPlay("--device synth " + TwoSecondSong());
    EXPECT_EQ(run.status, 0) << run.output;
    // Values that are not taken do not stop the song, as the status 0 above shows, and one run
    // names both of them.
    for (const char *value : {"Gain=banana", "SampleRate=999999"}) {
        EXPECT_NE(run.output.find("ZOVAVODU.INI: " + std::string(value) + " is not a value the synthesizer takes"), std::string::npos)
            << run.output;
    }
    // Reverb=0 is a value the synthesizer takes, so it must not be reported with the others.
    EXPECT_EQ(run.output.find("Reverb=0"), std::string::npos) << run.output;
}
