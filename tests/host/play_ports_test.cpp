// rered play in-process on the recording port backend: ports chosen by name or by default,
// a playlist in turn, and what the command says when a port or a file lets it down.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/options/command_line.h"
#include "host/options/commands.h"
#include "tests/support/player_fixture.h"
#include "tests/support/recording_midi_out.h"
#include "tests/support/smf_builder.h"

using namespace legacy;

namespace {

struct PlayRun {
    int status = -1;
    std::string out;
    std::string err;
};

class PlayOnPorts : public PlayerTest {
protected:
    // The command runs inside the test process, so an interrupt flag left set by one test would
    // still be set in the next.
    void SetUp() override {
        PlayerTest::SetUp();
        interrupted = 0;
    }

    // The argv pointers refer to the strings in words, so "play" must go in before they are
    // collected: a later insert could move the strings. The closing null pointer follows the
    // convention of main and is not part of the count passed on.
    PlayRun Play(std::vector<std::string> words) {
        words.insert(words.begin(), "play");
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        PlayRun run;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        run.status = RunPlay(static_cast<int>(words.size()), argv.data());
        run.out = testing::internal::GetCapturedStdout();
        run.err = testing::internal::GetCapturedStderr();
        return run;
    }

    // One note of 100 ms on channel 1, under a title.
    std::string Song(const std::string &name, uint8_t key) {
        // 96 ticks at 480 per quarter note and 500 ms each make the 100 ms, shown as 0:00.1 in the
        // expectations below.
        smf::Track track;
        track.TrackName(0, name).Tempo(0, 500000).NoteOn(0, 0, key, 100).NoteOff(96, 0, key).End();
        return WriteFile(name + ".mid", smf::Song(480, {track}));
    }

    // Gives the device ids of the logged opens in order, repeats included, so the size of the
    // result also tells how often a port was opened.
    static std::vector<uint16_t> Opened(const RecordingMidiOut &ports) {
        std::vector<uint16_t> devices;
        for (const MidiOutCall &call : ports.Calls()) {
            if (call.op == "open") devices.push_back(call.deviceId);
        }
        return devices;
    }
};

TEST_F(PlayOnPorts, PicksThePortByNameOrTheFirstOne) {
    RecordingMidiOut ports(3);
    const std::string song = Song("tune", 60);
    // "PORT 2" finds "recording port 2" although the case differs, and -p1 picks by number.
    // "recording" fits all three names, so the first wins and the message says how many matched.
    // With no option, port 0 is taken.
    struct Case {
        std::vector<std::string> device;
        uint16_t opened;
        const char *says;
    } cases[] = {
        {{"--port", "PORT 2"}, 2, "device: MIDI port 2 (recording port 2)\n"},
        {{"-p1"}, 1, "device: MIDI port 1 (recording port 1)\n"},
        {{"--device=recording"}, 0, "device: MIDI port 0 (recording port 0), the first of 3 ports matching 'recording'\n"},
        {{}, 0, "device: MIDI port 0 (recording port 0)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> words = c.device;
        words.push_back(song);
        const PlayRun run = Play(words);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind(c.says, 0), 0u) << run.out;
        const std::vector<uint16_t> opened = Opened(ports);
        ASSERT_FALSE(opened.empty());
        for (uint16_t device : opened) EXPECT_EQ(device, c.opened);
        // Each case must see only its own opens. The last clear also lets the check after the loop
        // prove that an unknown port name opens nothing.
        ports.ClearLog();
    }
    const PlayRun unknown = Play({"--port", "keyboard", song});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("no MIDI port's name holds 'keyboard' (see 'rered devices')"), std::string::npos) << unknown.err;
    EXPECT_TRUE(Opened(ports).empty());
}

TEST_F(PlayOnPorts, PlaysAPlaylistInTurnWithEachSongsFacts) {
    const RecordingMidiOut ports(1);
    const PlayRun run = Play({Song("First", 60), Song("Second", 64)});
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t first = run.out.find("[1/2] file:   ");
    const size_t second = run.out.find("[2/2] file:   ");
    ASSERT_NE(first, std::string::npos) << run.out;
    ASSERT_NE(second, std::string::npos) << run.out;
    // The search starts at this song's own header line, and length 0:00.1 is the 100 ms note.
    EXPECT_NE(run.out.find("title:  First\ntempo:  120 bpm\nlength: 0:00.1\n", first), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("title:  Second\ntempo:  120 bpm\nlength: 0:00.1\n", second), std::string::npos) << run.out;
    std::vector<uint8_t> keys;
    for (const uint32_t packed : ports.ShortMessages()) {
        // A packed message holds the status in its lowest byte, then the key, then the velocity:
        // key 60 at velocity 100 on channel 1 is 0x643C90. A note-on with velocity 0 means
        // note-off, so it is not counted.
        if ((packed & 0xFF) == 0x90 && (packed >> 16 & 0x7F) != 0) keys.push_back(static_cast<uint8_t>(packed >> 8));
    }
    EXPECT_EQ(keys, (std::vector<uint8_t>{60, 64}));
}

TEST_F(PlayOnPorts, LoopsUntilInterruptedAndEndsWith130) {
    const RecordingMidiOut ports(1);
    const std::string song = Song("Round", 67);
    // Lets the watcher stop when the command returns early. Without it, a loop that never reaches
    // a third open would leave the watcher waiting for ever and the join below stuck.
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        // Ctrl-C once the song has begun a third time.
        while (!done && Opened(ports).size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The command shares this process, so the signal is sent to the test program's own id.
        if (!done) ::kill(::getpid(), SIGINT);
    });
    const PlayRun run = Play({"--loop", song});
    done = true;
    watcher.join();
    // 130 is 128 plus 2, the number of SIGINT, as a shell reports it.
    EXPECT_EQ(run.status, 130) << run.out << run.err;
    EXPECT_NE(run.out.find("stopped\n"), std::string::npos) << run.out;
    EXPECT_GE(Opened(ports).size(), 3u);
}

TEST_F(PlayOnPorts, SaysWhatLetItDown) {
    RecordingMidiOut ports(1);
    const std::string song = Song("tune", 60);
    // The start is in milliseconds, and the song lasts only 100.
    const PlayRun past = Play({"--start", "5000", song});
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.err.find("--start 5000 is past the end of the song (0:00.1)"), std::string::npos) << past.err;

    // From here every open fails. A start of 50 ms lies inside the song, so the command gets as
    // far as the port, and its message names the start position; the plain run has its own
    // wording.
    ports.SetOpenResult(MMSYSERR_ERROR);
    const PlayRun start = Play({"--start", "50", song});
    EXPECT_EQ(start.status, 1);
    EXPECT_NE(start.err.find("MIDI port 0 (recording port 0) cannot be opened to start at 50 ms"), std::string::npos) << start.err;
    const PlayRun plain = Play({song});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("MIDI port 0 (recording port 0) cannot be opened (see 'rered devices')"), std::string::npos) << plain.err;
    // Ports open again, so the failure of the mixed run below can come only from its two bad
    // files.
    ports.SetOpenResult(MMSYSERR_NOERROR);

    // A file that cannot be played is passed over; the others play and the exit says so.
    const PlayRun mixed = Play({(Scratch() / "absent.mid").string(), WriteFile("text.mid", "not music"), song});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find("absent.mid: No such file or directory"), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.err.find("text.mid: not a usable MIDI file: no MIDI header ('MThd')"), std::string::npos) << mixed.err;
    // Files that are passed over keep their place in the numbering, so the playable song is still
    // the third of three.
    EXPECT_NE(mixed.out.find("[3/3] file:"), std::string::npos) << mixed.out;
}

} // namespace
