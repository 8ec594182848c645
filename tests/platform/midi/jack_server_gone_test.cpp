// A JACK server that goes away under a MIDI port of the player: while a song plays on it, while
// a long system exclusive is on its way, and while the port is open but idle. Stopping and
// closing come back, nothing goes on spinning, what could not be sent is counted, and a song
// then plays on a port of a new server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <rered/rered.h>
#include "platform/midi/midi_out.h"
#include "tests/support/jack_midi_receiver.h"
#include "tests/support/player_fixture.h"
#include "tests/support/returns_within.h"
#include "tests/support/smf_builder.h"

namespace {

using namespace std::chrono_literals;

// At 480 ticks a quarter and the default tempo, a tick is about a millisecond.
std::string NotesForTwentySeconds() {
    smf::Track track;
    for (int i = 0; i < 200; ++i) track.NoteOn(i == 0 ? 0 : 50, 0, 60, 100).NoteOff(50, 0, 60);
    return smf::Song(480, {track.End()});
}

// More system exclusive than the server carries in a couple of seconds, sent at once.
std::string LongSystemExclusive() {
    smf::Track track;
    for (int i = 0; i < 30; ++i) track.SysEx(10, std::string(16000, '\x11') + "\xF7");
    return smf::Song(480, {track.NoteOn(20000, 0, 60, 100).End()});
}

std::string OneLateNote() { return smf::Song(480, {smf::Track().NoteOn(20000, 0, 60, 100).End()}); }

std::string ThreeNotes() {
    return smf::Song(480, {smf::Track()
                               .NoteOn(0, 0, 60, 100).NoteOff(20, 0, 60)
                               .NoteOn(0, 0, 62, 100).NoteOff(20, 0, 62)
                               .NoteOn(0, 0, 64, 100).NoteOff(20, 0, 64)
                               .End()});
}

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int16_t DeviceOf(const JackMidiReceiver &receiver) {
    const std::vector<std::string> names = MidiOutPortNames();
    const auto found = std::find(names.begin(), names.end(), receiver.PortName());
    return found == names.end() ? -1 : static_cast<int16_t>(found - names.begin());
}

struct Case {
    const char *what;
    std::string (*song)();
    size_t eventsBeforeLoss; // what must have reached the receiver before the server goes
    int signal;
};

class JackServerGone : public PlayerTest, public ::testing::WithParamInterface<Case> {};

TEST_P(JackServerGone, StopAndCloseReturnNothingSpinsAndANewServerPlays) {
    const Case &c = GetParam();
    auto server = std::make_unique<JackTestServer>();
    if (!server->Running()) GTEST_SKIP() << "no JACK server: " << server->Why();
    // Left to its vanished server by its own destructor.
    auto receiver = std::make_unique<JackMidiReceiver>("rered-gone-receiver");
    ASSERT_TRUE(receiver->Ready());
    const int16_t device = DeviceOf(*receiver);
    ASSERT_GE(device, 0);

    ASSERT_EQ(SQPOPEN(WriteFile("song.mid", c.song()).c_str(), nullptr), RERED_OK);
    ASSERT_EQ(SQPPLAYSTART(device, 0), RERED_OK);
    if (c.eventsBeforeLoss > 0) {
        ASSERT_GE(receiver->WaitForEvents(c.eventsBeforeLoss).size(), c.eventsBeforeLoss);
    }
    std::this_thread::sleep_for(300ms);
    const uint64_t droppedBefore = MidiMessagesDropped();
    server->Stop(c.signal);
    std::this_thread::sleep_for(200ms); // the song goes on into the vanished server

    const auto started = std::chrono::steady_clock::now();
    ReturnsWithin(10s, "SQPPLAYSTOP", [] { EXPECT_EQ(SQPPLAYSTOP(), RERED_OK); });
    const auto stopped = std::chrono::steady_clock::now();
    ReturnsWithin(10s, "SQPCLOSE", [] { EXPECT_EQ(SQPCLOSE(), RERED_OK); });
    const auto closed = std::chrono::steady_clock::now();
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    RecordProperty("stop_ms", static_cast<int>(ms(stopped - started)));
    RecordProperty("close_ms", static_cast<int>(ms(closed - stopped)));
    EXPECT_GT(MidiMessagesDropped(), droppedBefore) << "the silence of the stop had nowhere to go";

    const double cpuBefore = CpuSeconds();
    std::this_thread::sleep_for(1s);
    const double cpuUsed = CpuSeconds() - cpuBefore;
    RecordProperty("cpu_ms_in_idle_second", static_cast<int>(cpuUsed * 1000));
    EXPECT_LT(cpuUsed, 0.2) << "a thread went on working after the stop";

    const uint8_t noteOn[] = {0x90, 0x3C, 0x64};
    ReturnsWithin(10s, "SQPSENDMIDIDATA", [&] { EXPECT_NE(SQPSENDMIDIDATA(noteOn, sizeof noteOn, device), RERED_OK); });

    server = std::make_unique<JackTestServer>();
    ASSERT_TRUE(server->Running()) << server->Why();
    JackMidiReceiver again("rered-new-receiver");
    ASSERT_TRUE(again.Ready());
    const int16_t newDevice = DeviceOf(again);
    ASSERT_GE(newDevice, 0);
    ASSERT_EQ(SQPOPEN(WriteFile("three.mid", ThreeNotes()).c_str(), nullptr), RERED_OK);
    ASSERT_EQ(SQPPLAYSTART(newDevice, 0), RERED_OK);
    const std::vector<std::vector<uint8_t>> events = again.WaitForEvents(6);
    EXPECT_EQ(SQPPLAYSTOP(), RERED_OK);
    EXPECT_EQ(SQPCLOSE(), RERED_OK);
    const std::vector<uint8_t> lastNoteOn = {0x90, 64, 100};
    EXPECT_NE(std::find(events.begin(), events.end(), lastNoteOn), events.end()) << events.size() << " events";
    EXPECT_EQ(MidiPortsOpen(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Losses, JackServerGone,
    ::testing::Values(Case{"PlayingTerm", NotesForTwentySeconds, 4, SIGTERM},
                      Case{"PlayingKill", NotesForTwentySeconds, 4, SIGKILL},
                      Case{"SystemExclusiveTerm", LongSystemExclusive, 1, SIGTERM},
                      Case{"SystemExclusiveKill", LongSystemExclusive, 1, SIGKILL},
                      Case{"IdleTerm", OneLateNote, 0, SIGTERM},
                      Case{"IdleKill", OneLateNote, 0, SIGKILL}),
    [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.what); });

} // namespace
