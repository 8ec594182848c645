/*
 * Feeds raw MIDI bytes to a MidiByteParser and checks which messages reach its sink. Recorder is
 * that sink: it turns each callback into a short word in one string, so order, kind and bytes are
 * compared together. One test runs a table of streams; the others cover the length limit for
 * system exclusive bodies, Reset, and bodies split between Feed calls. The parser keeps its state
 * from one Feed to the next, so each scenario starts with its own parser and recorder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/midi_byte_parser.h"

namespace {

// Writes every message as text, so a whole stream's outcome compares in one line.
class Recorder : public MidiMessageSink {
public:
    // Words separated by one space, each a kind letter and two hex digits per byte: 90 3C 64
    // becomes "C903C64".
    std::string log;

private:
    // Both data bytes are written for every status, so the one-byte program change C1 05 is
    // expected as "CC10500", with 0 in the unused place.
    void ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2) override {
        Append("C", {status, data1, data2});
    }
    // The body comes without its F0 and F7, so an empty one leaves a bare "X".
    void SystemExclusive(const uint8_t *body, size_t size) override {
        Append("X", std::vector<uint8_t>(body, body + size));
    }
    void RealTime(uint8_t status) override { Append("R", {status}); }

    void Append(const char *kind, const std::vector<uint8_t> &bytes) {
        if (!log.empty()) log += ' ';
        log += kind;
        // Room for two digits and the terminating null; a byte never needs more.
        char hex[4];
        for (uint8_t b : bytes) {
            std::snprintf(hex, sizeof hex, "%02X", b);
            log += hex;
        }
    }
};

struct Case {
    const char *what;
    std::vector<std::vector<uint8_t>> calls; // each fed in its own call
    const char *expected;
};

} // namespace

TEST(MidiByteParser, TurnsByteStreamsIntoMessages) {
    const Case cases[] = {
        {"full messages of every kind",
         {{0x90, 0x3C, 0x64, 0xC1, 0x05, 0xD2, 0x40, 0xE3, 0x00, 0x40, 0x84, 0x3C, 0x00}},
         "C903C64 CC10500 CD24000 CE30040 C843C00"},
        {"running status within and across calls",
         {{0x90, 0x3C, 0x64, 0x3E}, {0x64, 0x40}, {0x00}, {0xC0, 0x01, 0x02}},
         "C903C64 C903E64 C904000 CC00100 CC00200"},
        {"real-time bytes inside messages leave them whole",
         {{0x90, 0xF8, 0x3C, 0xFE, 0x64, 0x3E, 0xFA}, {0x64}},
         "RF8 RFE C903C64 RFA C903E64"},
        {"system exclusive across calls, real-time inside",
         {{0xF0, 0x7E, 0x7F}, {0x09, 0xF8, 0x01, 0xF7}},
         "RF8 X7E7F0901"},
        {"system exclusive cancels running status",
         {{0x90, 0x3C, 0x64, 0xF0, 0x01, 0xF7, 0x3E, 0x64, 0x91, 0x3E, 0x64}},
         "C903C64 X01 C913E64"},
        {"system common cancels running status and its data goes nowhere",
         {{0xB0, 0x07, 0x64, 0xF2, 0x10, 0x20, 0x07, 0x50}},
         "CB00764"},
        {"data bytes before any status are dropped",
         {{0x3C, 0x64, 0x80, 0x3C, 0x40}},
         "C803C40"},
        {"a status byte ends an unfinished system exclusive unheard",
         {{0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64}},
         "C903C64"},
        {"a new F0 restarts the system exclusive",
         {{0xF0, 0x01, 0x02, 0xF0, 0x03, 0xF7}},
         "X03"},
        {"a stray F7 is ignored",
         {{0xF7, 0x90, 0x3C, 0x64}},
         "C903C64"},
        {"an empty system exclusive",
         {{0xF0, 0xF7}},
         "X"},
    };
    for (const Case &c : cases) {
        MidiByteParser parser;
        Recorder recorder;
        for (const auto &call : c.calls) parser.Feed(call.data(), call.size(), recorder);
        EXPECT_EQ(recorder.log, c.expected) << c.what;
    }
}

TEST(MidiByteParser, DropsOverlongSystemExclusiveAndResets) {
    MidiByteParser parser;
    Recorder recorder;
    std::vector<uint8_t> longOne{0xF0};
    // One byte over the limit, so the whole message must vanish from the log rather than arrive
    // shortened.
    longOne.insert(longOne.end(), MidiByteParser::maxSysExBody + 1, 0x11);
    longOne.push_back(0xF7);
    // The short message shows that the parser recovers after the drop. The trailing 90 3C leaves a
    // note waiting for its velocity, which the 64 after Reset would otherwise complete.
    const std::vector<uint8_t> after{0xF0, 0x22, 0xF7, 0x90, 0x3C};
    parser.Feed(longOne.data(), longOne.size(), recorder);
    parser.Feed(after.data(), after.size(), recorder);
    parser.Reset();
    const uint8_t orphan[] = {0x64};
    parser.Feed(orphan, 1, recorder); // the half message before the reset is gone
    EXPECT_EQ(recorder.log, "X22");
    parser.Feed(nullptr, 5, recorder);
}

TEST(MidiByteParser, TheLengthLimitHoldsForASystemExclusiveFedInPieces) {
    for (const size_t body : {MidiByteParser::maxSysExBody, MidiByteParser::maxSysExBody + 1}) {
        MidiByteParser parser;
        Recorder recorder;
        std::vector<uint8_t> first{0xF0};
        // With F0 this is all but one byte of the body; the 12 in the second call completes it, so
        // the limit has to count across calls.
        first.insert(first.end(), body - 1, 0x11);
        const std::vector<uint8_t> last{0xF8, 0x12, 0xF7}; // a real-time byte cuts it once more
        parser.Feed(first.data(), first.size(), recorder);
        parser.Feed(last.data(), last.size(), recorder);
        const bool delivered = recorder.log.size() > 4 && recorder.log.compare(0, 5, "RF8 X") == 0;
        EXPECT_EQ(delivered, body <= MidiByteParser::maxSysExBody) << body;
        if (delivered) {
            // Five characters for "RF8 X", then two for each body byte.
            EXPECT_EQ(recorder.log.size(), 5 + 2 * body) << "every byte of the body";
            EXPECT_EQ(recorder.log.substr(recorder.log.size() - 4), "1112") << "in order";
        }
    }
}
