/*
 * Tests the MIDI output from the bottom up: first the cutting of raw bytes into messages, then the
 * midiOut calls with no server to reach, then the same calls against a JACK server with a receiver
 * on it. The first part feeds a stream by hand and needs no MIDI system. In the JACK part bytes go
 * in through a handle and are compared with what the receiver got, which also covers running
 * status carried between short and long messages. Those tests are skipped where no server runs,
 * and they must close what they open, since the fixture counts open ports at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/midi/midi_out.h"
#include "platform/midi/midi_stream.h"
#include "tests/support/jack_midi_receiver.h"

using namespace legacy;

namespace {

using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

// Copies each message inside the callback, in the order the stream hands them out. The stream
// belongs to the caller, so a half message or a running status is still there at the next feed.
Messages FeedAll(MidiStream &stream, const Bytes &bytes) {
    Messages out;
    stream.Feed(bytes.data(), bytes.size(), [&out](const uint8_t *m, size_t n) { out.emplace_back(m, m + n); });
    return out;
}

TEST(MidiStream, CutsTheByteStreamIntoWholeMessages) {
    struct Case {
        const char *what;
        std::vector<Bytes> feeds; // fed one after another into one stream
        // A channel message is held back until it is whole: B0 07 and then 64 0A 40 give B0 07 64
        // and B0 0A 40. A system exclusive is not held back: a feed that ends inside one yields
        // the piece so far, and the next piece starts without F0.
        Messages expected;
    } cases[] = {
        {"running status completed", {{0x90, 0x3C, 0x64, 0x3C, 0x00, 0x40, 0x7F}},
         {{0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x00}, {0x90, 0x40, 0x7F}}},
        {"one data byte kinds", {{0xC2, 0x05, 0x06, 0xD1, 0x10}}, {{0xC2, 0x05}, {0xC2, 0x06}, {0xD1, 0x10}}},
        {"running status survives across feeds", {{0xB0, 0x07}, {0x64, 0x0A, 0x40}},
         {{0xB0, 0x07, 0x64}, {0xB0, 0x0A, 0x40}}},
        {"data bytes without status dropped", {{0x3C, 0x40, 0x80, 0x3C, 0x40}}, {{0x80, 0x3C, 0x40}}},
        {"system exclusive whole", {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x90, 0x3C, 0x64}},
         {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0x90, 0x3C, 0x64}}},
        {"system exclusive cancels running status", {{0x90, 0x3C, 0x64, 0xF0, 0x01, 0xF7, 0x3C, 0x00}},
         {{0x90, 0x3C, 0x64}, {0xF0, 0x01, 0xF7}}},
        {"system exclusive in pieces across feeds", {{0xF0, 0x41, 0x10}, {0x42, 0x12}, {0x40, 0xF7}},
         {{0xF0, 0x41, 0x10}, {0x42, 0x12}, {0x40, 0xF7}}},
        {"real time inside system exclusive", {{0xF0, 0x01, 0xF8, 0x02, 0xF7}}, {{0xF0, 0x01}, {0xF8}, {0x02, 0xF7}}},
        {"status byte ends an unterminated system exclusive", {{0xF0, 0x01, 0x02, 0xC0, 0x05}},
         {{0xF0, 0x01, 0x02}, {0xC0, 0x05}}},
        {"real time keeps running status", {{0x90, 0x3C, 0xFE, 0x64, 0x3E, 0x64}},
         {{0xFE}, {0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}}},
        {"system common", {{0xF2, 0x10, 0x20, 0xF3, 0x05, 0xF6, 0x01}}, {{0xF2, 0x10, 0x20}, {0xF3, 0x05}, {0xF6}}},
        {"stray end of exclusive dropped", {{0xF7, 0x90, 0x3C, 0x64}}, {{0x90, 0x3C, 0x64}}},
        {"new status drops a half message", {{0x90, 0x3C, 0xB0, 0x07, 0x64}}, {{0xB0, 0x07, 0x64}}},
    };
    // A new stream for each row, so that no running status or open system exclusive leaks into the
    // next.
    for (const Case &c : cases) {
        MidiStream stream;
        Messages got;
        for (const Bytes &feed : c.feeds) {
            Messages part = FeedAll(stream, feed);
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Without any MIDI system (no sequencer device here, no JACK server) there are no ports, and
// nothing is printed or thrown.
TEST(MidiOutPorts, NoServerMeansNoPortsQuietly) {
    ::setenv("JACK_DEFAULT_SERVER", ("rered-absent-" + std::to_string(::getpid())).c_str(), 1);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const std::vector<std::string> names = MidiOutPortNames();
    // Starts at a value other than 0, so the 0 expected below shows that a failed open clears the
    // handle.
    HMIDIOUT handle = 77;
    const MMRESULT opened = midiOutOpen(&handle, 0, 0, 0, 0);
    const MMRESULT mapper = midiOutOpen(&handle, MIDI_MAPPER, 0, 0, 0);
    // Both captures end before the first expectation, or the report of a failure would land in the
    // captured text.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(opened, MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mapper, MMSYSERR_BADDEVICEID);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(out + err, "");
}

class JackPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Running()) GTEST_SKIP() << "no JACK server: " << server_.Why();
        ASSERT_TRUE(receiver_.Ready());
    }
    // Runs after a skipped SetUp too, where no port was opened and the count is 0 as well.
    void TearDown() override { EXPECT_EQ(MidiPortsOpen(), 0u); }

    // The device id of the receiver's input, or -1.
    int ReceiverId() {
        // A device id is the position in the list of names, so it is looked up afresh and holds
        // while the ports stay as they are.
        const std::vector<std::string> names = MidiOutPortNames();
        const auto found = std::find(names.begin(), names.end(), receiver_.PortName());
        return found == names.end() ? -1 : static_cast<int>(found - names.begin());
    }

    // Declared before the receiver: the server is up when the receiver connects and goes away
    // after it.
    JackTestServer server_;
    JackMidiReceiver receiver_{"rered-receiver"};
};

TEST_F(JackPortTest, NumbersPortsAndRefusesIdsWithoutOne) {
    const std::vector<std::string> names = MidiOutPortNames();
    ASSERT_EQ(ReceiverId(), 0) << "the dummy backend has no MIDI ports of its own";
    EXPECT_EQ(names.size(), 1u);
    HMIDIOUT handle = 0;
    // Ids start at 0, so the number of ports is the first id without one, here 1.
    EXPECT_EQ(midiOutOpen(&handle, static_cast<uint16_t>(names.size()), 0, 0, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutOpen(nullptr, 0, 0, 0, 0), MMSYSERR_INVALPARAM);
    ASSERT_EQ(midiOutOpen(&handle, MIDI_MAPPER, 0, 0, 0), MMSYSERR_NOERROR); // the mapper is the first port
    EXPECT_NE(handle, 0);
    EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(handle), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutShortMsg(handle, 0x643C90), MMSYSERR_INVALHANDLE);
}

TEST_F(JackPortTest, DeliversWholeMessagesWithRunningStatusCompleted) {
    const int id = ReceiverId();
    ASSERT_GE(id, 0);
    HMIDIOUT handle = 0;
    ASSERT_EQ(midiOutOpen(&handle, static_cast<uint16_t>(id), 0, 0, 0), MMSYSERR_NOERROR);

    struct {
        MIDIHDR header;
        uint8_t data[16];
    } block{};
    // lpData holds the distance from the start of the header, not an address; the data lies right
    // behind the header in the struct.
    block.header.lpData = sizeof(MIDIHDR);
    const uint8_t longBytes[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xB1, 0x07, 0x64, 0x0A, 0x40};
    std::memcpy(block.data, longBytes, sizeof longBytes);
    block.header.dwBufferLength = sizeof longBytes;

    // The first byte to send is the lowest one of the number.
    EXPECT_EQ(midiOutShortMsg(handle, 0x643C90), MMSYSERR_NOERROR); // 90 3C 64
    EXPECT_EQ(midiOutShortMsg(handle, 0x003C), MMSYSERR_NOERROR);   // 3C 00 on running status 90
    EXPECT_EQ(midiOutShortMsg(handle, 0x05C2), MMSYSERR_NOERROR);   // C2 05
    EXPECT_EQ(midiOutShortMsg(handle, 0x06), MMSYSERR_NOERROR);     // 06 on C2
    // Refused before anything is sent: the expected list holds the system exclusive once, from the
    // call after the header is prepared.
    EXPECT_EQ(midiOutLongMsg(handle, &block.header, sizeof(MIDIHDR)), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiOutPrepareHeader(handle, &block.header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(block.header.dwFlags, MHDR_PREPARED);
    EXPECT_EQ(midiOutLongMsg(handle, &block.header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    // The done flag is already set when the call returns, so the block may be unprepared without
    // waiting.
    EXPECT_EQ(block.header.dwFlags, MHDR_PREPARED | MHDR_DONE);
    EXPECT_EQ(midiOutShortMsg(handle, 0x7F0A), MMSYSERR_NOERROR); // the long message left B1 running
    EXPECT_EQ(midiOutUnprepareHeader(handle, &block.header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(block.header.dwFlags, MHDR_DONE);
    EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);

    // The block of eleven bytes accounts for three of these eight messages; its last two bytes, 0A
    // 40, get B1 put in front.
    const Messages expected = {{0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x00}, {0xC2, 0x05}, {0xC2, 0x06},
                               {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0xB1, 0x07, 0x64}, {0xB1, 0x0A, 0x40},
                               {0xB1, 0x0A, 0x7F}};
    EXPECT_EQ(receiver_.WaitForEvents(expected.size()), expected);
}

} // namespace
